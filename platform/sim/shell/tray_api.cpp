// The shell's notification calls. A missing record or class identifier is E_INVALIDARG;
// everything else is the tray's to judge (shell/tray.h).
#include <aygshell.h>

#include "api.h"
#include "shell/shell.h"
#include "shell/tray.h"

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
