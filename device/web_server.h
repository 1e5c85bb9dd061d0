// The handset's screen served live to a browser on this machine: `console --web PORT`.
//
// Two sides. The console's driver thread publishes what the page shows (the screen's
// markup, the trace lines) and takes the presses the page asked for, running each as it
// would a typed `press` line. The server's own host threads answer HTTP: they never touch
// the simulated handset, only the state last published and the queue of presses.
//
// Served on 127.0.0.1 only. A request naming another host (a DNS rebinding) gets 421, a
// press from a page of another origin 403, a press of any other form 400, a path or
// method it does not know 404; each answer says why, and what the server takes instead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace scenario {

// What the page asked to press: a soft key, or a body button by its label or its name.
struct WebPress {
  int softkey = 0;    // 1 or 2; 0: a body button
  std::string label;  // data-button
  std::string name;   // data-name, used when there is no label
};

class WebServer {
 public:
  // How long a press waits for the console to take it before it is given up, unpressed.
  static constexpr int kPressPatienceS = 10;
  // Trace lines the page shows beneath the handset.
  static constexpr size_t kTraceLines = 40;

  WebServer();
  ~WebServer();  // Stop()
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Binds 127.0.0.1:port (0: a free one) and serves from a thread of its own.
  bool Start(int port, std::string* error);
  int port() const;
  // The server's threads are joined; a press still waiting is answered 503.
  void Stop();

  // ---- the driver's side
  // The handset's markup (ScreenMarkup, or a note that it is off); only a change reaches the page.
  void PublishScreen(const std::string& markup);
  // Any thread (the device's, as it traces): kept for the page; never waits for the driver.
  void AddTrace(const std::string& line);
  // Readable when a press waits or the page may be behind the handset: the driver then
  // calls TakePresses, answers each, and publishes the screen.
  int wake_fd() const;
  struct Pending {
    uint64_t id = 0;
    WebPress press;
  };
  std::vector<Pending> TakePresses();
  // status: 200 pressed, 409 not pressed (text says why).
  void Answer(uint64_t id, int status, const std::string& text);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace scenario
