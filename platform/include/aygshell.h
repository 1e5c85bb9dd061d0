// The Windows Mobile shell library: notification bubbles, Smartphone dialogs and their
// soft-key menu bars. Laid out as the platform documents them; on a 64-bit host the
// pointer-sized members stay pointer-sized.
#pragma once

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- what the shell tells of the device (SystemParametersInfo), unknown to desktop Win32

#define SPI_GETPLATFORMTYPE 257  // "SmartPhone" or "PocketPC"
#define SPI_GETOEMINFO 258

// ---- notifications

typedef enum _SHNP {
  SHNP_INFORM = 0x1B1,  // pops up as a bubble
  SHNP_ICONIC = 0,      // only an icon in the tray
} SHNP;

// grfFlags of a notification.
#define SHNF_STRAYICON 0x00000001
#define SHNF_CRITICAL 0x00000002      // drawn as critical (red title)
#define SHNF_FORCEMESSAGE 0x00000008  // pops up even when the user turned bubbles off
#define SHNF_DISPLAYON 0x00000010
#define SHNF_SILENT 0x00000020
#define SHNF_HASMENU 0x00000040
#define SHNF_TITLETIME 0x00000080
#define SHNF_SPINNERS 0x00000100
#define SHNF_ALERTONUPDATE 0x00000200

// grfFlags of a soft key: what the shell does with the bubble when it is pressed.
#define NOTIF_SOFTKEY_FLAGS_DISMISS 0x0000  // takes the bubble away
#define NOTIF_SOFTKEY_FLAGS_HIDE 0x0001     // hides it to its tray icon
#define NOTIF_SOFTKEY_FLAGS_STAYOPEN 0x0002
#define NOTIF_SOFTKEY_FLAGS_SUBMIT_FORM 0x0004
#define NOTIF_SOFTKEY_FLAGS_DISABLED 0x0008

#define NOTIF_NUM_SOFTKEYS 2

typedef struct _SOFTKEYCMD {
  WPARAM wpCmd;  // the command id posted to the sink in WM_COMMAND
  DWORD grfFlags;
} SOFTKEYCMD;

typedef struct _SOFTKEYNOTIFY {
  LPCWSTR pszTitle;
  SOFTKEYCMD skc;
} SOFTKEYNOTIFY;

typedef struct _SHNOTIFICATIONDATA {
  DWORD cbStruct;
  DWORD dwID;
  SHNP npPriority;
  DWORD csDuration;  // seconds the bubble stays up
  HICON hicon;
  DWORD grfFlags;
  CLSID clsid;
  HWND hwndSink;
  LPCWSTR pszHTML;
  LPCWSTR pszTitle;
  LPARAM lParam;
  SOFTKEYNOTIFY rgskn[NOTIF_NUM_SOFTKEYS];
  LPCWSTR pszTodaySK;
  LPCWSTR pszTodayExec;
} SHNOTIFICATIONDATA, *PSHNOTIFICATIONDATA;

// What SHNotificationUpdate takes from the record.
#define SHNUM_PRIORITY 0x0001
#define SHNUM_DURATION 0x0002
#define SHNUM_ICON 0x0004
#define SHNUM_HTML 0x0008
#define SHNUM_TITLE 0x0010
#define SHNUM_SOFTKEYS 0x0020
#define SHNUM_TODAYKEY 0x0040
#define SHNUM_TODAYEXEC 0x0080
#define SHNUM_SOFTKEYCMDS 0x0100
#define SHNUM_FLAGS 0x0200

// Notification codes, in the code member of the NMSHN header.
#define SHNN_LINKSEL (-1000)
#define SHNN_DISMISS (-1001)
#define SHNN_SHOW (-1002)
#define SHNN_NAVCOMMAND (-1003)
#define SHNN_ACTIVATE (-1004)
#define SHNN_ICONCLICKED (-1005)
#define SHNN_HOTKEY (-1006)

