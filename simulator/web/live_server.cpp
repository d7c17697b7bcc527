/*
 * Serves a LiveView over HTTP from threads of its own. Start parses the address, registers the
 * routes, binds the socket and only then hands it to a thread that accepts requests; a handler run
 * before routing turns away foreign host names. The page and the pictures are answered at once
 * from receipts the view holds, while an event stream keeps its thread and asks the view in short
 * waits. Stop raises an atomic flag that the streams watch, then ends the server and joins the
 * thread.
 */
#include "simulator/web/live_server.h"

#include <arpa/inet.h>
#include <httplib.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <thread>

#include "simulator/web/live_page.h"

namespace tovek::vprinter {

namespace {

using namespace std::chrono_literals;

// A comment on an event stream this often tells a page that the printer is
// still there, and the server that the page is.
constexpr auto kKeepAlive = 15s;
// How often a waiting stream looks whether the server stops.
constexpr auto kStopCheck = 200ms;

// A decimal number of up to 19 digits; 0 for anything else.
uint64_t NumberOf(const std::string& text) {
  uint64_t n = 0;
  // The largest 19-digit number is below 2^64, so nothing that passes here overflows. In "12a" the
  // parse ends before the end of the text, which gives 0.
  if (text.empty() || text.size() > 19) return 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  return ec == std::errc() && end == text.data() + text.size() ? n : 0;
}

// localhost, ::1 or an IPv4 address of 127.0.0.0/8 (as digits, not a name
// that starts with them).
bool LoopbackName(std::string host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host == "localhost" || host == "::1") return true;
  in_addr v4{};
  return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

// The name of a Host header ("localhost:8080", "[::1]:8080") without its port.
std::string HostName(const std::string& header) {
  if (header.starts_with("[")) {
    const size_t end = header.find(']');
    return end == std::string::npos ? header : header.substr(0, end + 1);
  }
  return header.substr(0, header.find(':'));
}

// One receipt as an event: its number as the event's id, its HTML as data.
std::string Event(const ShownReceipt& r) {
  std::string event = "id: " + std::to_string(r.number) + "\nevent: receipt\n";
  const std::string html = ReceiptHtml(r);
  size_t from = 0;
  // A line break inside the HTML would end the data field, so each line gets a "data: " of its
  // own. On the last line end is npos, and substr clamps the length to what is left.
  for (;;) {
    const size_t end = html.find_first_of("\r\n", from);
    event += "data: " + html.substr(from, end - from) + "\n";
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return event + "\n";
}

}  // namespace

struct LiveServer::Impl {
  LiveView& view;
  std::string title;
  httplib::Server server;
  std::thread thread;
  std::string address;
  bool loopbackOnly = false;
  std::atomic<bool> stopping{false};
  std::atomic<int> streams{0};

  Impl(LiveView& v, std::string t) : view(v), title(std::move(t)) {}

