// Programs a program starts and talks to over pipes: their standard input,
// output and error, their end and exit status. kestrova-cli runs a job on
// many printers as one child of its own per printer.
//
//   tovek::ChildProcess child;
//   if (auto started = child.Start({{tovek::CurrentProgram(), "--version"}}); !started) ...
//   while (!child.Finished()) {
//     tovek::WaitForChildren(std::span(&pointer, 1), 100);
//     text += child.TakeOutput();
//   }
//
// POSIX: posix_spawn with three pipes, read without waiting, poll(2) for the
// wait. On Windows the same face is CreateProcess with three pipe handles,
// a reader thread (or overlapped reads) per output filling the buffers that
// TakeOutput/TakeErrors hand out, and WaitForMultipleObjects on the process
// handles and the readers' events for WaitForChildren.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/error.h"

namespace tovek {

struct ChildSpec {
  std::vector<std::string> argv;  // argv[0] is the program file
  // Set in the child's environment, beside what it inherits.
  std::vector<std::pair<std::string, std::string>> env;
};

class ChildProcess {
 public:
  ChildProcess() = default;
  // A child still running is killed and waited for.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  Status Start(const ChildSpec& spec);
  bool Started() const { return pid_ > 0; }
  // Writes to the child's standard input; false once the child has gone.
  bool Send(std::string_view text);
  // Closes the child's standard input (it reads its end).
  void CloseInput();
  // What the child wrote to its standard output (error) since the last
  // call; never waits.
  std::string TakeOutput();
  std::string TakeErrors();
  // The exit status once the child has ended and both outputs were read to
  // their end (128 + the signal for a child a signal ended); nothing before.
  std::optional<int> Finished();
  void Kill();

 private:
  friend std::vector<size_t> WaitForChildren(std::span<ChildProcess* const> children, uint32_t ms);
  void ReadInto(int& fd, std::string& into);
  int pid_ = -1;
  int input_ = -1, output_ = -1, errors_ = -1;
  std::string outputText_, errorText_;
  std::optional<int> status_;
};

// Sleeps (real time) until one of the children has written something or
// ended, or ms have passed. Returns the indexes of the children that have
// (or may have) something to take or have ended.
std::vector<size_t> WaitForChildren(std::span<ChildProcess* const> children, uint32_t ms);

// The file of the running program, to start it again.
std::string CurrentProgram();

}  // namespace tovek
