// The shell's launch call.
//
// Models: ShellExecuteExW records the request (verb, file, parameters, directory, show
// command) in the trace and succeeds, as the device's shell does when it hands a
// document to its viewer; hInstApp is set above 32 and hProcess, when asked for, is NULL
// (no viewer process runs here). A missing structure, a wrong cbSize or no file is
// ERROR_INVALID_PARAMETER.
// Leaves out: starting the viewer, file associations, ID lists, class keys, the
// file's existence (the viewer, not the shell, would report a missing file).
#include <shellapi.h>

#include <string>

#include "api.h"
#include "device.h"
#include "util/utf.h"

namespace {

std::u16string OrEmpty(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

}  // namespace

extern "C" {

BOOL WINAPI ShellExecuteExW(LPSHELLEXECUTEINFOW lpExecInfo) {
  sim::Device& dev = sim::ApiEnter("ShellExecuteExW");
  if (!lpExecInfo || lpExecInfo->cbSize != sizeof(SHELLEXECUTEINFOW) || !lpExecInfo->lpFile) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::u16string verb = OrEmpty(lpExecInfo->lpVerb);  // empty: the file's default verb
  const std::u16string file = lpExecInfo->lpFile;
  const std::u16string parameters = OrEmpty(lpExecInfo->lpParameters);
  const std::u16string directory = OrEmpty(lpExecInfo->lpDirectory);
  std::string text = "ShellExecuteEx " + sim::Quoted(verb) + " " + sim::Quoted(file);
  if (!parameters.empty()) text += " parameters " + sim::Quoted(parameters);
  if (!directory.empty()) text += " in " + sim::Quoted(directory);
  dev.trace().Add("shell", "execute", text,
                  {{"verb", sim::ToUtf8(verb)},
                   {"file", sim::ToUtf8(file)},
                   {"parameters", sim::ToUtf8(parameters)},
                   {"directory", sim::ToUtf8(directory)},
                   {"show", std::to_string(lpExecInfo->nShow), true}});
  lpExecInfo->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(33));
  if (lpExecInfo->fMask & SEE_MASK_NOCLOSEPROCESS) lpExecInfo->hProcess = NULL;
  return TRUE;
}

}  // extern "C"
