// What the live view of `vprinter --web` knows of the printed receipts: the
// last ones, each as the bytes of its PNG file and the lines the printer
// logged for it.
//
// It is the renderer's receipt sink (in front of the --render folder's sink
// when there is one) and a listener of the printer's log; both are called
// under the engine's lock, where it only copies what it is given. A receipt's
// lines are those logged after the line that reported the receipt before,
// up to the line that reports this one ("page: receipt ... written"). Its PNG
// is made on a thread of the live view's own from a copy of the dots, so the
// printer's intake waits neither for the encoder nor for a reader of the
// page. It keeps at most `keep` receipts, and of a receipt's log its first
// and its last lines up to `logLines` in all, each line cut at kMaxLineBytes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "simulator/command_log.h"
#include "simulator/render/receipt_renderer.h"

namespace tovek::vprinter {

struct ShownReceipt {
  uint64_t number = 0;  // 1, 2, ... in the order printed
  std::string name;     // the --render file's name ("receipt-0003.png"), else one made of the number
  int width = 0, height = 0;  // in dots
  bool cut = false;
  std::string ending;  // what ended it: the cut command, "flush", "the greatest length"
  std::vector<std::string> log;
  // Lines left out of a long log, between log[leftOutAt - 1] and log[leftOutAt].
  uint64_t linesLeftOut = 0;
  size_t leftOutAt = 0;
  std::vector<uint8_t> png;  // the PNG file's bytes (empty: it could not be made)
};

class LiveView : public ReceiptSink, public LogListener {
 public:
  static constexpr size_t kMaxLineBytes = 2000;
  struct Options {
    size_t keep = 50;        // receipts kept
    size_t logLines = 2000;  // log lines kept of one receipt
  };
  // files: the sink of the --render folder, which writes each receipt first (may be null).
  LiveView(Options options, PngFolderSink* files);
  ~LiveView() override;
  LiveView(const LiveView&) = delete;
  LiveView& operator=(const LiveView&) = delete;

  // --- the printer's side, under the engine's lock ---
  std::string Take(Receipt receipt) override;
  void Logged(std::string_view line) override;

  // --- the readers' side ---
  const Options& Limits() const { return options_; }
  // The receipts kept that were printed after receipt `after`, oldest first.
  std::vector<std::shared_ptr<const ShownReceipt>> After(uint64_t after);
  std::shared_ptr<const ShownReceipt> Find(uint64_t number);
  // The number of the newest receipt kept (0: none yet).
  uint64_t Newest();
  // Waits until a receipt after `after` is kept (true), or until the timeout
  // or Stop (false).
  bool WaitAfter(uint64_t after, std::chrono::milliseconds timeout);
  // Ends the encoder (receipts still waiting for it are made first) and wakes
  // every reader that waits; the view is still read afterwards.
  void Stop();
  bool Stopped();

 private:
  struct Pending {
    ShownReceipt receipt;
    Bitmap dots;
  };
  // The log of the receipt in progress, bounded.
  struct Lines {
    std::vector<std::string> head;
    std::deque<std::string> tail;
    uint64_t leftOut = 0;
  };
  void Close();
  void Encode();

  const Options options_;
  PngFolderSink* files_;

  // The printer's side (under the engine's lock).
  uint64_t printed_ = 0;
  Lines lines_;
  std::unique_ptr<Pending> closing_;  // taken, until the line that reports it
  std::string report_;                // what that line holds

  std::mutex mutex_;
  std::condition_variable toEncode_, kept_;
  std::deque<std::unique_ptr<Pending>> queue_;
  std::deque<std::shared_ptr<const ShownReceipt>> shown_;
  bool stopping_ = false;
  std::thread encoder_;
};

}  // namespace tovek::vprinter
