// HAL_CServiceWnd: a service with a hidden top-level window on its initialisation
// thread and the message loop that keeps that thread serving it. Other components
// make it the owner of their own windows (the notification sink, the dialogs).
//
// How to use it:
//  1) Derive a class and construct the base with the service's name: the window class
//     is "HAL_CServiceWnd::<name>", the window's title is <name>.
//  2) v_InitThread waits as HAL_CServiceEx does, then Create, then MsgLoop, then
//     Destroy. A class that replaces it keeps those steps in that order (its own
//     between them) and returns when the base's waits answer 0.
//  3) Every message of the window reaches v_WndProc, which logs it and gives it to
//     default processing; override it to handle messages.
//  4) Deinit ends the loop from the host's thread: it cuts the thread's waits short,
//     posts WM_QUIT to the loop's thread and waits for the thread to return. The window
//     is destroyed by that thread, as only the thread that made a window may destroy it.
//
// MsgLoop reads every message of its thread, not only those of the window and its
// children: windows that the service window owns (the sink is one) are neither, and
// their messages would otherwise never be served.
#pragma once

#include <windows.h>

#include "hal_serviceex.h"
#include "text.h"

class HAL_CServiceWnd : public HAL_CServiceEx {
 public:
  static constexpr int kWndExtraBytes = 4;

  explicit HAL_CServiceWnd(LPCWSTR pszName);
  // Ends the loop's thread if it still runs, then destroys the window and the class.
  virtual ~HAL_CServiceWnd();

  // Destroys the window (on its own thread, by ending the loop), then logs.
  virtual BOOL Deinit(DWORD dwData);
  virtual DWORD v_InitThread();

  // Non-NULL names replace the stored ones, even when no window is then made. The window
  // handle, the one already there, or NULL.
  virtual HWND Create(LPCWSTR pszClassName, LPCWSTR pszAppName);
  // The result of the last platform call made (DestroyWindow, UnregisterClassW), or 0
  // when there was nothing to destroy. Clears the handle and the atom whatever happens.
  virtual BOOL Destroy();
  virtual HWND GetWnd();
  virtual LRESULT v_WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  // Serves the calling thread's messages until WM_QUIT (or a failed retrieval); the
  // quit message's wParam. Returns at once when the service is already stopping.
  virtual WPARAM MsgLoop();

  LPCWSTR GetClassName() const { return m_strClassName; }
  LPCWSTR GetAppName() const { return m_strAppName; }

 protected:
  // Ends the loop and its thread (see Deinit); nothing when none runs. Destructors of
  // derived classes call it first, while their members still stand.
  void EndLoop();

  CText m_strClassName;
  CText m_strAppName;
  HWND m_hWnd;
  WORD m_wATOM;
  DWORD m_dwLoopThreadId;  // the thread inside MsgLoop; 0 when none

 private:
  static LRESULT CALLBACK WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

  HAL_CServiceWnd(const HAL_CServiceWnd&);
  HAL_CServiceWnd& operator=(const HAL_CServiceWnd&);
};
