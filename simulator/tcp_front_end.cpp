// The serial side on TCP, as a network printer's raw port: one client at a
// time is served, a second connection waits in the listen queue (its bytes
// wait too) until the first closes. The close of a connection is the close
// of the port.
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "simulator/front_end.h"

namespace tovek::vprinter {
namespace {

using Accept = SerialPrinter::Options::Accept;

class TcpFrontEnd : public FrontEnd {
 public:
  TcpFrontEnd(std::string address, Accept accept) : address_(std::move(address)), accept_(accept) {}
  ~TcpFrontEnd() override { Close(); }

  Status Open() override {
    auto fail = [&](const std::string& what, int code) {
      Error failure{{}, "cannot listen on " + address_, what + (code ? std::string(": ") + std::strerror(code) : "")};
      Close();
      return failure;
    };
    // HOST:PORT, the host of an IPv6 address in brackets.
    const size_t colon = address_.rfind(':');
    if (colon == std::string::npos || colon + 1 == address_.size()) return fail("not HOST:PORT", 0);
    std::string host = address_.substr(0, colon);
    const std::string port = address_.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) > 65535) {
      return fail("no port 0 to 65535", 0);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found); rc != 0) {
      return fail(::gai_strerror(rc), 0);
    }
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(found, ::freeaddrinfo);
    listen_ = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_ < 0) return fail("socket", errno);
    const int on = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(listen_, found->ai_addr, found->ai_addrlen) != 0) return fail("bind", errno);
    // Serve: a few connections may wait their turn. Never: a queue of none,
    // which the filler below fills, so that further attempts are not answered.
    const bool listening = accept_ != Accept::Refuse;
    if (listening && ::listen(listen_, accept_ == Accept::Never ? 0 : 8) != 0) return fail("listen", errno);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(listen_, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return fail("getsockname", errno);
    const uint16_t boundPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                                 : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    const bool v6 = host.find(':') != std::string::npos;
    devicePath_ = "tcp://" + (v6 ? "[" + host + "]" : host.empty() ? std::string("0.0.0.0") : host) + ":" +
                  std::to_string(boundPort);
    if (accept_ == Accept::Never) {
      filler_ = ::socket(bound.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (filler_ < 0) return fail("socket", errno);
      if (::connect(filler_, reinterpret_cast<sockaddr*>(&bound), length) != 0 && errno != EINPROGRESS) {
        return fail("connect", errno);
      }
      pollfd p{filler_, POLLOUT, 0};
      if (::poll(&p, 1, 1000) != 1) return fail("the queue cannot be filled", ETIMEDOUT);
    }
    return {};
  }

  const std::string& DevicePath() const override { return devicePath_; }

  // Bytes the client sent and the printer never took reset the connection.
  void Close() override {
    for (int* fd : {&listen_, &filler_, &client_}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }

  int LineFd() const override { return client_; }
  bool Gone() const override { return false; }  // without a client the next one is waited for

  // A client's socket shows its close (or reset) as a hang-up.
  bool HungUp() const override {
    if (client_ < 0) return true;
    pollfd p{client_, POLLRDHUP, 0};
    ::poll(&p, 1, 0);
    return (p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0;
  }

  ssize_t Write(const uint8_t* bytes, size_t n) override {
    return ::send(client_, bytes, n, MSG_NOSIGNAL | MSG_DONTWAIT);
  }

  // Without a client the listener wakes the intake when one connects.
  int ArrivalFd(bool, bool) override { return client_ < 0 && accept_ == Accept::Serve ? listen_ : -1; }
  bool ArrivalOpensThePort() const override { return true; }

  bool Arrived() override {
    if (listen_ < 0 || client_ >= 0 || accept_ != Accept::Serve) return false;
    const int client = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) return false;
    client_ = client;
    ++connections_;
    return true;
  }

  void CloseTaken() override {
    if (client_ < 0) return;
    ::close(client_);
    client_ = -1;
  }

  // A client that closed only its sending half still reads what it is sent.
  bool LosesAnswersWhileClosed() const override { return false; }

  bool ClientWaiting() const override {
    if (listen_ < 0 || accept_ != Accept::Serve || (client_ >= 0 && !HungUp())) return false;
    pollfd p{listen_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
  }

  uint64_t Connections() const override { return connections_; }

  size_t Unacknowledged() const override {
    int count = 0;
    if (client_ < 0 || ::ioctl(client_, TIOCOUTQ, &count) != 0 || count < 0) return 0;
    return static_cast<size_t>(count);
  }

 private:
  std::string address_;
  Accept accept_;
  std::string devicePath_;
  int listen_ = -1;
  int filler_ = -1;  // Accept::Never: the connection that keeps the listen queue full
  int client_ = -1;
  std::atomic<uint64_t> connections_{0};
};

}  // namespace

std::unique_ptr<FrontEnd> MakeTcpFrontEnd(std::string address, SerialPrinter::Options::Accept accept) {
  return std::make_unique<TcpFrontEnd>(std::move(address), accept);
}

}  // namespace tovek::vprinter
