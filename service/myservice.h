// CMyService: the phone-extension service, the one object behind the AP1 entry points.
//
// How to use it:
//  1) The library holds exactly one, constructed when it loads.
//  2) Open hands each client one of eight contexts (its address is the handle), Close
//     gives it back; a control code finds its client's context by that handle.
//  3) ReadSettings, once at start-up, takes the eight feature settings from the
//     service's key; the rest of the service reads them through the getters.
//  4) SetStatus reports a new phone status: each client that registered a window and
//     a message gets (message, 1, status) posted. GetStatus reads the three values.
//  5) At process attach, before Init, the library connects the components the start-up
//     and the control codes reach (SetLinks); any left NULL is skipped by both.
//  6) Deinit stops everything the service runs: the radio client's registration and runs,
//     the workers (woken from their events and from a user's answer they wait for), then
//     the initialisation thread's waits and its loop, and the window. A later Init starts
//     afresh; the two named events stay until destruction.
#pragma once

#include <windows.h>

#include "hal_servicewnd.h"
#include "settings.h"

// The service's control codes (device type 0x8012, method buffered), as clients send them.
#define IOCTL_SVC_GET_STATUS1 0x80126004  // read: the phone status
#define IOCTL_SVC_GET_STATUS2 0x80126008  // read: the second status value
#define IOCTL_SVC_GET_STATUS3 0x8012600C  // read: the third status value
#define IOCTL_SVC_SMS_STORE 0x80122194    // an SmsRetryRecord: a failure or success report
#define IOCTL_SVC_SMS_RESEND 0x80122198   // a 32-bit message identifier
#define IOCTL_SVC_SYNC_TIME 0x801221B8    // no buffers
#define IOCTL_SVC_SET_NOTIFY_WINDOW 0x8012A000  // window handle, then message number (32-bit each)

class CMyRil;
class CSmsRetry;
class CNtyMsg_SMS_UserOption;
class CNtyMsg_SMS_UnableSend;
class CNtyMsg_MIP_Error;
class CNtyMsg_Signal_Fade;
class CNtyMsg_Home_Only;

// One client's context; zero while free.
struct OPEN_CONTEXT {
  DWORD dwInUse;
  HWND hWndClient;  // registered by the client's control code; NULL when none
  UINT uMsgClient;  // posted to hWndClient; 0 when none
};

class CMyService : public HAL_CServiceWnd {
 public:
  static constexpr int kContexts = 8;
  static constexpr DWORD kInitDelayMs = 5000;
  static constexpr int kStatusValues = 3;  // the phone status, then two that stay 0
  static constexpr int kSettings = TALVORIN_SETTINGS(TALVORIN_COUNT_ROW) 0;
  static constexpr int kReadyChecks = 200;  // of the system services, before the framework's own
  static constexpr DWORD kReadyCheckIntervalMs = 3000;
  static constexpr DWORD kRadioClasses = 0x80FF0000;
  static constexpr DWORD kSyncTimeWaitMs = 15000;
  // Longer than a resend's wait for the radio, so that a worker in one (not woken by the
  // radio client's stop) still ends on its own before it is terminated.
  static constexpr DWORD kWorkerStopWaitMs = 20000;

  CMyService();
  ~CMyService();

  void SetLinks(CMyRil* pRil, CSmsRetry* pRetry, CNtyMsg_SMS_UserOption* pUserOption,
                CNtyMsg_SMS_UnableSend* pUnableSend, CNtyMsg_MIP_Error* pMipError, CNtyMsg_Signal_Fade* pSignalFade,
                CNtyMsg_Home_Only* pHomeOnly);

  // Ends the radio client, the workers and the initialisation thread, then the window.
  virtual BOOL Deinit(DWORD dwData);
  virtual DWORD_PTR Open(DWORD_PTR dwData, DWORD dwAccess, DWORD dwShareMode);
  virtual BOOL Close(DWORD_PTR dwHandle);
  // The base answers what it knows first; the service's own codes need a handle a client
  // holds. A buffer too short gives FALSE with ERROR_INVALID_PARAMETER; a code it does not
  // know gives FALSE with the last error left alone. pdwActualOut is never written.
  virtual BOOL IOControl(DWORD_PTR dwHandle, DWORD dwCode, PBYTE pBufIn, DWORD dwLenIn, PBYTE pBufOut, DWORD dwLenOut,
                         PDWORD pdwActualOut);
  // The notices' sink window, which the service window owns, goes first on the same
  // thread, and its class with it: the library may be unloaded after the stop.
  virtual BOOL Destroy();
  // The whole start-up, then the message loop. It ends early, leaving the rest undone,
  // when no window is made or the radio refuses the registration (the window then stays
  // until the stop), and between any two steps once the service stops: what the steps
  // made is then undone and nothing more is made or written.
  virtual DWORD v_InitThread();

