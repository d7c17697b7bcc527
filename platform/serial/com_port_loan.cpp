// COM ports lent to a program for its run, recorded in the ports file.
#include "platform/serial/com_port_loan.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/serial/com_map.h"
#include "platform/serial/ports_file.h"

namespace tovek {
namespace {

using ports::Line;

// Lends a COM port by pointing its entry in the ports file at another device, and puts the entry
// back when the loan ends. Each loan is recorded as a comment line in that file; FormatLoan writes
// it and ParseLoan reads it, so the two must change together. LendComPort starts a loan and
// ReturnComPort ends it. Loans whose program is gone are ended by Settle, which learns from
// HolderRuns whether the recorded process still exists. Changes to the file are made inside
// EditPortsFile, under its lock.
struct Loan {
  int port = 0;
  std::string lender;
  std::string device;
  LoanHolder holder;
  std::optional<std::string> before;  // the device the entry had, if it had one
};

// Holds no '=', so it can't be mistaken for an earlier entry such as COM3=/dev/ttyS2.
constexpr std::string_view kNoEntry = "no entry";

std::string PortName(int port) { return "COM" + std::to_string(port); }

// Gives, for example, "# COM3 lent to till on /dev/ttyUSB0 (pid 812, start 4711, boot b1); before
// it: COM3=/dev/ttyS2".
std::string FormatLoan(const Loan& loan) {
  return "# " + PortName(loan.port) + " lent to " + loan.lender + " on " + loan.device + " (pid " +
         std::to_string(loan.holder.pid) + ", start " + std::to_string(loan.holder.start) + ", boot " +
         loan.holder.boot + "); before it: " +
         (loan.before ? PortName(loan.port) + "=" + *loan.before : std::string(kNoEntry));
}

// Takes `word` off the front of text.
bool Take(std::string_view& text, std::string_view word) {
  // On a mismatch text is left as it was.
  if (text.substr(0, word.size()) != word) return false;
  text.remove_prefix(word.size());
  return true;
}

// Takes the text up to `end` (not empty, no blank in it) off the front.
bool TakeUntil(std::string_view& text, std::string_view end, std::string* part) {
  const size_t at = text.find(end);
  // Refusing blanks keeps a part from running on into later words when the expected separator is
  // missing.
  if (at == 0 || at == std::string_view::npos || text.substr(0, at).find(' ') != std::string_view::npos) return false;
  *part = std::string(text.substr(0, at));
  text.remove_prefix(at + end.size());
  return true;
}

template <typename Number>
bool TakeNumber(std::string_view& text, Number* n) {
  // Takes digits only up to the first other character: "812, start" leaves ", start" for the next
  // step. A number too large for its type is refused.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *n);
  if (ec != std::errc() || end == text.data()) return false;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return true;
}

// Anything that differs from FormatLoan's form is an ordinary line and gives nothing, so comments
// written by people are left alone.
std::optional<Loan> ParseLoan(const Line& line) {
  if (line.port != 0) return std::nullopt;
  std::string_view text = line.text;
  // ParseLines splits at '\n' only, so a file with CRLF line ends leaves a '\r' here, which would
  // become part of the earlier device.
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  Loan loan;
  std::string portText;
  if (!Take(text, "# ") || !TakeUntil(text, " lent to ", &portText)) return std::nullopt;
  const auto port = ParseComPortName(portText);
  // ParseComPortName also takes "3" and "com3"; only the spelling FormatLoan uses counts as a
  // loan.
  if (!port || portText.rfind("COM", 0) != 0) return std::nullopt;
  loan.port = *port;
  if (!TakeUntil(text, " on ", &loan.lender) || !TakeUntil(text, " (pid ", &loan.device)) return std::nullopt;
  // The pid must be positive, because HolderRuns may pass it to kill, where 0 and negative numbers
  // stand for groups of processes.
  if (!TakeNumber(text, &loan.holder.pid) || loan.holder.pid <= 0 || !Take(text, ", start ") ||
      !TakeNumber(text, &loan.holder.start) || !Take(text, ", boot ") ||
      !TakeUntil(text, "); before it: ", &loan.holder.boot))
    return std::nullopt;
  if (text == kNoEntry) return loan;
  const std::string entry = PortName(loan.port) + "=";
  if (!Take(text, entry) || text.empty()) return std::nullopt;
  // Takes the whole rest of the line, so unlike the lent device the earlier one may hold blanks.
  loan.before = std::string(text);
  return loan;
}

// Port 0 marks the line as no entry, so EntryIndex and SetEntry pass over it.
Line LoanLine(const Loan& loan) { return Line{FormatLoan(loan), 0, {}}; }

// Ends the loan at lines[index]: the next loan of the port, made while this
// one was in force, inherits what this one keeps; the entry goes back only
// while it points at this loan's device. *returned gets what happened.
void EndLoan(std::vector<Line>& lines, size_t index, const std::string& why, std::vector<std::string>* returned) {
  // The caller must have checked that this line is a loan; the result is used without a test.
  const Loan loan = *ParseLoan(lines[index]);
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(index));
  for (size_t i = index; i < lines.size(); ++i) {
    auto later = ParseLoan(lines[i]);
    if (!later || later->port != loan.port) continue;
    // Say COM1=A was lent on B and then on C. When the first loan ends, the second one's earlier
    // device changes from B to A and the entry stays at C; when the second ends, A comes back.
    if (later->before == loan.device) {
      later->before = loan.before;
      lines[i] = LoanLine(*later);
    }
    break;
  }
  const int entry = ports::EntryIndex(lines, loan.port);
  std::string outcome;
  if (entry < 0 || lines[static_cast<size_t>(entry)].device != loan.device) {
    outcome = PortName(loan.port) + " was changed meanwhile and stays as it is";
  } else if (loan.before) {
    lines[static_cast<size_t>(entry)] = ports::EntryLine(loan.port, *loan.before);
    outcome = PortName(loan.port) + "=" + *loan.before + " is back";
  } else {
    lines.erase(lines.begin() + entry);
    outcome = PortName(loan.port) + " has no entry again";
  }
  if (returned) {
    returned->push_back(PortName(loan.port) + ": " + loan.lender + " (pid " + std::to_string(loan.holder.pid) + ") " +
                        why + "; " + outcome);
  }
}

void Settle(std::vector<Line>& lines, const std::function<bool(const LoanHolder&)>& runs,
            std::vector<std::string>* returned) {
  for (size_t i = 0; i < lines.size();) {
    const auto loan = ParseLoan(lines[i]);
    if (loan && !runs(loan->holder)) {
      // EndLoan erases line i, so the next line moves up and is looked at without a step. Older
      // loans stand first, so a chain of ended loans unwinds to the device from before the first.
      EndLoan(lines, i, "has ended", returned);
    } else {
      ++i;
    }
  }
}

std::string ReadLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The start time of a process (field 22 of /proc/<pid>/stat), or nothing when
// it cannot be read; *gone says whether the process does not exist.
std::optional<unsigned long long> StartOf(long pid, bool* gone) {
  *gone = false;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  std::FILE* f = std::fopen(path.c_str(), "re");
  if (!f) {
    *gone = errno == ENOENT;
    return std::nullopt;
  }
  char buffer[1024] = {};
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  const std::string_view text(buffer, n);
  // The program's name stands in brackets and may itself hold blanks and brackets, so fields are
  // counted from the last ')'.
  const size_t close = text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::istringstream fields{std::string(text.substr(close + 1))};
  std::string field;
  // The first field after the name is number 3.
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) {
      unsigned long long start = 0;
      const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), start);
      if (ec == std::errc() && end == field.data() + field.size()) return start;
    }
  }
  return std::nullopt;
}

