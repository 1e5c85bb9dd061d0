// The library: the one service object, the library entry and the stream interface
// (prefix AP1) that the services host calls. Exported by name (exports.map).
#include <windows.h>
#include <dbgapi.h>

#include "myril.h"
#include "myservice.h"
#include "noticedialog.h"
#include "ntymsg_home_only.h"
#include "ntymsg_mip_error.h"
#include "ntymsg_signal_fade.h"
#include "ntymsg_sms_unablesend.h"
#include "ntymsg_sms_useroption.h"
#include "smsretry.h"
#include "smsretrydb.h"

namespace {

const WCHAR kVersion[] = TEXT("V2.36");

// The notices are made before the service they serve and only keep its address.
extern CMyService g_Service;

// Constructed when the library loads, before process attach, in this order; destroyed
// after detach in the reverse order, so the store goes before the radio client it sends
// through. Construction only: the radio client is not registered and the store's
// database not opened until the service's start-up asks for them.
CNtyMsg_SMS_UserOption g_UserOption(&g_Service);
CNtyMsg_SMS_UnableSend g_UnableSend(&g_Service);
CNtyMsg_MIP_Error g_MIPError(&g_Service);
CNtyMsg_Signal_Fade g_SignalFade(&g_Service);
CNtyMsg_Home_Only g_HomeOnly(&g_Service);
CMyRil g_Ril;
CMyService g_Service;
CSmsRetryDb g_RetryDb;
CSmsRetry g_Retry(&g_RetryDb, &g_Ril);

// A reference of the library's own on itself, taken by AP1_Init and given back by
// AP1_Deinit after the stop: a host that frees the library in between cannot unmap the
// code its threads run. The stop cannot be made at process detach instead: its waits for
// the radio's thread and the workers would hold the loader lock, which an ending thread
// needs, and never return.
HMODULE g_hSelf = NULL;

void Pin() {
  if (g_hSelf != NULL) return;
  WCHAR szPath[MAX_PATH];
  const DWORD cch = GetModuleFileNameW(g_Service.GetModule(), szPath, ARRAYSIZE(szPath));
  if (cch == 0 || cch >= ARRAYSIZE(szPath)) return;
  g_hSelf = LoadLibraryW(szPath);
}

void StopService(DWORD dwData) {
  // A notice dialog holds its thread in a modal loop; the threads the stop waits for
  // could not end while one runs.
  NoticeDialogsStop();
  g_Service.Deinit(dwData);
}

void Unpin() {
  const HMODULE hSelf = g_hSelf;
  g_hSelf = NULL;
  // The host holds its own reference while it calls in: this never unloads the code it
  // returns to.
  if (hSelf != NULL) FreeLibrary(hSelf);
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID /*pvReserved*/) {
  if (dwReason == DLL_PROCESS_ATTACH) {
    NKDbgPrintfW(TEXT("[Talvorin]:Version=[%s].\n"), kVersion);
    g_Service.SetModule(hInstance);
    // Before the radio client can register, so that no event or roaming-mode reply finds
    // it unconnected.
    g_Ril.SetHomeOnlyNotice(CNtyMsg_Home_Only::ShowFromRadio, &g_HomeOnly);
    g_Ril.SetLinks(&g_Service, &g_MIPError, &g_SignalFade);
    g_Retry.SetNotices(&g_UserOption, &g_UnableSend);
    g_Retry.SetLog(g_Service.GetLog());
    g_Service.SetLinks(&g_Ril, &g_Retry, &g_UserOption, &g_UnableSend, &g_MIPError, &g_SignalFade, &g_HomeOnly);
  }
  return TRUE;
}

DWORD AP1_Init(DWORD dwData) {
  NoticeDialogsAllow();
  Pin();
  g_Service.Init(dwData);
  return 1;
}

BOOL AP1_Deinit(DWORD dwData) {
  StopService(dwData);
  Unpin();
  return TRUE;
}

DWORD_PTR AP1_Open(DWORD_PTR dwData, DWORD dwAccess, DWORD dwShareMode) {
  return g_Service.Open(dwData, dwAccess, dwShareMode);
}

BOOL AP1_Close(DWORD_PTR dwHandle) { return g_Service.Close(dwHandle); }

DWORD AP1_Read(DWORD_PTR dwHandle, LPVOID pBuf, DWORD dwLen) { return g_Service.Read(dwHandle, pBuf, dwLen); }

DWORD AP1_Write(DWORD_PTR dwHandle, LPCVOID pInBuf, DWORD dwInLen) {
  return g_Service.Write(dwHandle, pInBuf, dwInLen);
}

DWORD AP1_Seek(DWORD_PTR dwHandle, LONG lPos, DWORD dwType) { return g_Service.Seek(dwHandle, lPos, dwType); }

BOOL AP1_IOControl(DWORD_PTR dwHandle, DWORD dwCode, PBYTE pBufIn, DWORD dwLenIn, PBYTE pBufOut, DWORD dwLenOut,
                   PDWORD pdwActualOut) {
  return g_Service.IOControl(dwHandle, dwCode, pBufIn, dwLenIn, pBufOut, dwLenOut, pdwActualOut);
}

}  // extern "C"