  // The module's resources (strings, icons, dialogs, menus) are loaded through it.
  virtual HINSTANCE GetInstance();
  // A change of the phone status is posted to every registered client; the same value
  // again is not.
  virtual void SetStatus(DWORD dwStatus);
  // Posts (client message, wParam, lParam) to each context in use with a window and a
  // message, in context order. A post that fails (the window is gone) is ignored.
  virtual void NotifyClients(WPARAM wParam, LPARAM lParam);
  // Until the stop: each signal of the send-fail event runs the send-failure pass, then
  // signals the unable-send event. The first signal is taken once the notices are set up.
  virtual void v_SendFailThread();
  // Until the stop: each signal of the unable-send event runs the unable-send pass; the
  // first, too, once the notices are set up.
  virtual void v_UnableSendThread();

  // Each setting is taken only as a REG_DWORD of four bytes; otherwise, or without the
  // key, it keeps its value (0 from construction).
  void ReadSettings();

  // Index 1, 2 or 3, as the status control codes and the posts number them; 0 otherwise.
  DWORD GetStatus(int iIndex) const;

  DWORD GetHiddenMIPError() const { return m_dwHiddenMIPError; }
  DWORD GetShowSignalFade() const { return m_dwShowSignalFade; }
  DWORD GetShowHomeOnly() const { return m_dwShowHomeOnly; }
  DWORD GetSMSRetryInterval() const { return m_dwSMSRetryInterval; }  // ms
  DWORD GetSMSRetryType() const { return m_dwSMSRetryType; }
  DWORD GetAutoDisableMIPError() const { return m_dwAutoDisableMIPError; }
  DWORD GetAutoDisableSignalFade() const { return m_dwAutoDisableSignalFade; }
  DWORD GetEnableWriteNVReg() const { return m_dwEnableWriteNVReg; }

 protected:
  // The context the handle names when a client holds it, else NULL. Call with m_csContexts held.
  OPEN_CONTEXT* FindContext(DWORD_PTR dwHandle);

  OPEN_CONTEXT m_rgContexts[kContexts];
  CRITICAL_SECTION m_csContexts;  // claiming, clearing and walking contexts

  // The settings, in the order of TALVORIN_SETTINGS (settings.h): the constructor takes
  // their defaults from it.
  DWORD m_dwHiddenMIPError;
  DWORD m_dwShowSignalFade;
  DWORD m_dwShowHomeOnly;
  DWORD m_dwSMSRetryInterval;
  DWORD m_dwSMSRetryType;
  DWORD m_dwAutoDisableMIPError;
  DWORD m_dwAutoDisableSignalFade;
  DWORD m_dwEnableWriteNVReg;

  // Single words, written whole without a lock; only the first changes.
  DWORD m_rgdwStatus[kStatusValues];

  HANDLE m_hSendFailThread;
  HANDLE m_hSendFailEvent;  // "SMSRetry_Send_Fail_Event"
  HANDLE m_hUnableSendThread;
  HANDLE m_hUnableSendEvent;  // "SMSRetry_Unable_Send_Event"
  DWORD m_dwResendMsgId;      // the message a resend control code is sending; 0 when none
  HANDLE m_hNoticesReady;     // manual reset, unnamed: set once a start has set up the notices
  CRITICAL_SECTION m_csWorkers;  // the start-up making the workers, the stop taking them to end

  CMyRil* m_pRil;
  CSmsRetry* m_pRetry;
  CNtyMsg_SMS_UserOption* m_pUserOption;
  CNtyMsg_SMS_UnableSend* m_pUnableSend;
  CNtyMsg_MIP_Error* m_pMipError;
  CNtyMsg_Signal_Fade* m_pSignalFade;
  CNtyMsg_Home_Only* m_pHomeOnly;

 private:
  struct SETTING {
    LPCWSTR pszName;
    DWORD CMyService::*pdwMember;
  };
  static const SETTING s_rgSettings[kSettings];

  typedef void (CMyService::*PFN_STEP)();
  static const PFN_STEP s_rgStartSteps[];

  // The steps of the start-up after the radio registration (ReadSettings is the first).
  void CopyIdentity();
  void OpenStore();
  void SetupHomeOnly();
  void AskEquipment();
  void CreateEvents();
  void StartWorkers();
  void SetupUserOption();
  void SetupUnableSend();
  void SetupMipError();
  void SetupSignalFade();
  void OpenNoticesGate();

  static DWORD WINAPI SendFailThreadProc(LPVOID pvService);
  static DWORD WINAPI UnableSendThreadProc(LPVOID pvService);
  // The services readiness checks and "All_Awake"; FALSE when the service stopped meanwhile.
  BOOL WaitForSystem();
  // Takes both workers under m_csWorkers, then ends each (EndWorker).
  void EndWorkers();
  // Waits for the worker (bounded), terminates it only past the bound, and forgets it.
  void EndWorker(HANDLE* phThread);
  // A worker's first wait: until the notices are set up; FALSE at the stop.
  BOOL WaitForNotices();
  // Wakes when the worker should run its pass again; FALSE at the stop.
  BOOL WaitForWork(HANDLE hEvent);
  BOOL StoreReport(const BYTE* pbRecord);
  BOOL SetNotifyWindow(DWORD_PTR dwHandle, const BYTE* pbIn);
};