// Blanks or brackets would upset the form of the loan line: it would be written, but ParseLoan
// might not know it again.
Status CheckName(const std::string& what, const std::string& text) {
  if (!text.empty() && text.find_first_of(" \t\r\n()") == std::string::npos) return {};
  return Error{"\"" + text + "\"", {}, "a " + what + " that lends a port holds no blanks or brackets"};
}

}  // namespace

LoanHolder ThisProcess() {
  LoanHolder self;
  self.pid = static_cast<long>(::getpid());
  bool gone = false;
  // The start time tells this process from a later one that gets the same pid; 0 stands for a time
  // that could not be read.
  self.start = StartOf(self.pid, &gone).value_or(0);
  self.boot = ReadLine("/proc/sys/kernel/random/boot_id");
  // ParseLoan needs a boot text that is not empty and has no blanks, so "-" fills the place.
  if (self.boot.empty() || self.boot.find_first_of(" ()") != std::string::npos) self.boot = "-";
  return self;
}

bool HolderRuns(const LoanHolder& holder) {
  if (holder.boot != ThisProcess().boot) return false;  // every process of that boot has ended
  bool gone = false;
  const auto start = StartOf(holder.pid, &gone);
  if (gone) return false;
  // A different start time means the pid now belongs to another process.
  if (start) return *start == holder.start;
  // Its record cannot be read here: whether the number is in use.
  return ::kill(static_cast<pid_t>(holder.pid), 0) == 0 || errno == EPERM;
}

