#include "setup_tool/cli/fleet/worker.h"

#include <chrono>
#include <cstdio>
#include <iostream>

namespace kestrova::cli {
namespace {

std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Unescaped(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return out;
}

void Say(std::string_view kind, const std::vector<std::string>& fields) {
  std::cout << EncodeEvent(kind, fields) << std::flush;
}

}  // namespace

std::string EncodeEvent(std::string_view kind, const std::vector<std::string>& fields) {
  std::string line(1, kEventMark);
  line += kind;
  for (const std::string& f : fields) line += "\t" + Escaped(f);
  return line + "\n";
}

std::optional<WorkerEvent> DecodeEvent(std::string_view line) {
  if (line.empty() || line[0] != kEventMark) return std::nullopt;
  line.remove_prefix(1);
  WorkerEvent event;
  size_t tab = line.find('\t');
  event.kind = std::string(line.substr(0, tab));
  while (tab != std::string_view::npos) {
    line.remove_prefix(tab + 1);
    tab = line.find('\t');
    event.fields.push_back(Unescaped(line.substr(0, tab)));
  }
  return event;
}

tovek::MessageResult WorkerUi::Message(const std::string& text, const std::string& title,
                                       tovek::MessageButtons buttons) {
  if (buttons == tovek::MessageButtons::OkCancel) {
    Say("confirm", {title, text});
    std::string answer;
    if (std::getline(std::cin, answer) && answer == "ok") return tovek::MessageResult::Ok;
    return tovek::MessageResult::Cancel;
  }
  Say("message", {text});
  messages_.push_back(text);
  return tovek::MessageResult::Ok;
}

void WorkerUi::SetStatusText(const std::string& text) {
  status_ = text;
  Say("status", {text});
}

void WorkerUi::SetProgress(int value) {
  // Each tenth, the end, and between them at most ten times a second: what
  // the parent's table and lines show, without a line a percent.
  const auto now = std::chrono::steady_clock::now();
  if (value == lastDrawn_) return;
  if (value / 10 == lastDrawn_ / 10 && value != 100 && now - lastSaid_ < std::chrono::milliseconds(100)) return;
  lastDrawn_ = value;
  lastSaid_ = now;
  Say("progress", {std::to_string(value)});
}

void SayResult(const char* kind, size_t bytesSent, const std::string& text) {
  Say("result", {kind, std::to_string(bytesSent), text});
}

}  // namespace kestrova::cli
