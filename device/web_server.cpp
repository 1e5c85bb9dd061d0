#include "web_server_body.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "trace.h"

namespace scenario {

namespace {

constexpr char kLoopback[] = "127.0.0.1";
// A stream says it is still there this often, so a page gone away frees its thread, and
// asks the driver to look at the screen again (a clock that moved with no event traced).
constexpr auto kHeartbeat = std::chrono::seconds(5);
// Each stream holds one of the server's threads; past this many a new one is refused.
constexpr int kMaxStreams = 4;
constexpr size_t kMaxPressText = 256;
constexpr auto kStreamsEnd = std::chrono::seconds(3);

std::string Nonce() {
  std::random_device random;
  char text[33];
  for (int i = 0; i < 4; ++i) std::snprintf(text + 8 * i, 9, "%08x", static_cast<unsigned>(random()));
  return text;
}

bool Plain(const std::string& text) {
  if (text.size() > kMaxPressText) return false;
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// The page's own script: the handset redrawn from each event, its buttons posted as presses.
const char kPageScript[] = R"JS((() => {
  const handset = document.getElementById('handset');
  const trace = document.getElementById('trace');
  const status = document.getElementById('status');
  let shown = Number(document.body.dataset.screen);  // the markup the page came with
  function show(state) {
    if (state.screen !== shown) {
      handset.innerHTML = state.markup;
      shown = state.screen;
    }
    trace.textContent = state.trace.join('\n');
    trace.scrollTop = trace.scrollHeight;
    document.body.dataset.screen = state.screen;
  }
  handset.addEventListener('click', event => {
    const button = event.target.closest('button[data-softkey], button[data-button]');
    if (!button) return;
    const form = new URLSearchParams();
    if (button.dataset.softkey) {
      form.set('softkey', button.dataset.softkey);
    } else {
      form.set('button', button.dataset.button);
      if (button.dataset.name) form.set('name', button.dataset.name);
    }
    status.textContent = '';
    fetch('/press', {method: 'POST', body: form})
      .then(answer => answer.text().then(text => { if (!answer.ok) status.textContent = text; }))
      .catch(() => { status.textContent = 'The console did not answer.'; });
  });
  const events = new EventSource('/events');
  events.onopen = () => { document.body.dataset.live = 'yes'; };
  events.onmessage = event => show(JSON.parse(event.data));
  events.addEventListener('end', () => {
    events.close();
    status.textContent = 'The console has ended.';
    document.body.dataset.ended = 'yes';
  });
})();
)JS";

const char kPageStyle[] =
    R"(html{background:#d8dce4}