// The record of WM_NOTIFY to a sink; wParam is the bubble's identifier.
typedef struct _NMSHN {
  NMHDR hdr;
  LPARAM lParam;  // the notification's lParam
  DWORD dwReturn;
  union {
    LPCWSTR pszLink;  // SHNN_LINKSEL
    BOOL fTimeout;    // SHNN_DISMISS: the duration ran out
    POINT pt;         // SHNN_SHOW: where the bubble is
  };
} NMSHN, *PNMSHN;

LRESULT WINAPI SHNotificationAdd(SHNOTIFICATIONDATA* pndAdd);
LRESULT WINAPI SHNotificationUpdate(DWORD grnumUpdateMask, SHNOTIFICATIONDATA* pndNew);
LRESULT WINAPI SHNotificationRemove(const CLSID* pclsid, DWORD dwID);

// ---- Smartphone dialogs

#define SHIDIM_FLAGS 0x0001

#define SHIDIF_DONEBUTTON 0x0001
#define SHIDIF_SIZEDLG 0x0002
#define SHIDIF_SIZEDLGFULLSCREEN 0x0004
#define SHIDIF_SIPDOWN 0x0008
#define SHIDIF_FULLSCREENNOMENUBAR 0x0010
#define SHIDIF_EMPTYMENU 0x0020
#define SHIDIF_WANTSCROLLBAR 0x0040

typedef struct tagSHINITDLGINFO {
  DWORD dwMask;
  HWND hDlg;
  DWORD dwFlags;
} SHINITDLGINFO, *PSHINITDLGINFO;

BOOL WINAPI SHInitDialog(PSHINITDLGINFO pshidi);

// ---- soft-key menu bars

#define SHCMBF_EMPTYBAR 0x0001
#define SHCMBF_HIDDEN 0x0002
#define SHCMBF_HIDESIPBUTTON 0x0004
#define SHCMBF_COLORBK 0x0008
#define SHCMBF_HMENU 0x0010  // nToolBarId names a menu resource of hInstRes

typedef struct tagSHMENUBARINFO {
  DWORD cbSize;
  HWND hwndParent;
  DWORD dwFlags;
  UINT nToolBarId;
  HINSTANCE hInstRes;
  int nBmpId;
  int cBmpImages;
  HWND hwndMB;  // the bar, on success
  COLORREF clrBk;
} SHMENUBARINFO, *PSHMENUBARINFO;

BOOL WINAPI SHCreateMenuBar(SHMENUBARINFO* pmbi);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <stddef.h>
// The 32-bit layouts are the platform's; on a 64-bit host the pointer-sized members widen.
#define SHELL_LAYOUT_(size32, size64) (sizeof(void*) == 4 ? (size32) : (size64))
static_assert(sizeof(SOFTKEYNOTIFY) == SHELL_LAYOUT_(12, 24), "soft key layout");
static_assert(offsetof(SHNOTIFICATIONDATA, hicon) == SHELL_LAYOUT_(16, 16) &&
                  offsetof(SHNOTIFICATIONDATA, clsid) == SHELL_LAYOUT_(24, 28) &&
                  offsetof(SHNOTIFICATIONDATA, hwndSink) == SHELL_LAYOUT_(40, 48) &&
                  offsetof(SHNOTIFICATIONDATA, lParam) == SHELL_LAYOUT_(52, 72) &&
                  offsetof(SHNOTIFICATIONDATA, rgskn) == SHELL_LAYOUT_(56, 80) &&
                  offsetof(SHNOTIFICATIONDATA, pszTodayExec) == SHELL_LAYOUT_(84, 136) &&
                  sizeof(SHNOTIFICATIONDATA) == SHELL_LAYOUT_(88, 144),
              "notification data layout");
static_assert(sizeof(NMHDR) == SHELL_LAYOUT_(12, 24) && offsetof(NMSHN, lParam) == SHELL_LAYOUT_(12, 24) &&
                  offsetof(NMSHN, dwReturn) == SHELL_LAYOUT_(16, 32) && offsetof(NMSHN, pt) == SHELL_LAYOUT_(20, 40) &&
                  sizeof(NMSHN) == SHELL_LAYOUT_(28, 48),
              "notification record layout");
#undef SHELL_LAYOUT_
#endif
