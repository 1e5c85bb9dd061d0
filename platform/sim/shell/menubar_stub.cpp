// Placeholder until the bars and the desktop land: links, and every call fails.
#include <aygshell.h>

#include "api.h"
#include "shell/desktop.h"
#include "shell/menubar.h"
#include "shell/shell.h"

namespace sim {

// No screen filler is registered, so this class adds no soft keys to the screen.
MenuBars::MenuBars(Device& device) : device_(device) {}
// The record is never read, so even a well-formed one fails, and the table stays empty.
BOOL MenuBars::Create(SHMENUBARINFO*, DWORD* error) {
  *error = ERROR_CALL_NOT_IMPLEMENTED;
  return FALSE;
}
std::vector<BarKey> MenuBars::KeysOf(HWND) const { return {}; }
bool MenuBars::Press(int, std::string* why) {
  *why = "nothing in front has soft keys";
  return false;
}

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
  // Reached only by a value outside the enumerators.
  return u"";
}

// Completes the type the header declares. state_ stays null, so the destructor has nothing to
// free.
struct Desktop::State {};
Desktop::Desktop(Device& device) : device_(device), state_(nullptr) {}
Desktop::~Desktop() = default;
void Desktop::Boot() {}
// Stays false even after Boot.
bool Desktop::booted() const { return false; }
// Callers must be ready for null whichever app they ask for.
HWND Desktop::Open(App) { return nullptr; }
void Desktop::TimeoutsChanged() {}

}  // namespace sim

extern "C" {

BOOL WINAPI SHInitDialog(PSHINITDLGINFO) {
  sim::ApiEnter("SHInitDialog");
  sim::SetError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}

// A null record gives ERROR_INVALID_PARAMETER; any other gets ERROR_CALL_NOT_IMPLEMENTED from
// Create.
BOOL WINAPI SHCreateMenuBar(SHMENUBARINFO* pmbi) {
  sim::Device& dev = sim::ApiEnter("SHCreateMenuBar");
  DWORD error = 0;
  if (!pmbi) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BOOL ok = dev.shell().bars.Create(pmbi, &error);
  if (!ok) sim::SetError(error);
  return ok;
}

}  // extern "C"