body.live{margin:0;padding:16px;background:#d8dce4;font:13px 'DejaVu Sans',sans-serif;color:#222}
.live main{display:flex;flex-direction:column;align-items:flex-start;gap:10px}
.live .case{padding:22px 14px 30px;background:#2b2f38;border-radius:18px;box-shadow:0 3px 10px rgba(0,0,0,.4)}
.live #status{margin:0;min-height:1.2em;color:#a00}
.live #trace{margin:0;width:640px;max-width:100%;height:16em;overflow:auto;padding:6px 8px;background:#fff;
  border:1px solid #aab;font:12px 'DejaVu Sans Mono',monospace;white-space:pre}
)";

class Served final : public WebServerBody {
 public:
  explicit Served(std::string screen_style);
  ~Served() override { Stop(); }
  bool Start(int port, std::string* error) override;
  int port() const override;
  void Stop() override;
  void PublishScreen(const std::string& markup) override;
  void AddTrace(const std::string& line) override;
  int wake_fd() const override;
  std::vector<WebServer::Pending> TakePresses() override;
  void Answer(uint64_t id, int status, const std::string& text) override;

 private:
  using Pending = WebServer::Pending;
  static constexpr int kPressPatienceS = WebServer::kPressPatienceS;
  static constexpr size_t kTraceLines = WebServer::kTraceLines;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct Served::Impl {
  std::string screen_style;
  httplib::Server server;
  std::thread listener;
  int port = 0;
  int wake[2] = {-1, -1};

  std::mutex mu;
  std::condition_variable changed;  // seq moved, a press was answered, or the server stops
  bool stopping = false;
  bool wake_sent = false;
  uint64_t seq = 1;     // every change the page should see
  uint64_t screen = 0;  // every change of the markup
  std::string markup;
  std::deque<std::string> trace;
  int streams = 0;

  struct Slot {
    WebPress press;
    bool taken = false;
    bool answered = false;
    int status = 0;
    std::string text;
  };
  uint64_t next_press = 1;
  std::deque<uint64_t> queued;
  std::map<uint64_t, std::shared_ptr<Slot>> presses;

  // Under mu.
  void Wake() {
    if (wake_sent || wake[1] < 0) return;
    wake_sent = true;
    char byte = 1;
    ssize_t ignored = ::write(wake[1], &byte, 1);
    (void)ignored;
  }

  std::string StateJson() {  // under mu
    std::string out = "{\"seq\":" + std::to_string(seq) + ",\"screen\":" + std::to_string(screen) +
                      ",\"markup\":" + sim::JsonQuoted(markup) + ",\"trace\":[";
    for (size_t i = 0; i < trace.size(); ++i) out += (i ? "," : "") + sim::JsonQuoted(trace[i]);
    return out + "]}";
  }

  bool OurHost(const httplib::Request& req) const {
    const std::string host = req.get_header_value("Host");
    const std::string p = ":" + std::to_string(port);
    return host == kLoopback + p || host == "localhost" + p;
  }

  // A press comes from our own page, or from a program that names no origin (curl).
  bool OurOrigin(const httplib::Request& req) const {
    if (req.get_header_value("Sec-Fetch-Site") == "cross-site") return false;
    if (!req.has_header("Origin")) return true;
    const std::string origin = req.get_header_value("Origin");
    const std::string p = ":" + std::to_string(port);
    return origin == std::string("http://") + kLoopback + p || origin == "http://localhost" + p;
  }

  std::string Page() {
    const std::string nonce = Nonce();
    std::string current;
    uint64_t version = 0;
    {
      std::lock_guard<std::mutex> lock(mu);
      current = markup;
      version = screen;
    }
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Talvorin handset (live)</title>\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
           "img-src data:; connect-src 'self'; script-src 'nonce-" +
           nonce + "'\">\n<style>\n" + screen_style + kPageStyle +
           "</style></head>\n<body class=\"live\" data-screen=\"" + std::to_string(version) +
           "\">\n<main><div class=\"case\"><div id=\"handset\">" + current +
           "</div></div>\n<p id=\"status\" role=\"status\"></p>\n<pre id=\"trace\" aria-label=\"Trace\"></pre></main>\n"
           "<script nonce=\"" +
           nonce + "\">" + kPageScript + "</script>\n</body></html>\n";
  }

  static void Text(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text + "\n", "text/plain; charset=utf-8");
  }

  void Routes() {
    server.set_address_family(AF_INET);
    // One request a connection and short reads, so the server's end is never held up
    // by an idle connection.
    server.set_keep_alive_max_count(1);
    server.set_read_timeout(2, 0);
    server.set_write_timeout(2, 0);
    server.set_payload_max_length(4096);
    server.set_default_headers({{"Cache-Control", "no-store"},
                                {"X-Content-Type-Options", "nosniff"},
                                {"X-Frame-Options", "DENY"},
                                {"Referrer-Policy", "no-referrer"}});
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (OurHost(req)) return httplib::Server::HandlerResponse::Unhandled;
      Text(res, 421, "this server answers only to 127.0.0.1:" + std::to_string(port));
      return httplib::Server::HandlerResponse::Handled;
    });
    server.set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (res.body.empty()) Text(res, res.status, Refusal(req, res.status));
    });

    server.Get("/", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(Page(), "text/html; charset=utf-8");
    });

    server.Get("/state", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mu);
      res.set_content(StateJson(), "application/json");
    });

    server.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> lock(mu);
        if (streams >= kMaxStreams || stopping) return Text(res, 503, "too many pages are watching already");
        ++streams;
      }
      auto sent = std::make_shared<uint64_t>(0);
      res.set_chunked_content_provider(
          "text/event-stream",
          [this, sent](size_t, httplib::DataSink& sink) {
            std::unique_lock<std::mutex> lock(mu);
            changed.wait_for(lock, kHeartbeat, [&] { return stopping || seq != *sent; });
            std::string message;
            if (stopping) {
              message = "event: end\ndata: {}\n\n";
            } else if (seq != *sent) {
              *sent = seq;
              message = "data: " + StateJson() + "\n\n";
            } else {
              message = ": still here\n\n";
              Wake();
            }
            const bool ending = stopping;
            lock.unlock();
            if (!sink.write(message.data(), message.size())) return false;
            if (ending) sink.done();
            return true;
          },
          [this](bool) {
            {
              std::lock_guard<std::mutex> lock(mu);
              --streams;
            }
            changed.notify_all();
          });
    });

    server.Post("/press", [this](const httplib::Request& req, httplib::Response& res) {
      if (!OurOrigin(req)) return Text(res, 403, "a press comes from this server's own page");
      WebPress press;
      std::string why;
      if (!Parse(req, &press, &why)) return Text(res, 400, why);
      auto slot = std::make_shared<Slot>();
      slot->press = press;
      std::unique_lock<std::mutex> lock(mu);
      if (stopping) return Text(res, 503, "the console has ended");
      const uint64_t id = next_press++;
      presses[id] = slot;
      queued.push_back(id);
      Wake();
      const bool taken =
          changed.wait_for(lock, std::chrono::seconds(kPressPatienceS), [&] { return slot->taken || stopping; });
      if (!taken) {
        // Given up before the console took it: it must not happen later, unasked.
        for (auto it = queued.begin(); it != queued.end(); ++it)
          if (*it == id) {
            queued.erase(it);
            break;
          }
        presses.erase(id);
        return Text(res, 503, "the console is busy; nothing was pressed");
      }
      // Taken: the line runs to its end on the driver, which then answers.
      changed.wait(lock, [&] { return slot->answered || stopping; });
      presses.erase(id);
      if (!slot->answered) return Text(res, 503, "the console has ended");
      Text(res, slot->status, slot->text);
    });
  }

  // What the server offers, for a request it cannot take: the reader should not have to
  // guess from a bare status what to send instead.
  std::string Refusal(const httplib::Request& req, int status) const {
    const std::string offered = "this server answers GET / (the page), GET /state, GET /events and POST /press "
                                "with a form: softkey=1|2, or button=LABEL and/or name=NAME (e.g. curl -d softkey=1 "
                                "http://127.0.0.1:" + std::to_string(port) + "/press)";
    const std::string what = req.method.empty() ? std::string("the request") : req.method + " " + req.path;
    switch (status) {
      case 404:
        return "not found: " + what + "; " + offered;
      case 413:
        return "refused: " + what + " is longer than 4096 bytes; " + offered;
      case 414:
        return "refused: the address is too long; " + offered;
      case 400:
        if (req.method == "POST")
          return "refused: a press is a POST with its form as the body, and the body's length given "
                 "(Content-Length); " +
                 offered;
        return "refused: " + what + " is not a request this server takes; " + offered;
      default:
        return "refused (HTTP " + std::to_string(status) + "): " + what + "; " + offered;
    }
  }

  // softkey=1|2, or button=LABEL and/or name=NAME; nothing else.
  static bool Parse(const httplib::Request& req, WebPress* press, std::string* why) {
    auto fail = [why](std::string text) {
      *why = std::move(text);
      return false;
    };
    for (const auto& [key, value] : req.params) {
      if (req.get_param_value_count(key) != 1) return fail(key + " given twice");
      if (!Plain(value)) return fail(key + " is too long or holds a control character");
      if (key == "softkey") {
        if (value != "1" && value != "2") return fail("softkey is 1 (left) or 2 (right)");
        press->softkey = value[0] - '0';
      } else if (key == "button") {
        press->label = value;
      } else if (key == "name") {
        press->name = value;
      } else {
        return fail("a press is softkey=1|2, or button=LABEL and/or name=NAME; saw " + key);
      }
    }
    const bool button = req.has_param("button") || req.has_param("name");
    if (press->softkey != 0 && button) return fail("a press is a soft key or a button, not both");
    if (press->softkey == 0 && press->label.empty() && press->name.empty())
      return fail("a press is softkey=1|2, or button=LABEL and/or name=NAME");
    return true;
  }
};

