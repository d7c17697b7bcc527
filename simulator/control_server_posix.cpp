// The control protocol served on a Unix socket, one command per connection.
#include "simulator/control.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tovek::vprinter {

// Keeps references only, so the engine and the parallel printer must outlive the server. Nothing
// is opened before Start.
ControlServer::ControlServer(PrinterEngine& engine, ParallelPrinter* parallel)
    : engine_(engine), parallel_(parallel) {}

ControlServer::~ControlServer() { Stop(); }

// The thread starts last, when the socket and the wake pipe it polls are ready. The failure
// returns leave fd_ at -1, so a later Stop does not unlink anything.
Status ControlServer::Start(const std::string& socketPath) {
  sockaddr_un addr{};
  if (socketPath.size() >= sizeof addr.sun_path) return Error{{}, "control socket path too long", socketPath};
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return Error{{}, "cannot create the control socket", std::strerror(errno)};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  struct stat st {};
  // bind fails if the name exists, so an old socket is removed first. lstat looks at the name
  // itself: a symbolic link is not a socket and is refused, not followed.
  if (::lstat(socketPath.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      return Error{{}, "cannot listen on " + socketPath, "a file that is not a socket is there"};
    }
    ::unlink(socketPath.c_str());  // left behind by an earlier run
  }
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0 ||
      ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    // Saved first, because close may overwrite errno.
    const int why = errno;
    ::close(fd_);
    fd_ = -1;
    return Error{{}, "cannot listen on " + socketPath, std::strerror(why)};
  }
  path_ = socketPath;
  thread_ = std::thread([this] { Run(); });
  return {};
}

// Ends the thread before closing the descriptors it polls. Each part is marked as gone afterwards,
// so the destructor can call this again after an explicit Stop.
void ControlServer::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    char c = 1;
    // Wakes the poll in Run at once. The result can be ignored: without the byte, poll still times
    // out after 500 ms and the loop sees stop_.
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
    thread_.join();
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    ::unlink(path_.c_str());
  }
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void ControlServer::Run() {
  while (!stop_) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, 500) <= 0 || !(fds[0].revents & POLLIN)) continue;
    int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::string line;
    char c;
    bool tooLong = false;
    // One line, read with a bound on time and length.
    for (;;) {
      pollfd p{client, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) break;
      // The end of the stream finishes a command just as a newline does.
      if (::read(client, &c, 1) != 1 || c == '\n') break;
      // A command of exactly 4096 bytes still passes if a newline follows; a further byte of any
      // other value makes it too long.
      if (line.size() >= kMaxControlLine) {
        tooLong = true;  // never run a cut-off command
        break;
      }
      line += c;
    }
    std::string reply = tooLong ? "error: command longer than " + std::to_string(kMaxControlLine) + " bytes\n"
                                : RunControlCommand(engine_, parallel_, line);
    size_t done = 0;
    while (done < reply.size()) {
      // send may take only part of the reply, hence the loop. MSG_NOSIGNAL turns a client that has
      // left into an error return instead of a SIGPIPE.
      ssize_t n = ::send(client, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(client);
  }
}

// Sends the line, then collects the reply until the server closes the connection; that close is
// what marks the end, as the reply carries no length.
Result<std::string> SendControlCommand(const std::string& socketPath, const std::string& command) {
  sockaddr_un addr{};
  if (socketPath.size() >= sizeof addr.sun_path) return Error{{}, "control socket path too long", socketPath};
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  // A failed socket call skips connect, so errno still holds the reason from whichever call
  // failed.
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int why = errno;
    if (fd >= 0) ::close(fd);
    return Error{{}, "cannot reach the virtual printer at " + socketPath, std::strerror(why)};
  }
  std::string line = command + "\n";
  ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
  std::string reply;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // Every command has a reply; none means the printer did not serve this one.
  if (reply.empty()) return Error{{}, {}, "no reply from the virtual printer at " + socketPath};
  return reply;
}

}  // namespace tovek::vprinter
