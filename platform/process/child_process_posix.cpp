// Children over posix_spawn and pipes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>

#include "platform/process/child_process.h"

extern char** environ;

namespace tovek {
namespace {

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) {
    Kill();
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  CloseFd(input_);
  CloseFd(output_);
  CloseFd(errors_);
}

Status ChildProcess::Start(const ChildSpec& spec) {
  if (spec.argv.empty()) return Error{"", "cannot start a program", "no program given"};
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return Error{spec.argv[0], "cannot start", std::strerror(errno)};
  if (::pipe2(out, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(in[0]), ::close(in[1]);
    return Error{spec.argv[0], "cannot start", std::strerror(e)};
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
    return Error{spec.argv[0], "cannot start", std::strerror(e)};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry(*e);
    const size_t equals = entry.find('=');
    if (equals != std::string::npos) env[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  for (const auto& [name, value] : spec.env) env[name] = value;
  std::vector<std::string> envText;
  for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
  std::vector<char*> envp, argv;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = spec.argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // A group of its own, so that a kill ends whatever it started too.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, args[0].c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]), ::close(out[1]), ::close(err[1]);
  if (spawned != 0) {
    ::close(in[1]), ::close(out[0]), ::close(err[0]);
    return Error{spec.argv[0], "cannot start", std::strerror(spawned)};
  }
  pid_ = pid;
  input_ = in[1];
  output_ = out[0];
  errors_ = err[0];
  for (int fd : {input_, output_, errors_}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return {};
}

bool ChildProcess::Send(std::string_view text) {
  size_t done = 0;
  while (input_ >= 0 && done < text.size()) {
    const ssize_t n = ::write(input_, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{input_, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return input_ >= 0;
}

void ChildProcess::CloseInput() { CloseFd(input_); }

void ChildProcess::ReadInto(int& fd, std::string& into) {
  char buffer[4096];
  while (fd >= 0) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n == 0 || errno != EAGAIN) CloseFd(fd);  // the end, or nothing more to be had
      break;
    }
  }
}

std::string ChildProcess::TakeOutput() {
  ReadInto(output_, outputText_);
  return std::exchange(outputText_, {});
}

std::string ChildProcess::TakeErrors() {
  ReadInto(errors_, errorText_);
  return std::exchange(errorText_, {});
}

std::optional<int> ChildProcess::Finished() {
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  ReadInto(output_, outputText_);
  ReadInto(errors_, errorText_);
  if (output_ >= 0 || errors_ >= 0) return std::nullopt;
  int status = 0;
  const pid_t got = ::waitpid(pid_, &status, WNOHANG);
  if (got != pid_) return std::nullopt;
  CloseFd(input_);
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
  return status_;
}

void ChildProcess::Kill() {
  if (pid_ > 0 && !status_) ::kill(-pid_, SIGKILL);
}

std::vector<size_t> WaitForChildren(std::span<ChildProcess* const> children, uint32_t ms) {
  std::vector<pollfd> fds;
  std::vector<size_t> owners, ready;
  for (size_t i = 0; i < children.size(); ++i) {
    const ChildProcess* child = children[i];
    for (int fd : {child->output_, child->errors_}) {
      if (fd < 0) continue;
      fds.push_back({fd, POLLIN, 0});
      owners.push_back(i);
    }
    // Both outputs at their end: only the exit is left, which poll cannot see.
    if (child->pid_ > 0 && !child->status_ && child->output_ < 0 && child->errors_ < 0) ready.push_back(i);
  }
  const int timeout = !ready.empty() ? std::min<int>(static_cast<int>(ms), 5)
                                     : static_cast<int>(std::min<uint32_t>(ms, INT_MAX));
  if (::poll(fds.data(), fds.size(), timeout) > 0) {
    for (size_t f = 0; f < fds.size(); ++f) {
      if (fds[f].revents != 0 && (ready.empty() || ready.back() != owners[f])) ready.push_back(owners[f]);
    }
  }
  std::sort(ready.begin(), ready.end());
  ready.erase(std::unique(ready.begin(), ready.end()), ready.end());
  return ready;
}

std::string CurrentProgram() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

}  // namespace tovek
