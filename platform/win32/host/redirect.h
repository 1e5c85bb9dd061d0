// The host's guard between the service DLL and the machine: every import that could change
// the machine (its clock, its power, a shutdown, a program started, a document opened) is
// pointed, in the importing module's own import table, at a stand-in of the host's that
// records the call and changes nothing. The DLL loads first (its process attach only prints
// and links its globals); the redirection is made and read back before AP1_Init, and a
// module the DLL loads later (the sibling) is redirected before LoadLibraryW hands it back.
//
// How the host uses it:
//  1) RedirectImports(module, &why): patch, then Verify; false (with why) when any such
//     import is left pointing anywhere but at its stand-in, or cannot be told apart (an
//     import by ordinal from a system module). The host then refuses to run the DLL.
//  2) SetPlatformType(TEXT("PocketPC")): what SystemParametersInfoW answers for
//     SPI_GETPLATFORMTYPE (desktop Windows knows no such query); every other query passes.
//  3) Guards(): what the stand-ins saw (clock settings, launches, threads made, ...).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace host {

struct GuardRecord {
  DWORD clock_sets = 0;  // SetSystemTime and SetLocalTime, recorded, never made
  SYSTEMTIME first_set{};
  SYSTEMTIME last_set{};
  DWORD refused = 0;  // time zone, shutdown, power, launch and shell calls refused
  std::vector<std::wstring> refused_calls;
  std::vector<DWORD> threads;  // ids of the threads the DLL made with CreateThread
  std::vector<HANDLE> thread_handles;  // duplicates of theirs, the host's own to wait on
  DWORD terminations = 0;  // TerminateThread calls the DLL made
  DWORD platform_queries = 0;
  std::vector<std::wstring> loads;  // modules the DLL loaded by name, in order
};

bool RedirectImports(HMODULE module, std::string* why);
// The read-back alone: true when every guarded import of module points at its stand-in.
bool VerifyImports(HMODULE module, std::string* why);
// The address a module's import table slot holds for the named function now, or null.
void* ImportSlot(HMODULE module, const char* function);
// The stand-in that replaces the named function, or null when it is not guarded.
void* StandInFor(const char* function);

void SetPlatformType(LPCWSTR type);
GuardRecord Guards();

}  // namespace host
