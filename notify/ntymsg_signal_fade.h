// CNtyMsg_Signal_Fade: "Signal faded", the notice of a call lost because the signal faded.
//
// How to use it:
//  1) The library holds one, constructed with the service it serves.
//  2) The service's start-up calls Setup once on its initialisation thread (when the
//     setting ShowSignalFade is nonzero), after the service window exists.
//  3) The radio event logic calls Show(dwReason). A text configured for the reason under
//     Services\Talvorin\SignalFadeAlert replaces the built-in one ("Call is lost." for 1,
//     "Call was lost." for 2); any other reason without a configured text shows nothing.
//     A bubble with one "Dismiss" key on a Pocket PC; on a Smartphone the question sound
//     and a modal dialog, which closes itself on losing the foreground when
//     AutoDisableSignalFade is nonzero.
// Its members are CNetStatusNotice's; the service pointer comes before them.
#pragma once

#include <windows.h>

#include "bb_notification.h"
#include "myservice.h"
#include "netnotice.h"
#include "noticedialog.h"

class CNtyMsg_Signal_Fade : public CNetStatusNotice {
 public:
  static constexpr WORD kCommandDismiss = 1007;

  explicit CNtyMsg_Signal_Fade(CMyService* pService);

  void Setup();

  virtual void Show(DWORD dwReason);
  virtual INT_PTR DialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

 private:
  // It reaches the dialog members from the dialog's own messages.
  friend INT_PTR CALLBACK NoticeDialogStaticProc<CNtyMsg_Signal_Fade>(HWND hDlg, UINT uMsg, WPARAM wParam,
                                                                      LPARAM lParam);

  struct REASON {
    DWORD dwReason;
    UINT uIdText;
  };
  static const REASON s_rgReasons[2];

  CNtyMsg_Signal_Fade(const CNtyMsg_Signal_Fade&);
  CNtyMsg_Signal_Fade& operator=(const CNtyMsg_Signal_Fade&);
};
