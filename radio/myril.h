// CMyRil: the service's one radio client, with the command objects the rest of the service
// issues through and what the service knows about the radio and the network registration.
//
// How to use it:
//  1) The library holds exactly one, constructed when it loads; it is not registered with
//     the layer until the service's start-up calls Initialize(kAllClasses).
//  2) Other parts use its members directly: the retry store sends through m_cmdSendMsg (the
//     registration-time pass only through m_cmdSendMsgRetry, so neither drops the other's
//     pending request) and reads m_bRegistered and m_bInService; the start-up issues
//     m_cmdGetEquipmentState; the time-sync control code m_cmdGetSystemTime.
//  3) The flags are single 32-bit values written on the layer's callback thread and read
//     elsewhere without a lock.
//  4) At process attach, before the start-up can register it, the library connects what
//     the event handlers reach: SetLinks(&service, &mipError, &signalFade). Until then
//     (and for any link left NULL) the settings read as 0, no phone status is set and no
//     notice is shown.
//  5) Before it registers, the start-up may connect the home-only notice
//     (SetHomeOnlyNotice); until something is connected the roaming-mode reply decides and
//     shows nothing.
//  6) The handlers start the registration-time pass (RetryPassThread) and the provisioning
//     run (ProvisionThread) on threads of their own, at most one of each: created
//     suspended, the handle kept in m_hRetryThread / m_hProvisionThread, and only then
//     resumed, since each run closes that handle and clears it when it ends (EndRun),
//     however it ended; a later event can then start another. A driver that starts one
//     itself must do the same. A run checks IsStopping() at each step, as the pass checks
//     m_bRegistered.
//  7) CopyNvItems (on the start-up's thread; it blocks up to 15 s) copies the ESN and
//     the authentication key into HKLM\Software\VYX\NV_Item and nowhere else.
// Destruction tells the runs to stop and deinitialises first, which waits until no callback
// runs, so that no notification or result is handled on a command object already
// destroyed; it then wakes a run waiting for a result and waits for each run (bounded), so
// that none is left in the library's code; the command objects go last.
#pragma once

#include <windows.h>

#include "hal_ril_vyx.h"
#include "hal_rilcmd.h"
#include "myrilcmd.h"

class CMyService;
class CNtyMsg_MIP_Error;
class CNtyMsg_Signal_Fade;

class CMyRil : public HAL_CRIL_VYX {
 public:
  CMyRil();
  virtual ~CMyRil();

  void SetHomeOnlyNotice(CRil_GetRoamingMode::PFN_HOMEONLY pfnShow, LPVOID pvContext);
  // What the handlers read settings from and report through; set once, before Initialize.
  void SetLinks(CMyService* pService, CNtyMsg_MIP_Error* pMipError, CNtyMsg_Signal_Fade* pSignalFade);

  // Refused (E_FAIL) from Stop until Restart.
  virtual HRESULT Initialize(DWORD dwNotificationClasses);
  // The service is stopping: what destruction does, without it, so that no callback and
  // no run is left when the library may be unloaded. Registration is refused from here on.
  void Stop();
  // A later start of the service may register again.
  void Restart();

  // Registration status: 1 unregistered, 2 home, 5 roaming.
  virtual void OnRegStatusChanged(DWORD dwStatus, DWORD cbData);
  virtual void OnEquipmentStateChanged(const void* lpData, DWORD cbData);
  virtual void OnRadioPresenceChanged(DWORD dwPresence, DWORD cbData);
  virtual void On07D2(DWORD dwValue, DWORD cbData);  // phone status 2
  virtual void On07D9(DWORD dwValue, DWORD cbData);  // phone status 3 for 1, else 0
  virtual void OnMipError(const void* lpData, DWORD cbData);
  virtual void OnSignalFade(const void* lpData, DWORD cbData);

  // Drops each stored message told or waiting for digital service (retry count 1) that is
  // more than a day old, and sends again the younger ones waiting for digital service
  // when it is there; ends early when registration is lost.
  virtual void RunRetryPass();
  // Asks the roaming mode when ShowHomeOnly is set, then runs Kestrane.dll's
  // kestrane_Radio_All when the library and the export are there.
  virtual void RunProvisioning();
  // The ESN (from Kestrane.dll) and the authentication key (from the radio) into the
  // registry; each is written only when it was obtained, and nothing once Stop has begun.
  virtual void CopyNvItems();

  static DWORD WINAPI RetryPassThread(LPVOID pvRil);
  static DWORD WINAPI ProvisionThread(LPVOID pvRil);

  // A status 1 counts only once the radio has been on for more than this many days
  // (about 10 s); exactly this much does not.
  static constexpr double kRadioSettleDays = 0.000116;
  static BOOL IsRadioSettled(double dDaysSinceRadioOn) { return dDaysSinceRadioOn > kRadioSettleDays; }

  // The service is stopping or the library is being unloaded: a run ends at its next step.
  BOOL IsStopping() const { return m_bStopping; }
  // A run's last step, with its handle member (&m_hRetryThread or &m_hProvisionThread):
  // clears it and closes the handle, unless the unload has begun, which then waits on the
  // handle and closes it.
  void EndRun(HANDLE* phRun);

  static constexpr DWORD kRunStopWaitMs = 10000;  // what the unload waits at most for each run

  HAL_CRIL_SendMsg m_cmdSendMsg;                  // the retry store's sends
  HAL_CRIL_SendMsg m_cmdSendMsgRetry;             // the registration-time pass's sends only
  CRil_GetSystemTime m_cmdGetSystemTime;          // network time, which sets the clock
  CRil_GetEquipmentState m_cmdGetEquipmentState;  // asked once at start-up
  BOOL m_bRadioOn;                                // the radio last reported full functionality
  double m_dRadioOnTime;                          // OLE date of that report; of construction until then
  BOOL m_bRegistered;                             // registered at home or roaming
  HANDLE m_hRetryThread;                          // the running registration-time pass, or NULL
  HANDLE m_hProvisionThread;                      // the running provisioning run, or NULL
  BOOL m_bInService;                              // set at home or roaming; radio off or absent clears it
  CRIL_GetAKey m_cmdGetAKey;                      // the authentication key
  DWORD m_dwLastRetryTick;                        // tick count at the last start of the pass, ms
  DWORD m_dwLastRegStatus;                        // the last registration status seen
  CRil_GetRoamingMode m_cmdGetRoamingMode;        // may raise the home-only notice

 protected:
  void StartRetryPass();
  void StartProvisioning();
  BOOL IsSyncSystemTimeOn();

  CMyService* m_pService;
  CNtyMsg_MIP_Error* m_pMipError;
  CNtyMsg_Signal_Fade* m_pSignalFade;

 private:
  void StopRun(HANDLE* phRun);

  BOOL m_bStopping;           // set at a stop or the unload, under m_csRuns
  CRITICAL_SECTION m_csRuns;  // hands a run's handle either to the run's end or to the unload;
                              // and keeps the identity copy's writes from a stop's beginning

  CMyRil(const CMyRil&);
  CMyRil& operator=(const CMyRil&);
};
