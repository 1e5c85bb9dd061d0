#include "shell/desktop.h"

namespace sim {

const char16_t* AppClass(App app) {
  switch (app) {
    case App::Desktop:
      return u"DesktopExplorerWindow";
    case App::Inbox:
      return u"Inbox.MainWnd";
    case App::Form:
      return u"TMAIL.FormWnd";
    case App::Other:
      return u"TalvorinOtherApp";
  }
  return u"";
}

struct Desktop::State {};
Desktop::Desktop(Device& device) : device_(device), state_(nullptr) {}
Desktop::~Desktop() = default;
void Desktop::Boot() {}
bool Desktop::booted() const { return false; }
HWND Desktop::Open(App) { return nullptr; }
void Desktop::TimeoutsChanged() {}

}  // namespace sim
