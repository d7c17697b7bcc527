// Lending a COM port of the ports file to a program for as long as it runs
// (the virtual printer's --com): the entry points at the program's device and
// a record beside it keeps what the entry was before, so that it comes back
// when the program ends, also when it was killed or another run overlapped:
//
//   # COM4 lent to vprinter on /dev/pts/7 (pid 1234, start 99, boot 3f2a...); before it: COM4=/dev/ttyUSB9
//   COM4=/dev/pts/7
//
// The record is a comment to every reader of the map. A loan ends when its
// program returns the port, or when a later program settles the file and
// finds the program gone. Ending gives the entry back only while it still
// points at that program's device: a device chosen meanwhile (tovek-ports
// set, which forgets the port's loans, or an edit by hand) stays. Loans of one
// port made while another was running stack: the entry goes back to the
// newest program still running, and to the user's own when the last ends.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace tovek {

// Who holds a loan: a process of this boot, told apart from a later one that
// reuses its number by its start time.
struct LoanHolder {
  long pid = 0;
  unsigned long long start = 0;  // in clock ticks after boot (/proc/<pid>/stat)
  std::string boot;              // /proc/sys/kernel/random/boot_id
  bool operator==(const LoanHolder&) const = default;
};
LoanHolder ThisProcess();
// Whether the holder still runs (a process of another boot never does).
bool HolderRuns(const LoanHolder& holder);

// Points COM<port> at device for this process, keeping what it pointed at;
// settles the file first. device and lender hold no blanks.
Status LendComPort(int port, const std::string& device, const std::string& lender);
// Ends this process's loan of COM<port> to device.
Status ReturnComPort(int port, const std::string& device);
// Ends every loan whose holder has gone; *returned gets a line for each
// ("COM4: vprinter (pid 1234) has ended; COM4=/dev/ttyUSB9 is back"). The
// file is written only when a loan ended.
Status SettleComPortLoans(std::vector<std::string>* returned = nullptr);

// The same on a ports file's text, for its readers and tests: the text with
// the loans of the holders `runs` says are gone ended, one line each in
// *returned.
std::string SettleComPortLoansText(std::string_view text, const std::function<bool(const LoanHolder&)>& runs,
                                   std::vector<std::string>* returned = nullptr);

}  // namespace tovek
