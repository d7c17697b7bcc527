// A raw TCP connection to a network printer (its raw port, 9100): bytes both
// ways, the send queue (SIOCOUTQ) as the output count, and the connection's
// end (the printer closed it or reset it) as the line's failure. The line
// hands it whole segments (held_output.h) of the connection's segment size.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/un.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/serial/line_device.h"
#include "platform/time/tick.h"

namespace tovek::serial_detail {
namespace {

class TcpDevice final : public UnframedDevice {
 public:
  TcpDevice(int fd, int lockFd) : UnframedDevice(fd), lockFd_(lockFd) {
    // What a segment carries on this path (the maximum segment size the
    // connection settled on), at most what an Ethernet frame carries: a
    // printer on a LAN takes its bytes in such segments, and a larger hold
    // on a path that takes more (the loopback) would only delay them.
    int mss = 0;
    socklen_t length = sizeof mss;
    if (getsockopt(fd_, IPPROTO_TCP, TCP_MAXSEG, &mss, &length) != 0 || mss <= 0) mss = kEthernetSegment;
    segment_ = std::clamp<size_t>(static_cast<size_t>(mss), kSmallestSegment, kEthernetSegment);
  }
  ~TcpDevice() override {
    // Received bytes left unread when the socket closes make the kernel reset
    // the connection, and a reset may cost the printer the end of what it has
    // not read yet: read them away and end with a FIN.
    if (lost_.empty()) {
      uint8_t scratch[512];
      for (int i = 0; i < 128 && ::recv(fd_, scratch, sizeof scratch, MSG_DONTWAIT) > 0; ++i) {
      }
      ::shutdown(fd_, SHUT_WR);
    }
    if (lockFd_ >= 0) ::close(lockFd_);
  }
  LineKind Kind() const override { return LineKind::Tcp; }
  size_t SegmentSize() const override { return segment_; }

  ssize_t WriteSome(const uint8_t* bytes, size_t count) override {
    if (!lost_.empty()) {
      errno = EPIPE;
      return -1;
    }
    const ssize_t n = ::send(fd_, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    Lose(errno);
    return -1;
  }

  void CheckConnection() override {
    if (!lost_.empty()) return;
    pollfd p{fd_, POLLRDHUP, 0};
    if (poll(&p, 1, 0) <= 0) return;
    if (p.revents & (POLLERR | POLLHUP)) {
      int error = 0;
      socklen_t size = sizeof error;
      getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size);
      Lose(error != 0 ? error : EPIPE);
    } else if (p.revents & POLLRDHUP) {
      InputWaiting();  // an end with nothing left to read is seen there
    }
  }

  // Sent and not yet acknowledged by the printer, or not sent yet.
  size_t OutputPending() const override { return Queued(SIOCOUTQ); }

  // A drain waits until the bytes have left this machine, as a UART's does
  // until they left its transmitter; whether the printer's end acknowledged
  // them shows in the output count. (A wait on acknowledgements would cost
  // a round trip, or a peer's delayed acknowledgement, for every byte of a
  // byte-by-byte transfer.)
  size_t Unsent() override { return Queued(SIOCOUTQNSD); }

  // Sleeps in the kernel until the send queue holds nothing unsent: with a
  // low-water mark of 1 the socket is writable only then.
  void AwaitSent(size_t, uint32_t maxMs) override {
    int mark = 0;
    socklen_t length = sizeof mark;
    const bool saved = getsockopt(fd_, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &mark, &length) == 0;
    const int one = 1;
    if (!saved || setsockopt(fd_, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &one, sizeof one) != 0) {
      tovek::SleepMs(std::min<uint32_t>(1, maxMs));
      return;
    }
    const short revents = WaitOnFd(fd_, POLLOUT, maxMs);
    setsockopt(fd_, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &mark, sizeof mark);
    // A connection the printer reset is writable at once and keeps counting
    // what it could not send: it is lost, not draining.
    if (revents & (POLLERR | POLLHUP)) {
      int error = 0;
      socklen_t size = sizeof error;
      getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size);
      Lose(error != 0 ? error : EPIPE);
    }
  }

  size_t InputWaiting() override {
    if (!lost_.empty()) return 0;
    int count = 0;
    if (ioctl(fd_, SIOCINQ, &count) == 0 && count > 0) return static_cast<size_t>(count);
    // Nothing to read: look whether the printer has ended the connection.
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR))) {
      uint8_t byte = 0;
      const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
      if (n == 0) lost_ = "the printer closed the connection";
      else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) Lose(errno);
      else if (n > 0 && ioctl(fd_, SIOCINQ, &count) == 0 && count > 0) return static_cast<size_t>(count);
    }
    return 0;
  }

  size_t Read(std::span<uint8_t> buffer) override {
    if (!lost_.empty()) return 0;
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n > 0) return static_cast<size_t>(n);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) lost_ = "the printer closed the connection";
      else if (errno != EAGAIN && errno != EWOULDBLOCK) Lose(errno);
      return 0;
    }
  }

 private:
  void Lose(int error) {
    if (lost_.empty()) lost_ = "connection lost (" + PlainErrnoText(error) + ")";
  }
  size_t Queued(unsigned long request) const {
    int count = 0;
    if (!lost_.empty() || ioctl(fd_, request, &count) != 0 || count < 0) return 0;
    return static_cast<size_t>(count);
  }
  // 1500-byte Ethernet frames less the IPv4 and TCP headers; 536 bytes every
  // TCP path carries.
  static constexpr size_t kEthernetSegment = 1460;
  static constexpr size_t kSmallestSegment = 536;
  int lockFd_;
  size_t segment_ = kEthernetSegment;
};

