// The web server of `vprinter --web [HOST:]PORT` (cpp-httplib): the live
// view's page at /, its script and style, each receipt's PNG at
// /receipts/N.png and the new receipts as server-sent events at /events
// (after=N, or the Last-Event-ID a browser sends when it reconnects). Every
// answer is made from memory: no path of a request reaches the file system.
//
// It serves on threads of its own and reads the live view only under the
// view's lock, never the engine's, so the printer's intake does not wait for
// it. At most kMaxStreams pages follow the events at once (each holds a
// thread); a page beyond them is answered 503 and tries again. Listening on a
// loopback address it answers only requests that name a loopback host, so a
// web page of another site cannot read the receipts through a name that it
// points at 127.0.0.1.
#pragma once

#include <memory>
#include <string>

#include "simulator/web/live_view.h"

namespace tovek::vprinter {

class LiveServer {
 public:
  static constexpr int kThreads = 8;
  static constexpr int kMaxStreams = 4;

  LiveServer(LiveView& view, std::string title);
  ~LiveServer();
  LiveServer(const LiveServer&) = delete;
  LiveServer& operator=(const LiveServer&) = delete;

  // Listens on HOST:PORT (port 0: any free one; the host of an IPv6 address
  // in brackets) and serves; false with *error when it cannot listen.
  bool Start(const std::string& hostPort, std::string* error);
  // "http://HOST:PORT/" as it listens.
  const std::string& Address() const;
  // Ends the event streams and the server.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovek::vprinter
