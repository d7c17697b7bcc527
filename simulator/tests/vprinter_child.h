// The vprinter program run as a child by its tests.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tovek::vprinter::test {

inline std::string Program() {
  const char* bin = std::getenv("TOVEK_BIN");
  return std::string(bin ? bin : ".") + "/vprinter";
}

// The program with its standard output on a pipe and its standard error in a file.
struct Running {
  pid_t pid = -1;
  int out = -1;
  Running(std::vector<std::string> args, const std::string& errFile) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(fds[1], 1);
      const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) ::dup2(err, 2);
      std::string program = Program();
      std::vector<char*> argv{program.data()};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      _exit(127);
    }
    ::close(fds[1]);
    out = fds[0];
  }
  ~Running() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (out >= 0) ::close(out);
  }
  // Standard output until the end (bounded), or one line.
  std::string Read(bool oneLine) {
    std::string text;
    char c;
    for (;;) {
      pollfd p{out, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0 || ::read(out, &c, 1) != 1) break;
      if (oneLine && c == '\n') break;
      text += c;
    }
    return text;
  }
  // Its exit code, after SIGTERM when `stop`.
  int Exit(bool stop = false) {
    if (stop) ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

}  // namespace tovek::vprinter::test
