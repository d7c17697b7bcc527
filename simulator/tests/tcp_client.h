// A program's end of a TCP connection to the virtual printer, on plain
// sockets (the tests of the printer's TCP side).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tovek::test {

// The port of tcp://HOST:PORT.
inline uint16_t PortOf(const std::string& device) {
  return static_cast<uint16_t>(std::stoi(device.substr(device.rfind(':') + 1)));
}

// A program's end of the connection.
class Client {
 public:
  // Starts connecting to 127.0.0.1 at the port of tcp://HOST:PORT.
  explicit Client(const std::string& device) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(PortOf(device));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connectError_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 ? 0 : errno;
  }
  ~Client() { Close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The connection's state once the handshake had ms to complete: 0
  // connected, EINPROGRESS still under way, or the error that ended it.
  int Connect(int ms = 2000) {
    if (connectError_ != EINPROGRESS) return connectError_;
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, ms) != 1) return EINPROGRESS;
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
    return connectError_ = error;
  }
  // The kernel's view of the handshake (TCP_SYN_SENT while nobody answers it).
  int State() const {
    tcp_info info{};
    socklen_t length = sizeof info;
    ::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &length);
    return info.tcpi_state;
  }
  void Send(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // Collects up to count bytes within ms; *closed is set when the printer
  // closed (or reset) the connection.
  std::vector<uint8_t> Read(size_t count, int ms = 2000, bool* closed = nullptr) {
    std::vector<uint8_t> got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) != 1) break;
      uint8_t buffer[256];
      const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, count - got.size()), 0);
      if (n <= 0) {
        if (closed && (n == 0 || errno != EAGAIN)) *closed = true;
        break;
      }
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int connectError_ = 0;
};

}  // namespace tovek::test
