// What the host reads and drives of the stand-ins for the CE-only modules (coredll.dll,
// ril.dll, aygshell.dll). The service sees only the platform's entries of these DLLs; the
// host sees these, exported beside them under names no CE module has.
//
// How the host uses them:
//  1) Set the answers before AP1_Init (services ready, network time, a send's result).
//  2) Read what the service asked (database records, radio requests, bubbles, dialogs).
//  3) Act as the device would: a radio notification, a soft key pressed on a bubble.
// Every call is safe from any thread; each stand-in guards its state with one lock.
#pragma once

#include <windows.h>

#ifdef STANDIN_EXPORTS
#define STANDIN_API extern "C"  // exported by the stand-in's .def
#else
#define STANDIN_API extern "C" __declspec(dllimport)
#endif

// ---- coredll.dll: services readiness, debug output, power notices, the property database

STANDIN_API void Standin_SetApiReady(BOOL bReady);
// The debug lines written so far, each ended by its own newline, cut to cch.
STANDIN_API DWORD Standin_DebugText(LPWSTR pszOut, DWORD cch);
// PowerPolicyNotify calls: how many, and the last message and value.
STANDIN_API DWORD Standin_PowerNotices(DWORD* pdwLastMessage, DWORD* pdwLastData);

// One record of a database as the stand-in keeps it.
struct STANDIN_RECORD {
  DWORD oid;
  DWORD cProps;
  DWORD rgPropId[16];
  DWORD rgdwValue[16];   // UI4 and the low part of a FILETIME
  DWORD rgcbBlob[16];    // bytes of a BLOB property, else 0
  BYTE rgbFirstBlob[2756];  // the first BLOB property's bytes
};
// Records of the named database in the volume (path as mounted), in add order.
// Returns the count (-1 when volume or database is missing); fills up to cMax.
STANDIN_API int Standin_DbRecords(LPCWSTR pszVolume, LPCWSTR pszDatabase, STANDIN_RECORD* pOut, int cMax);
// Flushes of the volume that held, and the volume's mount count now.
STANDIN_API DWORD Standin_DbFlushes(LPCWSTR pszVolume, DWORD* pdwMounts);

// ---- ril.dll: the radio

enum STANDIN_RIL_REQUEST {
  STANDIN_RIL_INITIALIZE,
  STANDIN_RIL_PRESENCE,
  STANDIN_RIL_SEND,
  STANDIN_RIL_EQUIPMENT,
  STANDIN_RIL_TIME,
  STANDIN_RIL_ROAMING,
  STANDIN_RIL_DEVSPECIFIC,
  STANDIN_RIL_DEINITIALIZE,
  STANDIN_RIL_KINDS
};
STANDIN_API DWORD Standin_RilRequests(int kind);
// The radio message of the nth send (from 0); FALSE when there was none.
STANDIN_API BOOL Standin_RilSent(DWORD n, BYTE* pbMessage2756);
STANDIN_API void Standin_RilSetNetworkTime(const SYSTEMTIME* pstUtc);
// The result the next sends get (RIL_RESULT_OK by default).
STANDIN_API void Standin_RilSetSendResult(DWORD dwResult);
// A notification to every registration that asked for its class, on its callback thread.
STANDIN_API BOOL Standin_RilNotify(DWORD dwCode, const void* pvData, DWORD cbData);
// Registrations alive, and callback threads running.
STANDIN_API DWORD Standin_RilRegistrations(DWORD* pdwThreads);

// ---- aygshell.dll: the tray and the Smartphone dialogs' shell

struct STANDIN_BUBBLE {
  DWORD dwID;
  CLSID clsid;
  HWND hwndSink;
  LPARAM lParam;
  DWORD grfFlags;
  DWORD npPriority;
  WCHAR szTitle[260];
  WCHAR szHTML[4096];
  WCHAR rgszKey[2][32];
  WPARAM rgwpCmd[2];
  DWORD rggrfKey[2];
  DWORD dwUpdates;
};
// Bubbles up now, in the order they were added; fills up to cMax.
STANDIN_API int Standin_TrayBubbles(STANDIN_BUBBLE* pOut, int cMax);
// Adds, updates and removes so far.
STANDIN_API void Standin_TrayCounts(DWORD* pdwAdds, DWORD* pdwUpdates, DWORD* pdwRemoves);
// Soft key 0 or 1 of the bubble pressed as the shell does it: WM_COMMAND (the key's command
// in the low word, the bubble's id as lParam) posted to the sink, then the key's flags
// applied (dismiss takes the bubble away). FALSE when no such bubble or key.
STANDIN_API BOOL Standin_TrayPress(DWORD dwID, int iKey);

// The dialog SHInitDialog saw last, and how many it saw.
STANDIN_API HWND Standin_LastDialog(DWORD* pdwCount, DWORD* pdwFlags);
// The soft-key bar SHCreateMenuBar made last for hwndParent: its window, its keys' labels
// and commands. FALSE when it made none for that window.
STANDIN_API BOOL Standin_MenuBar(HWND hwndParent, HWND* phwndBar, WCHAR (*rgszLabel)[32], UINT* rguCmd, int* pcKeys);
