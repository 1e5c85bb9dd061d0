// The shell library's dialog calls: SHInitDialog and SHCreateMenuBar.
#include <aygshell.h>

#include "api.h"
#include "shell/menubar.h"
#include "shell/shell.h"

extern "C" {

// The null check comes first because InitDialog reads the record at once. The last error is set
// here only on failure.
BOOL WINAPI SHInitDialog(PSHINITDLGINFO pshidi) {
  sim::Device& dev = sim::ApiEnter("SHInitDialog");
  if (!pshidi) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD error = 0;
  BOOL ok = dev.shell().bars.InitDialog(pshidi, &error);
  if (!ok) sim::SetError(error);
  return ok;
}

// On success the new bar's handle is in the record's hwndMB; on failure Create leaves that field
// as it was.
BOOL WINAPI SHCreateMenuBar(SHMENUBARINFO* pmbi) {
  sim::Device& dev = sim::ApiEnter("SHCreateMenuBar");
  if (!pmbi) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD error = 0;
  BOOL ok = dev.shell().bars.Create(pmbi, &error);
  if (!ok) sim::SetError(error);
  return ok;
}

}  // extern "C"
