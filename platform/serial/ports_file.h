// The ports file's lines as the layer reads and rewrites them (internal to
// tovek_serial): every line kept as it was written, entries understood, and
// one way to change the file, in turn with other programs.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace tovek::ports {

// One line of the file; port is 0 for anything but an entry "COM<n>=<device>".
struct Line {
  std::string text;
  int port = 0;
  std::string device;
};

// The lines of the file's text; *problems gets "line N is not COM<n>=<device>: ..."
// for each line that is neither an entry, a comment nor blank.
std::vector<Line> ParseLines(std::string_view content, std::vector<std::string>* problems);
std::string FormatLines(const std::vector<Line>& lines);
// An entry line as the layer writes it.
Line EntryLine(int port, const std::string& device);

// The index of port's entry (the last, which is the one in force), or -1.
int EntryIndex(const std::vector<Line>& lines, int port);
// Makes port's entry point at device (none: removes every entry of the port).
void SetEntry(std::vector<Line>& lines, int port, const std::string& device);

// Reads the ports file's text without the lock (a missing file is empty).
Result<std::string> ReadPortsText();

// Reads the ports file under its lock (bounded: kFileLockBoundMs), hands its
// lines to `edit` and, when edit changed them, replaces the file whole. A
// failure of the lock, the read or the write says why.
Status EditPortsFile(const std::function<void(std::vector<Line>&)>& edit);

// Drops the loan records of port (com_port_loan.cpp): the user's own entry
// for it replaces whatever a loan would have given back.
void ForgetLoans(std::vector<Line>& lines, int port);

}  // namespace tovek::ports