  void Routes() {
    // Each open event stream holds one of these 8 threads; with at most 4 streams, 4 threads stay
    // free for the page and its pictures.
    server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    // Short waits for a silent client, so that a stop never waits long for
    // a connection kept open.
    server.set_keep_alive_timeout(1);
    server.set_read_timeout(5);
    server.set_write_timeout(5);
    server.set_payload_max_length(16 * 1024);
    server.set_default_headers({
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
         "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    });
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (loopbackOnly && req.has_header("Host") && !LoopbackName(HostName(req.get_header_value("Host")))) {
        res.status = 403;
        res.set_content("This live view answers only to a loopback name such as localhost.\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
      // Fills in only answers without a body, so the texts set with a 403, 404 or 503 elsewhere
      // stay.
      if (res.body.empty()) res.set_content("Not here: " + std::to_string(res.status) + "\n", "text/plain");
    });

    server.Get("/", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(PageHtml(title, view.After(0), view.Limits().keep), "text/html; charset=utf-8");
    });
    server.Get("/live.js", [](const httplib::Request&, httplib::Response& res) {
      const std::string_view script = PageScript();
      res.set_content(script.data(), script.size(), "text/javascript; charset=utf-8");
    });
    server.Get("/live.css", [](const httplib::Request&, httplib::Response& res) {
      const std::string_view style = PageStyle();
      res.set_content(style.data(), style.size(), "text/css; charset=utf-8");
    });
    // A browser asks for an icon; there is none.
    server.Get("/favicon.ico", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    server.Get(R"(/receipts/([0-9]{1,19})\.png)", [this](const httplib::Request& req, httplib::Response& res) {
      const auto receipt = view.Find(NumberOf(req.matches[1]));
      if (!receipt || receipt->png.empty()) {
        res.status = 404;
        res.set_content("No such receipt here (only the last " + std::to_string(view.Limits().keep) +
                            " are kept).\n",
                        "text/plain");
        return;
      }
      res.set_header("Content-Disposition", "inline; filename=\"" + receipt->name + "\"");
      res.set_content(reinterpret_cast<const char*>(receipt->png.data()), receipt->png.size(), "image/png");
    });
    server.Get("/events", [this](const httplib::Request& req, httplib::Response& res) { Events(req, res); });
  }

  void Events(const httplib::Request& req, httplib::Response& res) {
    uint64_t after = NumberOf(req.get_param_value("after"));
    // A browser reconnects with the address it first used, so after can be old. The larger number
    // wins: after=0 with Last-Event-ID 2 continues after receipt 2.
    if (req.has_header("Last-Event-ID")) after = std::max(after, NumberOf(req.get_header_value("Last-Event-ID")));
    // fetch_add returns the count before this stream: the fifth sees 4, is refused and gives its
    // place back. Counting first keeps two requests that arrive together from both taking the last
    // place.
    if (streams.fetch_add(1) >= kMaxStreams) {
      --streams;
      res.status = 503;
      res.set_header("Retry-After", "3");
      res.set_content("Too many pages follow this printer at once.\n", "text/plain");
      return;
    }
    struct Stream {
      uint64_t last;
      bool started = false;
    };
    auto stream = std::make_shared<Stream>(Stream{after});
    // httplib calls the provider again and again until it returns false, so the position lives in
    // the shared Stream. The last callback runs when the response is done with and frees the
    // stream's place.
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](size_t, httplib::DataSink& sink) {
          std::string out;
          if (!stream->started) {
            out = "retry: 2000\n\n";  // the browser's wait before it reconnects
            stream->started = true;
          } else {
            // Waits in slices of 200 ms so that a stop is noticed soon; after about 15 s without a
            // receipt a comment goes out. A stopped view makes WaitAfter return at once, so
            // without the Stopped check this loop would no longer wait.
            for (auto waited = 0ms; !view.WaitAfter(stream->last, kStopCheck); waited += kStopCheck) {
              if (stopping || view.Stopped()) return false;
              if (waited >= kKeepAlive) {
                out = ": the printer is still there\n\n";
                break;
              }
            }
          }
          if (stopping) return false;
          for (const auto& r : view.After(stream->last)) {
            out += Event(*r);
            stream->last = r->number;
          }
          return sink.write(out.data(), out.size());
        },
        [this](bool) { --streams; });
  }
};

LiveServer::LiveServer(LiveView& view, std::string title) : impl_(std::make_unique<Impl>(view, std::move(title))) {}

LiveServer::~LiveServer() { Stop(); }

bool LiveServer::Start(const std::string& hostPort, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = "cannot serve the live view on " + hostPort + ": " + why;
    return false;
  };
  const size_t colon = hostPort.rfind(':');
  if (colon == std::string::npos || colon + 1 == hostPort.size()) return fail("not HOST:PORT");
  std::string host = hostPort.substr(0, colon);
  const std::string portText = hostPort.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // The length is tested first, so stoi sees at most five digits and cannot overflow; "65536" is
  // refused by its value.
  if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(portText) > 65535) {
    return fail("no port 0 to 65535");
  }
  if (host.empty()) host = "0.0.0.0";
  Impl& s = *impl_;
  s.loopbackOnly = LoopbackName(host);
  s.Routes();
  int port = std::stoi(portText);
  if (port == 0) {
    port = s.server.bind_to_any_port(host);
    if (port <= 0) return fail("the address cannot be bound");
  } else if (!s.server.bind_to_port(host, port)) {
    return fail("the address cannot be bound (in use?)");
  }
  const bool v6 = host.find(':') != std::string::npos;
  s.address = "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/";
  s.thread = std::thread([&s] { s.server.listen_after_bind(); });
  // Stop ends only a server that runs: wait for it (the socket listens already).
  for (int i = 0; i < 5000 && !s.server.is_running(); ++i) std::this_thread::sleep_for(1ms);
  return true;
}

const std::string& LiveServer::Address() const { return impl_->address; }

void LiveServer::Stop() {
  Impl& s = *impl_;
  // The flag goes up before the server stops: a waiting stream holds its thread until it sees the
  // flag, within about 200 ms, and the join waits for those threads. A second call finds no
  // joinable thread and returns.
  s.stopping = true;
  if (!s.thread.joinable()) return;
  s.server.stop();
  s.thread.join();
}

}  // namespace tovek::vprinter
