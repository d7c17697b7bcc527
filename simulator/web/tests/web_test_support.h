// What the live view's tests share: HTTP over plain sockets (every byte of
// a request is the test's own) and the vprinter program run as a child.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/raw_file.h"
#include "simulator/tests/vprinter_child.h"

namespace tovek::vprinter::test {

using namespace std::chrono_literals;
struct Answer {
  int status = 0;
  std::string head, body;
};

inline int Connect(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline void Send(int fd, const std::string& path, const std::string& host, const std::string& headers = "") {
  const std::string request =
      "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n" + headers + "Connection: close\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
}

// Reads until `until` has come (empty: the end), at most 10 s.
inline std::string Receive(int fd, const std::string& until = "", std::string got = "") {
  const auto end = std::chrono::steady_clock::now() + 10s;
  char buffer[65536];
  while (until.empty() || got.find(until) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd pfd{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) != 1) break;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

inline Answer Get(uint16_t port, const std::string& path, std::string host = "") {
  if (host.empty()) host = "127.0.0.1:" + std::to_string(port);
  Answer a;
  const int fd = Connect(port);
  if (fd < 0) return a;
  Send(fd, path, host);
  const std::string raw = Receive(fd);
  ::close(fd);
  const size_t split = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.1 ", 0) != 0 || split == std::string::npos) return a;
  a.status = std::stoi(raw.substr(9, 3));
  a.head = raw.substr(0, split);
  a.body = raw.substr(split + 4);
  return a;
}

inline std::vector<uint8_t> BytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Waits (at most 10 s) until a file holds `text`; the text from it to the end of its line.
inline std::string WaitForLine(const std::string& path, const std::string& text) {
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    const std::string all = tovek::ReadFileText(path);
    const size_t at = all.find(text);
    if (at != std::string::npos && all.find('\n', at) != std::string::npos) {
      return all.substr(at, all.find('\n', at) - at);
    }
    std::this_thread::sleep_for(10ms);
  }
  return "";
}

}  // namespace tovek::vprinter::test