Served::Served(std::string screen_style) : impl_(std::make_unique<Impl>()) {
  impl_->screen_style = std::move(screen_style);
}

bool Served::Start(int port, std::string* error) {
  if (pipe2(impl_->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = "cannot make a pipe";
    return false;
  }
  impl_->Routes();
  if (port == 0) {
    impl_->port = impl_->server.bind_to_any_port(kLoopback);
    if (impl_->port <= 0) {
      *error = "cannot listen on 127.0.0.1";
      return false;
    }
  } else {
    if (!impl_->server.bind_to_port(kLoopback, port)) {
      *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + " (in use?)";
      return false;
    }
    impl_->port = port;
  }
  impl_->listener = std::thread([this] { impl_->server.listen_after_bind(); });
  return true;
}

int Served::port() const { return impl_->port; }

void Served::Stop() {
  {
    std::unique_lock<std::mutex> lock(impl_->mu);
    impl_->stopping = true;
    impl_->changed.notify_all();
    // The pages watching are told of the end before the server stops calling on them;
    // one that does not read is not waited for long.
    impl_->changed.wait_for(lock, kStreamsEnd, [this] { return impl_->streams == 0; });
  }
  if (impl_->listener.joinable()) {
    impl_->server.stop();
    impl_->listener.join();
  }
  std::lock_guard<std::mutex> lock(impl_->mu);  // a device thread may be tracing
  for (int& fd : impl_->wake) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void Served::PublishScreen(const std::string& markup) {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (markup == impl_->markup) return;
    impl_->markup = markup;
    ++impl_->screen;
    ++impl_->seq;
  }
  impl_->changed.notify_all();
}

void Served::AddTrace(const std::string& line) {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->trace.push_back(line);
    if (impl_->trace.size() > kTraceLines) impl_->trace.pop_front();
    ++impl_->seq;
    impl_->Wake();
  }
  impl_->changed.notify_all();
}

int Served::wake_fd() const { return impl_->wake[0]; }

std::vector<WebServer::Pending> Served::TakePresses() {
  std::vector<Pending> taken;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    char drain[64];
    while (impl_->wake[0] >= 0 && ::read(impl_->wake[0], drain, sizeof drain) > 0) {
    }
    impl_->wake_sent = false;
    for (uint64_t id : impl_->queued) {
      auto it = impl_->presses.find(id);
      if (it == impl_->presses.end()) continue;
      it->second->taken = true;
      taken.push_back({id, it->second->press});
    }
    impl_->queued.clear();
  }
  impl_->changed.notify_all();
  return taken;
}

void Served::Answer(uint64_t id, int status, const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    auto it = impl_->presses.find(id);
    if (it == impl_->presses.end()) return;
    it->second->answered = true;
    it->second->status = status;
    it->second->text = text;
  }
  impl_->changed.notify_all();
}

}  // namespace

}  // namespace scenario

extern "C" __attribute__((visibility("default"))) scenario::WebServerBody* TalvorinNewWebServerBody(
    const std::string& screen_style) {
  return new scenario::Served(screen_style);
}
