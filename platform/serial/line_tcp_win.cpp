// A network printer's raw port on Windows, over Winsock: a non-blocking
// connection within its bound, TCP_NODELAY, and waits on the socket's
// network events (WSAEventSelect) through the platform clock.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cerrno>

#include "platform/serial/line_device.h"
#include "platform/time/tick.h"

namespace tovek::serial_detail {

std::string SystemErrorText(DWORD code);

namespace {

// Winsock is started once for the process and stays for its life.
Status StartWinsock() {
  static const int started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0)
    return Refusal("the network is not available (" + SystemErrorText(static_cast<DWORD>(started)) + ")");
  return {};
}

std::string SocketErrorText(int error) {
  switch (error) {
    case WSAECONNREFUSED: return "connection refused";
    case WSAECONNRESET: return "connection reset by peer";
    case WSAETIMEDOUT: return "connection timed out";
    case WSAEHOSTUNREACH: return "no route to host";
    case WSAENETUNREACH: return "network is unreachable";
    default: return SystemErrorText(static_cast<DWORD>(error));
  }
}

class TcpDevice final : public UnframedDevice {
 public:
  TcpDevice(SOCKET socket, HANDLE event) : UnframedDevice(-1), socket_(socket), event_(event) {}
  ~TcpDevice() override {
    // Unread answers at the close would make the connection end with a
    // reset, which may cost the printer what it has not read yet: read them
    // away and end with a FIN.
    if (lost_.empty()) {
      char scratch[512];
      for (int i = 0; i < 128 && recv(socket_, scratch, sizeof scratch, 0) > 0; ++i) {
      }
      shutdown(socket_, SD_SEND);
    }
    closesocket(socket_);
    CloseHandle(event_);
  }
  LineKind Kind() const override { return LineKind::Tcp; }

  std::ptrdiff_t WriteSome(const uint8_t* bytes, size_t count) override {
    if (!lost_.empty()) {
      errno = EPIPE;
      return -1;
    }
    const int n = send(socket_, reinterpret_cast<const char*>(bytes), static_cast<int>(std::min<size_t>(count, 65536)), 0);
    if (n >= 0) return n;
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK || error == WSAEINTR) return 0;
    Lose(error);
    errno = EPIPE;
    return -1;
  }

  // Waits in real time until the socket may take bytes (the thread that sends held bytes).
  void AwaitWritable(uint32_t ms) override { WaitForSingleObject(event_, ms); }

  // Winsock does not tell what the printer has not acknowledged yet.
  size_t OutputPending() const override { return 0; }

  Readiness WaitReady(bool forOutput, uint32_t ms) override {
    if (!lost_.empty()) return kGone;
    if (!forOutput && InputWaiting() > 0) return kReady;
    const short signalled = WaitOn(WaitTarget{event_}, ms);
    if (!signalled) return kTimedOut;
    WSANETWORKEVENTS events{};
    WSAEnumNetworkEvents(socket_, event_, &events);
    if (events.lNetworkEvents & FD_CLOSE) {
      if (InputWaiting() == 0 && lost_.empty()) {
        const int error = events.iErrorCode[FD_CLOSE_BIT];
        lost_ = error == 0 ? "the printer closed the connection" : "connection lost (" + SocketErrorText(error) + ")";
      }
      return InputWaiting() > 0 ? kReady : kGone;
    }
    return kReady;
  }

  size_t InputWaiting() override {
    if (!lost_.empty()) return 0;
    u_long count = 0;
    if (ioctlsocket(socket_, FIONREAD, &count) != 0) return 0;
    return count;
  }

  size_t Read(std::span<uint8_t> buffer) override {
    if (!lost_.empty() || buffer.empty()) return 0;
    const int n = recv(socket_, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0);
    if (n > 0) return static_cast<size_t>(n);
    if (n == 0) lost_ = "the printer closed the connection";
    else if (WSAGetLastError() != WSAEWOULDBLOCK) Lose(WSAGetLastError());
    return 0;
  }

 private:
  void Lose(int error) {
    if (lost_.empty()) lost_ = "connection lost (" + SocketErrorText(error) + ")";
  }

  SOCKET socket_;
  HANDLE event_;
};

}  // namespace

std::string TcpLockName(const std::string& host, uint16_t port) {
  std::string name = "tovek-line-tcp-";
  for (const char c : host) name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return name + "-" + std::to_string(port);
}

OpenedDevice OpenTcp(const std::string& host, uint16_t port, uint32_t boundMs) {
  if (Status network = StartWinsock(); !network) return network.error();
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* addresses = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses); rc != 0) {
    return Refusal("cannot find " + host + " (" + SocketErrorText(rc) + ")");
  }
  const uint32_t start = tovek::TickCount();
  std::string failure = "no address to connect to";
  for (const addrinfo* a = addresses; a; a = a->ai_next) {
    const SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) {
      failure = SocketErrorText(WSAGetLastError());
      continue;
    }
    // Each byte of a byte-by-byte protocol goes out at once.
    const BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    // Non-blocking from here on, its events on one event object.
    const HANDLE event = WSACreateEvent();
    WSAEventSelect(s, event, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE);
    int error = 0;
    if (connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
      error = WSAGetLastError();
      while (error == WSAEWOULDBLOCK) {
        const uint32_t elapsed = tovek::TickCount() - start;
        if (elapsed >= boundMs) {
          error = WSAETIMEDOUT;
          break;
        }
        if (!WaitOn(WaitTarget{event}, boundMs - elapsed)) continue;
        WSANETWORKEVENTS events{};
        WSAEnumNetworkEvents(s, event, &events);
        if (events.lNetworkEvents & FD_CONNECT) error = events.iErrorCode[FD_CONNECT_BIT];
      }
    }
    if (error == 0) {
      freeaddrinfo(addresses);
      return OpenedDevice(std::make_unique<TcpDevice>(s, event));
    }
    closesocket(s);
    CloseHandle(event);
    failure = error == WSAETIMEDOUT ? "no answer within " + std::to_string(boundMs) + " ms" : SocketErrorText(error);
    if (error == WSAETIMEDOUT) break;  // the bound is spent
  }
  freeaddrinfo(addresses);
  return Refusal(failure);
}

}  // namespace tovek::serial_detail
