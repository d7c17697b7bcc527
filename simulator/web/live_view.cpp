/*
 * Collects each printed receipt with its log lines and keeps the newest ones, with their PNG
 * bytes, for readers on other threads. Take holds a receipt back until Logged sees the line that
 * reports it; Close then joins receipt and lines and queues them, and the encoder thread turns the
 * dots into a PNG and publishes the result. The mutex guards the queue, the published receipts and
 * the stop flag, while the receipt being closed and its lines rely on callers that do not overlap.
 * Published receipts are shared as const, so a reader can hold one after it is dropped here.
 */
#include "simulator/web/live_view.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "simulator/render/receipt_png.h"

namespace tovek::vprinter {

namespace {

std::string NameOf(uint64_t number) {
  char name[40];
  std::snprintf(name, sizeof name, "receipt-%04llu.png", static_cast<unsigned long long>(number));
  return name;
}

}  // namespace

LiveView::LiveView(Options options, PngFolderSink* files) : options_(options), files_(files) {
  encoder_ = std::thread([this] { Encode(); });
}

LiveView::~LiveView() { Stop(); }

std::string LiveView::Take(Receipt receipt) {
  if (closing_) Close();  // the line reporting it never came
  auto pending = std::make_unique<Pending>();
  ShownReceipt& r = pending->receipt;
  r.number = ++printed_;
  r.width = receipt.dots.Width();
  r.height = receipt.dots.Height();
  r.cut = receipt.cut;
  r.ending = receipt.ending;
  r.name = NameOf(r.number);
  if (files_) {
    pending->dots = receipt.dots;
    const size_t written = files_->Written().size();
    report_ = files_->Take(std::move(receipt));
    // The sink's file name is taken only if Written grew during this call; otherwise the name made
    // from the number stays.
    if (files_->Written().size() > written) {
      r.name = std::filesystem::path(files_->Written().back()).filename().string();
    }
  } else {
    pending->dots = std::move(receipt.dots);
    report_ = "receipt " + std::to_string(r.number) + " kept for the live view (" + std::to_string(r.width) + " x " +
              std::to_string(r.height) + " dots" + (r.cut ? ", cut" : "") + ")";
  }
  closing_ = std::move(pending);
  return report_;
}

void LiveView::Logged(std::string_view line) {
  std::string kept = line.size() > kMaxLineBytes ? std::string(line.substr(0, kMaxLineBytes)) + " ..." : std::string(line);
  // With logLines 8, the first 4 lines stay in head and the last 4 roll through tail; each line
  // pushed out of a full tail counts as left out.
  const size_t headLines = std::max<size_t>(options_.logLines / 2, 1);
  const size_t tailLines = std::max<size_t>(options_.logLines - headLines, 1);
  if (lines_.head.size() < headLines) {
    lines_.head.push_back(std::move(kept));
  } else {
    lines_.tail.push_back(std::move(kept));
    if (lines_.tail.size() > tailLines) {
      lines_.tail.pop_front();
      ++lines_.leftOut;
    }
  }
  // The line is stored above before this test, so the reporting line ends its own receipt's log.
  if (closing_ && line.find(report_) != std::string::npos) Close();
}

// The receipt taken last gets the lines logged so far and goes to the encoder.
void LiveView::Close() {
  ShownReceipt& r = closing_->receipt;
  r.log = std::move(lines_.head);
  r.leftOutAt = r.log.size();
  r.linesLeftOut = lines_.leftOut;
  r.log.insert(r.log.end(), std::make_move_iterator(lines_.tail.begin()), std::make_move_iterator(lines_.tail.end()));
  lines_ = Lines{};
  {
    std::lock_guard lock(mutex_);
    // An encoder that falls behind loses the oldest, which would not be kept.
    while (queue_.size() >= options_.keep) queue_.pop_front();
    queue_.push_back(std::move(closing_));
  }
  toEncode_.notify_one();
}

void LiveView::Encode() {
  std::unique_lock lock(mutex_);
  for (;;) {
    toEncode_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    // The queue is empty here only on a stop, so receipts still queued are made before the thread
    // ends.
    if (queue_.empty()) return;
    std::unique_ptr<Pending> pending = std::move(queue_.front());
    queue_.pop_front();
    // Encoding runs without the lock, so neither Close nor a reader waits for it. One thread takes
    // the queue in order, which keeps shown_ ascending by number, as WaitAfter and Newest need of
    // back().
    lock.unlock();
    auto shown = std::make_shared<ShownReceipt>(std::move(pending->receipt));
    std::string error;
    if (!EncodeReceiptPng(pending->dots, shown->cut, &shown->png, &error)) shown->png.clear();
    pending.reset();
    lock.lock();
    shown_.push_back(std::move(shown));
    while (shown_.size() > options_.keep) shown_.pop_front();
    kept_.notify_all();
  }
}

std::vector<std::shared_ptr<const ShownReceipt>> LiveView::After(uint64_t after) {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<const ShownReceipt>> newer;
  for (const auto& r : shown_) {
    if (r->number > after) newer.push_back(r);
  }
  return newer;
}

std::shared_ptr<const ShownReceipt> LiveView::Find(uint64_t number) {
  std::lock_guard lock(mutex_);
  for (const auto& r : shown_) {
    if (r->number == number) return r;
  }
  return nullptr;
}

uint64_t LiveView::Newest() {
  std::lock_guard lock(mutex_);
  return shown_.empty() ? 0 : shown_.back()->number;
}

bool LiveView::WaitAfter(uint64_t after, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const auto newer = [&] { return !shown_.empty() && shown_.back()->number > after; };
  kept_.wait_for(lock, timeout, [&] { return stopping_ || newer(); });
  return !stopping_ && newer();
}

void LiveView::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
  }
  // Must precede the flag: the encoder leaves once it sees the flag and an empty queue, and would
  // miss a receipt queued later.
  if (closing_) Close();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  toEncode_.notify_all();
  if (encoder_.joinable()) encoder_.join();
  kept_.notify_all();
}

bool LiveView::Stopped() {
  std::lock_guard lock(mutex_);
  return stopping_;
}

}  // namespace tovek::vprinter