std::string ConnectErrnoText(int error) { return PlainErrnoText(error); }

// The addresses of host:port, found within boundMs of the platform clock. A
// numeric address needs no lookup; a name is looked up in the background so
// that a name server that does not answer cannot hold the open past its bound.
Status Resolve(const std::string& host, uint16_t port, uint32_t boundMs, uint32_t start, addrinfo** found) {
  const std::string service = std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, found) == 0) return {};

  // The lookup runs on a thread of its own, which outlives a caller that gave
  // up on it: whoever comes last (the thread or the caller) frees the result.
  struct Lookup {
    std::mutex mutex;
    bool finished = false;
    bool abandoned = false;
    int state = 0;
    addrinfo* result = nullptr;
  };
  auto lookup = std::make_shared<Lookup>();
  try {
    std::thread([lookup, host, service] {
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
      addrinfo* result = nullptr;
      const int state = getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
      std::lock_guard<std::mutex> lock(lookup->mutex);
      if (lookup->abandoned) {
        if (state == 0) freeaddrinfo(result);
        return;
      }
      lookup->state = state;
      lookup->result = state == 0 ? result : nullptr;
      lookup->finished = true;
    }).detach();
  } catch (const std::system_error&) {
    return Refusal("cannot look up the host name");
  }
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(lookup->mutex);
      if (lookup->finished) {
        if (lookup->state == 0) {
          *found = lookup->result;
          return {};
        }
        return Refusal(std::string("host not found (") + gai_strerror(lookup->state) + ")");
      }
    }
    const uint32_t elapsed = tovek::TickCount() - start;
    if (elapsed >= boundMs) {
      std::lock_guard<std::mutex> lock(lookup->mutex);
      if (lookup->finished) continue;  // just in time
      lookup->abandoned = true;        // the thread frees what it finds
      return Refusal("the host name was not found within " + std::to_string(boundMs) + " ms");
    }
    tovek::SleepMs(std::min<uint32_t>(5, boundMs - elapsed));
  }
}

}  // namespace

std::string TcpLockName(const std::string& host, uint16_t port) {
  std::string name = "tovek-line-tcp-";
  for (const char c : host) name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return name + "-" + std::to_string(port);
}

OpenedDevice OpenTcp(const std::string& host, uint16_t port, uint32_t boundMs) {
  // A printer serves one connection at a time and keeps a second one waiting
  // unanswered; programs on this machine take turns on a name instead (an
  // abstract socket address, given back when the line closes or its program
  // ends), so the second one hears at once that the printer is in use, as on
  // a serial line. Without the name the connection is made all the same.
  int lockFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (lockFd >= 0) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = TcpLockName(host, port);
    const size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    if (::bind(lockFd, reinterpret_cast<sockaddr*>(&address),
               static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length)) != 0) {
      const int error = errno;
      ::close(lockFd);
      lockFd = -1;
      if (error == EADDRINUSE) return Refusal("in use by another program");
    }
  }
  struct LockHold {
    int fd;
    ~LockHold() {
      if (fd >= 0) ::close(fd);
    }
  } lock{lockFd};
  const uint32_t start = tovek::TickCount();
  addrinfo* addresses = nullptr;
  if (Status resolved = Resolve(host, port, boundMs, start, &addresses); !resolved) return resolved.error();
  std::string failure = "no address to connect to";
  for (const addrinfo* a = addresses; a; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      failure = ConnectErrnoText(errno);
      continue;
    }
    // What the line hands over goes out at once: it hands whole segments,
    // and the rest only when the program waits for it to arrive.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int error = 0;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      error = errno;
      while (error == EINPROGRESS || error == EINTR) {
        const uint32_t elapsed = tovek::TickCount() - start;
        if (elapsed >= boundMs) {
          error = ETIMEDOUT;
          break;
        }
        if (WaitOnFd(fd, POLLOUT, boundMs - elapsed) == 0) continue;
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
      }
    }
    if (error == 0) {
      freeaddrinfo(addresses);
      auto device = std::make_unique<TcpDevice>(fd, lock.fd);
      lock.fd = -1;
      return OpenedDevice(std::move(device));
    }
    ::close(fd);
    failure = error == ETIMEDOUT ? "no answer within " + std::to_string(boundMs) + " ms" : ConnectErrnoText(error);
    if (error == ETIMEDOUT) break;  // the bound is spent
  }
  freeaddrinfo(addresses);
  return Refusal(failure);
}

}  // namespace tovek::serial_detail
