// Placeholder until the tray lands: links, and every call fails.
#include <aygshell.h>

#include "api.h"
#include "shell/html.h"
#include "shell/shell.h"
#include "shell/tray.h"

namespace sim {

HtmlView ParseHtml(std::u16string_view html) {
  HtmlView v;
  v.text.assign(html);
  return v;
}
bool ButtonCommand(std::u16string_view, UINT*) { return false; }

Tray::Tray(Device& device) : device_(device) {}
Tray::~Tray() = default;
LRESULT Tray::Add(const SHNOTIFICATIONDATA&) { return E_FAIL; }
LRESULT Tray::Update(DWORD, const SHNOTIFICATIONDATA&) { return E_FAIL; }
LRESULT Tray::Remove(const CLSID&, DWORD) { return E_FAIL; }
const Bubble* Tray::Front() const { return nullptr; }
bool Tray::PressSoftKey(int, std::string* why) {
  *why = "no bubble is up";
  return false;
}
bool Tray::PressButton(std::u16string_view, std::string* why) {
  *why = "no bubble is up";
  return false;
}
std::optional<uint64_t> Tray::NextTimeout() const { return std::nullopt; }
void Tray::ExpireDue() {}

}  // namespace sim

extern "C" {

LRESULT WINAPI SHNotificationAdd(SHNOTIFICATIONDATA* pndAdd) {
  sim::Device& dev = sim::ApiEnter("SHNotificationAdd");
  return pndAdd ? dev.shell().tray.Add(*pndAdd) : E_INVALIDARG;
}
LRESULT WINAPI SHNotificationUpdate(DWORD grnumUpdateMask, SHNOTIFICATIONDATA* pndNew) {
  sim::Device& dev = sim::ApiEnter("SHNotificationUpdate");
  return pndNew ? dev.shell().tray.Update(grnumUpdateMask, *pndNew) : E_INVALIDARG;
}
LRESULT WINAPI SHNotificationRemove(const CLSID* pclsid, DWORD dwID) {
  sim::Device& dev = sim::ApiEnter("SHNotificationRemove");
  return pclsid ? dev.shell().tray.Remove(*pclsid, dwID) : E_INVALIDARG;
}

}  // extern "C"
