// WebServer as the console sees it: the body is loaded from its module at Start, so that
// a run without --web maps none of the server's libraries.
#include "kept_module.h"
#include "screen_page.h"
#include "web_server_body.h"

namespace scenario {

struct WebServer::Impl {
  std::unique_ptr<WebServerBody> body;
};

namespace {

// Loaded once and kept: the TLS library under the server cannot be unloaded cleanly, and
// a process rarely serves more than once.
NewWebServerBody LoadBody(std::string* error) {
  static void* module = nullptr;
  return reinterpret_cast<NewWebServerBody>(
      KeptModuleExport(&module, TALVORIN_WEB_MODULE, "the web server", kNewWebServerBody, error));
}

}  // namespace

WebServer::WebServer() : impl_(std::make_unique<Impl>()) {}

WebServer::~WebServer() { Stop(); }

bool WebServer::Start(int port, std::string* error) {
  if (!impl_->body) {
    NewWebServerBody make = LoadBody(error);
    if (!make) return false;
    impl_->body.reset(make(ScreenStyle()));
  }
  return impl_->body->Start(port, error);
}

int WebServer::port() const { return impl_->body ? impl_->body->port() : 0; }

void WebServer::Stop() {
  if (impl_->body) impl_->body->Stop();
}

void WebServer::PublishScreen(const std::string& markup) {
  if (impl_->body) impl_->body->PublishScreen(markup);
}

void WebServer::AddTrace(const std::string& line) {
  if (impl_->body) impl_->body->AddTrace(line);
}

int WebServer::wake_fd() const { return impl_->body ? impl_->body->wake_fd() : -1; }

std::vector<WebServer::Pending> WebServer::TakePresses() {
  return impl_->body ? impl_->body->TakePresses() : std::vector<Pending>();
}

void WebServer::Answer(uint64_t id, int status, const std::string& text) {
  if (impl_->body) impl_->body->Answer(id, status, text);
}

}  // namespace scenario
