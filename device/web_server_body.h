// The web server's body, built as a module of its own (libtalvorin_web.so) that the program
// loads only for `console --web`: cpp-httplib and the TLS and compression libraries it
// brings are then mapped into no other run. WebServer (web_server.h) forwards to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "web_server.h"

namespace scenario {

class WebServerBody {
 public:
  virtual ~WebServerBody() = default;  // stops the server
  virtual bool Start(int port, std::string* error) = 0;
  virtual int port() const = 0;
  virtual void Stop() = 0;
  virtual void PublishScreen(const std::string& markup) = 0;
  virtual void AddTrace(const std::string& line) = 0;
  virtual int wake_fd() const = 0;
  virtual std::vector<WebServer::Pending> TakePresses() = 0;
  virtual void Answer(uint64_t id, int status, const std::string& text) = 0;
};

// The module's one export: a server whose pages carry screen_style (ScreenStyle(), which
// lives in the program, not in the module).
using NewWebServerBody = WebServerBody* (*)(const std::string& screen_style);
constexpr char kNewWebServerBody[] = "TalvorinNewWebServerBody";

}  // namespace scenario
