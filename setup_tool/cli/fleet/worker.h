// The child that runs a job on one printer for `kestrova-cli --printers`
// (the hidden option --worker) and how it talks to the parent: one line an
// event on its standard output, opened by the record separator 0x1E,
//
//   status TEXT | progress N | message TEXT | confirm TITLE TEXT |
//   result KIND BYTES TEXT
//
// the fields apart by tabs, backslash, tab and line ends in a text written
// as \\, \t, \n and \r. The parent answers a confirm with a line "ok" or
// "cancel" on the child's standard input. Anything else the child writes
// (a line of a command's own output, the failure it says on standard
// error) is plain text, which the parent shows as the printer's last message.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup_tool/cli/terminal_ui.h"

namespace kestrova::cli {

inline constexpr char kEventMark = '\x1e';

struct WorkerEvent {
  std::string kind;
  std::vector<std::string> fields;
};

// The line of an event, with its line end.
std::string EncodeEvent(std::string_view kind, const std::vector<std::string>& fields);
// The event a line (without its line end) carries; nothing for plain text.
std::optional<WorkerEvent> DecodeEvent(std::string_view line);

// The job's display as events for the parent; a confirmation waits for the
// parent's answer on standard input (none: Cancel).
class WorkerUi final : public TerminalUi {
 public:
  WorkerUi() : TerminalUi(false) {}
  tovek::MessageResult Message(const std::string& text, const std::string& title,
                               tovek::MessageButtons buttons) override;
  void SetStatusText(const std::string& text) override;
  void SetProgress(int value) override;
  void SetProgressVisible(bool) override {}

 private:
  std::chrono::steady_clock::time_point lastSaid_{};
};

// Says the job's end: its kind, the bytes it sent, its text.
void SayResult(const char* kind, size_t bytesSent, const std::string& text);

}  // namespace kestrova::cli