std::string SettleComPortLoansText(std::string_view text, const std::function<bool(const LoanHolder&)>& runs,
                                   std::vector<std::string>* returned) {
  std::vector<Line> lines = ports::ParseLines(text, nullptr);
  Settle(lines, runs, returned);
  return ports::FormatLines(lines);
}

Status SettleComPortLoans(std::vector<std::string>* returned) {
  // A look without the lock first: with no loan to end, nothing waits for it.
  const Result<std::string> text = ports::ReadPortsText();
  if (!text) return text.error();
  bool ended = false;
  for (const Line& line : ports::ParseLines(*text, nullptr)) {
    const auto loan = ParseLoan(line);
    if (loan && !HolderRuns(loan->holder)) ended = true;
  }
  if (!ended) return {};
  // Settle judges every loan again under the lock, since the file may have changed after the first
  // look; *returned tells of this second pass.
  return ports::EditPortsFile([&](std::vector<Line>& lines) { Settle(lines, HolderRuns, returned); });
}

Status LendComPort(int port, const std::string& device, const std::string& lender) {
  if (port < 1 || port > 255) return Error{PortName(port), {}, "port numbers run from 1 to 255"};
  if (Status named = CheckName("device", device); !named) return named;
  if (Status named = CheckName("program", lender); !named) return named;
  return ports::EditPortsFile(
      [&](std::vector<Line>& lines) {
        // Ended loans go first, so that the new loan notes the device to go back to and not one
        // left by a program that is gone.
        Settle(lines, HolderRuns, nullptr);
        Loan loan;
        loan.port = port;
        loan.lender = lender;
        loan.device = device;
        loan.holder = ThisProcess();
        if (const int entry = ports::EntryIndex(lines, port); entry >= 0) {
          loan.before = lines[static_cast<size_t>(entry)].device;
          ports::SetEntry(lines, port, *loan.before);  // one entry, where the first one was
        }
        // Looks again because SetEntry may have moved the entry to an earlier line.
        const int entry = ports::EntryIndex(lines, port);
        if (entry < 0) {
          lines.push_back(LoanLine(loan));
          lines.push_back(ports::EntryLine(port, device));
        } else {
          lines[static_cast<size_t>(entry)] = ports::EntryLine(port, device);
          // The entry is set first, as the insert moves it down by one. The record lands right
          // above the entry and below older loans of the port, the order EndLoan relies on when it
          // searches forward.
          lines.insert(lines.begin() + entry, LoanLine(loan));
        }
      });
}

// Ends one loan, and only one made by this process for this port and device. If there is none,
// because ForgetLoans removed it for example, the lines stay as they are and that is no error.
Status ReturnComPort(int port, const std::string& device) {
  const LoanHolder self = ThisProcess();
  return ports::EditPortsFile([&](std::vector<Line>& lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
      const auto loan = ParseLoan(lines[i]);
      if (loan && loan->port == port && loan->device == device && loan->holder == self) {
        EndLoan(lines, i, "has ended", nullptr);
        break;
      }
    }
  });
}

namespace ports {

// Drops the port's loan records, also those of running programs, and leaves its entry alone.
void ForgetLoans(std::vector<Line>& lines, int port) {
  for (size_t i = 0; i < lines.size();) {
    const auto loan = ParseLoan(lines[i]);
    if (loan && loan->port == port) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

}  // namespace ports
}  // namespace tovek
