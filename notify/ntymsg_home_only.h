// CNtyMsg_Home_Only: "Network status", the notice that the phone is held to its home
// network ("Home only.").
//
// How to use it:
//  1) The library holds one, constructed with the service it serves.
//  2) The service's start-up calls Setup once on its initialisation thread (when the
//     setting ShowHomeOnly is nonzero), after the service window exists.
//  3) The radio client's roaming-mode reply raises it through ShowFromRadio, which the
//     library connects to the client before the client can deliver a reply
//     (CMyRil::SetHomeOnlyNotice(ShowFromRadio, &notice)).
//  4) Show puts up a bubble with one "Dismiss" key on a Pocket PC; on a Smartphone the
//     question sound and a modal dialog, after which the window that was in front gets
//     the foreground back.
// Its members are CNetStatusNotice's; the service pointer comes before them.
#pragma once

#include <windows.h>

#include "bb_notification.h"
#include "myservice.h"
#include "netnotice.h"
#include "noticedialog.h"

class CNtyMsg_Home_Only : public CNetStatusNotice {
 public:
  static constexpr WORD kCommandDismiss = 1008;

  explicit CNtyMsg_Home_Only(CMyService* pService);

  void Setup();

  virtual void Show();
  virtual INT_PTR DialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

  // On the radio's callback thread: Show, when the service's ShowHomeOnly setting is
  // nonzero and Setup has run (pvNotice is the notice).
  static void ShowFromRadio(LPVOID pvNotice);

 private:
  // It reaches the dialog members from the dialog's own messages.
  friend INT_PTR CALLBACK NoticeDialogStaticProc<CNtyMsg_Home_Only>(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

  CNtyMsg_Home_Only(const CNtyMsg_Home_Only&);
  CNtyMsg_Home_Only& operator=(const CNtyMsg_Home_Only&);
};
