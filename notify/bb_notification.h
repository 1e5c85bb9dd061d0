// BB_CNotification: one shell notification bubble, its record and its texts.
// BB_CNotificationCallBack: the way back from the shell, one hidden sink window for the
// whole process that hands each bubble's commands to the notice that owns the bubble.
//
// How to use it:
//  1) Derive a notice from BB_CNotificationCallBack; each constructed object takes the
//     next identifier of the process (from 580800) and keeps it for life.
//  2) At set-up, on the thread that will serve the service window's messages, call
//     CreateSink with the module instance and the service window. It routes this
//     object's identifier to it through the sink window (made on the first call).
//  3) Set the title and body (the setters copy), then Add. Add again under the same
//     identifier replaces the bubble; Remove takes away what Add showed.
//  4) Override OnSinkMessage (or the hooks) to act on the shell's commands; they run on
//     the sink's thread.
//  5) Before the library is unloaded, DestroySink on the sink's thread.
//  6) A notice shown from two threads at once (a worker's Show, a control code's plain
//     notice) changes its record only under LockRecord: the setters, Add, Update and
//     Remove take it themselves, and a Show holds it across its record changes and its
//     Add so the bubble is the one it composed. Never held across a wait, a Sleep or a
//     modal dialog.
#pragma once

#include <aygshell.h>
#include <windows.h>

#include "text.h"

class BB_CNotification {
 public:
  static constexpr DWORD kFirstID = 580800;
  static constexpr DWORD kDurationSec = 30;

  BB_CNotification();
  // Removes a bubble that is still shown, then releases the record's icon.
  virtual ~BB_CNotification();

  // Each keeps its own copy (NULL clears it) and points the record at it. A copy that
  // cannot be made raises CError(E_OUTOFMEMORY).
  virtual void SetTitle(LPCWSTR psz);
  virtual void SetHTML(LPCWSTR psz);
  virtual void SetTodaySoftKey(LPCWSTR psz);
  // The shell's results, unchanged. The texts the record points to need to live only
  // until Add returns: the shell copies them.
  virtual LRESULT Add();
  virtual LRESULT Update(DWORD dwMask);
  // 0 without a shell call when nothing is shown.
  virtual LRESULT Remove();

  DWORD GetID() const { return m_nd.dwID; }
  // The identifier of the bubble last added, 0 when nothing is shown.
  DWORD GetShownID() const { return m_dwIDShown; }
  const SHNOTIFICATIONDATA& GetRecord() const { return m_nd; }

  // The record's lock; it nests on one thread.
  void LockRecord() { EnterCriticalSection(&m_csRecord); }
  void UnlockRecord() { LeaveCriticalSection(&m_csRecord); }

  // The notification class of every bubble of this service.
  static const CLSID s_clsid;

 protected:
  // Icon uId of the module at 16 x 16 as the record's icon; the one before is released.
  void SetIcon(HINSTANCE hInstance, UINT uId);
  // Soft key iKey (0 left, 1 right). The title must stay valid until the next Add returns.
  void SetSoftKey(int iKey, LPCWSTR pszTitle, WPARAM wpCmd, DWORD grfFlags);

  SHNOTIFICATIONDATA m_nd;
  CText m_strTitle;
  CText m_strHTML;
  CText m_strTodaySK;
  CLSID m_clsidShown;
  DWORD m_dwIDShown;  // 0: nothing shown
  CRITICAL_SECTION m_csRecord;  // the record, the texts and the shown identity

 private:
  static DWORD s_dwNextID;  // advanced only by constructors, while the library loads

  BB_CNotification(const BB_CNotification&);
  BB_CNotification& operator=(const BB_CNotification&);
};

// Holds a notice's record lock for a scope, so that a text copy that raises CError
// cannot leave it held.
class CRecordLock {
 public:
  explicit CRecordLock(BB_CNotification* pNotice) : m_pNotice(pNotice) { m_pNotice->LockRecord(); }
  ~CRecordLock() { m_pNotice->UnlockRecord(); }

 private:
  BB_CNotification* const m_pNotice;

  CRecordLock(const CRecordLock&);
  CRecordLock& operator=(const CRecordLock&);
};

class BB_CNotificationCallBack : public BB_CNotification {
 public:
  BB_CNotificationCallBack();
  // Releases the process's routing table (once, whichever notice goes first).
  virtual ~BB_CNotificationCallBack();

  // Nonzero when the sink window exists and this object's identifier is routed to it.
  virtual BOOL CreateSink(HINSTANCE hInstance, HWND hWndOwner);
  // A message the routing gave to this object.
  virtual LRESULT OnSinkMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  // Hooks of the shell's notification codes and of command 10; each returns 0 here.
  virtual LRESULT OnCommandOk(HWND hWnd);
  virtual LRESULT OnShow(POINT pt);
  virtual LRESULT OnLinkSelect(LPCWSTR pszLink);
  virtual LRESULT OnDismiss(BOOL fTimeout);
  virtual LRESULT OnNavCommand(NMSHN* pnm);
  virtual LRESULT OnActivate(NMSHN* pnm);
  virtual LRESULT OnIconClicked(NMSHN* pnm);
  virtual LRESULT OnHotKey(LPCWSTR pszLink);  // the record's variable part, read as its first member
  // Always TRUE; the flag says whether the platform is a Smartphone.
  virtual BOOL IsSmartphone(BOOL* pbSmartphone);

  // On the sink's own thread, before the library can be unloaded: destroys the sink
  // window and unregisters its class, so no message can reach this library's code
  // after it is gone. Safe when there is none.
  static void DestroySink();
  static HWND GetSinkWnd() { return s_hWndSink; }

  static const WCHAR s_szClassName[];

 private:
  // Keys (notice identifiers) and values (the notices), parallel; searched from the start.
  struct ROUTING_TABLE {
    DWORD* pdwKeys;
    BB_CNotificationCallBack** ppValues;
    UINT cEntries;
    UINT cCapacity;
  };
  static BOOL Append(DWORD dwKey, BB_CNotificationCallBack* pValue);
  static BB_CNotificationCallBack* Find(DWORD dwKey);
  static LRESULT CALLBACK SinkWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

  static ROUTING_TABLE* s_pRoutes;
  static HWND s_hWndSink;
  static HINSTANCE s_hInstSink;  // the instance the class was registered for
};
