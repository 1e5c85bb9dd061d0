// HAL_CRIL: the service's client of the Radio Interface Layer. It registers, receives
// every notification and every command result on the layer's callback thread, and turns
// each notification into a call of a virtual handler chosen by its class and number.
//
// How to use it:
//  1) Derive a class and override the handlers it needs; every handler does nothing here.
//  2) Initialize(classes) registers; the handle, this object and an empty pending-command
//     table become the process-wide registration that the command objects (HAL_CRILCmd)
//     issue through. The last Initialize that obtains a handle wins.
//  3) Handlers run on the layer's callback thread: they must never wait for a command's
//     result (it can only arrive on that same thread), so they issue with time-out 0.
//  4) Deinitialize (or the destructor) unregisters and clears the process-wide state.
// A value handler gets the first 32-bit value of the data and the size, and is called only
// when at least 4 bytes came; a data handler gets the data as it came, null included.
// Radio objects are made and destroyed on one thread at a time (library load and unload).
#pragma once

#include <ril.h>
#include <windows.h>

class HAL_CRILCmd;

class HAL_CRIL {
 public:
  static constexpr DWORD kRilIndex = 1;
  static constexpr DWORD kAllClasses = 0x80FF0000;  // the first eight and device-specific
  static constexpr DWORD kMaxPending = 64;          // commands awaiting a result at once

  HAL_CRIL();
  virtual ~HAL_CRIL();

  // The layer's HRESULT, unchanged, whether or not a handle came back.
  virtual HRESULT Initialize(DWORD dwNotificationClasses);
  // The layer's HRESULT when registered, else 0; the process-wide state is cleared either way.
  virtual HRESULT Deinitialize();
  virtual HRIL GetHandle();
  virtual bool IsRadioPresent();
  // Sees every command result before its command does.
  virtual void OnCommandResult(DWORD dwCode, HRESULT hrCmdID, const void* lpData, DWORD cbData);
  // The class dispatch.
  virtual void OnNotify(DWORD dwCode, const void* lpData, DWORD cbData);

  // ---- call control, 0x00010001 to 0x0001000C
  virtual void OnCallCtrl(DWORD dwCode, const void* lpData, DWORD cbData);
  virtual void OnRing(const void* lpData, DWORD cbData);
  virtual void OnConnect(const void* lpData, DWORD cbData);
  virtual void OnDisconnect(DWORD dwInitiator, DWORD cbData);
  virtual void OnDataSvcNegotiated(const void* lpData, DWORD cbData);
  virtual void OnCallStateChanged();
  virtual void OnEmergencyModeEntered(const void* lpData, DWORD cbData);
  virtual void OnEmergencyModeExited(const void* lpData, DWORD cbData);
  virtual void OnEmergencyHangup(const void* lpData, DWORD cbData);
  virtual void OnHscsdParamsNegotiated(const void* lpData, DWORD cbData);
  virtual void OnDial(const void* lpData, DWORD cbData);
  virtual void OnCallProgressInfo(const void* lpData, DWORD cbData);
  virtual void OnCurrentLineChanged(DWORD dwLine, DWORD cbData);

  // ---- messages, 0x00020001 to 0x00020009
  virtual void OnMessage(DWORD dwCode, const void* lpData, DWORD cbData);
  virtual void OnNewMessage(const void* lpData, DWORD cbData);
  virtual void OnBcMessage(const void* lpData, DWORD cbData);
  virtual void OnStatusMessage(const void* lpData, DWORD cbData);
  virtual void OnMsgStored(const void* lpData, DWORD cbData);
  virtual void OnMsgDeleted(const void* lpData, DWORD cbData);
  virtual void OnMsgStorageChanged(const void* lpData, DWORD cbData);
  virtual void OnMessageInSim(const void* lpData, DWORD cbData);
  virtual void OnBcMessageInSim(const void* lpData, DWORD cbData);
  virtual void OnStatusMessageInSim(const void* lpData, DWORD cbData);

  // ---- network, 0x00040001 to 0x00040004
  virtual void OnNetwork(DWORD dwCode, const void* lpData, DWORD cbData);
  virtual void OnRegStatusChanged(DWORD dwStatus, DWORD cbData);
  virtual void OnCallMeter(DWORD dwMeter, DWORD cbData);
  virtual void OnCallMeterMaxReached(const void* lpData, DWORD cbData);
  virtual void OnGprsRegStatusChanged(DWORD dwStatus, DWORD cbData);

  // ---- supplementary services, 0x00080001 to 0x00080004
  virtual void OnSupService(DWORD dwCode, const void* lpData, DWORD cbData);
  virtual void OnCallerId(const void* lpData, DWORD cbData);
  virtual void OnDialedId(const void* lpData, DWORD cbData);
  virtual void OnCallWaiting(const void* lpData, DWORD cbData);
  virtual void OnSupServiceData(const void* lpData, DWORD cbData);

  // ---- phone book, 0x00100001 to 0x00100003
  virtual void OnPhonebook(DWORD dwCode, const void* lpData, DWORD cbData);
  virtual void OnPhonebookEntryStored(const void* lpData, DWORD cbData);
  virtual void OnPhonebookEntryDeleted(const void* lpData, DWORD cbData);
  virtual void OnPhonebookStorageChanged(DWORD dwStorage, DWORD cbData);

  // ---- SIM toolkit, 0x00200001 to 0x00200004
  virtual void OnSimToolkit(DWORD dwCode, const void* lpData, DWORD cbData);
  virtual void OnSimToolkitCmd(const void* lpData, DWORD cbData);
  virtual void OnSimToolkitCallSetup(DWORD dwRedialTimeout, DWORD cbData);
  virtual void OnSimToolkitEvent(const void* lpData, DWORD cbData);
  virtual void OnSimToolkitSessionEnd(const void* lpData, DWORD cbData);

  // ---- miscellaneous, 0x00400001 to 0x00400005
  virtual void OnMisc(DWORD dwCode, const void* lpData, DWORD cbData);
  virtual void OnSimNotAccessible(const void* lpData, DWORD cbData);
  virtual void OnDtmfSignal(signed char chSignal, DWORD cbData);
  virtual void OnGprsClassNetworkChanged(DWORD dwClass, DWORD cbData);
  virtual void OnGprsClassRadioChanged(DWORD dwClass, DWORD cbData);
  virtual void OnSignalQuality(const void* lpData, DWORD cbData);

  // ---- radio state, 0x00800001 and 0x00800002
  virtual void OnRadioState(DWORD dwCode, const void* lpData, DWORD cbData);
  virtual void OnEquipmentStateChanged(const void* lpData, DWORD cbData);
  virtual void OnRadioPresenceChanged(DWORD dwPresence, DWORD cbData);

  // ---- device-specific, 0x8000xxxx: nothing here (HAL_CRIL_VYX decodes them)
  virtual void OnDevSpecific(DWORD dwCode, const void* lpData, DWORD cbData);

  // ---- the process-wide registration, shared with the command objects
  // The lock serialises every table operation; a command holds it across its layer call
  // and its registration so that a result cannot be looked up before it is registered.
  // It is never held while a command's OnResult runs, nor across RIL_Deinitialize.
  static void LockShared();
  static void UnlockShared();
  static HRIL GetSharedHandle();
  static HAL_CRIL* GetSharedClient();
  // The table operations; each takes the lock itself (it may be held already).
  static BOOL HasPendingTable();
  static BOOL AddPending(HRESULT hrCmdID, HAL_CRILCmd* pCmd);  // FALSE: no table, or full
  // Removes entries holding pCmd, at most dwMax; returns how many went.
  static DWORD RemovePending(const HAL_CRILCmd* pCmd, DWORD dwMax);
  // Removes the entries of one request of pCmd only; returns how many went.
  static DWORD RemovePendingRequest(HRESULT hrCmdID, const HAL_CRILCmd* pCmd);
  // Both: the entries of pCmd (of request hrCmdID only, with bOneRequest), at most dwMax.
  static DWORD RemoveEntries(const HAL_CRILCmd* pCmd, BOOL bOneRequest, HRESULT hrCmdID, DWORD dwMax);
  static DWORD GetPendingCount();
  // The first entry's command for the id, or NULL.
  static HAL_CRILCmd* FindPending(HRESULT hrCmdID);
  // Every radio object holds the shared state alive while it exists (the lock included).
  static void AttachShared();
  static void DetachShared();

  // The callbacks registered with the layer; dwParam is the client.
  static void CALLBACK ResultCallback(DWORD dwCode, HRESULT hrCmdID, const void* lpData, DWORD cbData,
                                      DWORD_PTR dwParam);
  static void CALLBACK NotifyCallback(DWORD dwCode, const void* lpData, DWORD cbData, DWORD_PTR dwParam);

  struct HANDLER;  // one entry of a class's dispatch table

 protected:
  HRIL m_hRil;

 private:
  void Dispatch(const HANDLER* rgHandlers, DWORD cHandlers, DWORD dwCode, const void* lpData, DWORD cbData);

  HAL_CRIL(const HAL_CRIL&);
  HAL_CRIL& operator=(const HAL_CRIL&);
};

// The 32-bit value at a notification's or a reply's dwIndex-th word, read byte by byte
// since the layer promises no alignment. The caller has checked that the bytes are there.
inline DWORD RilValue(const void* lpData, DWORD dwIndex = 0) {
  const BYTE* pb = static_cast<const BYTE*>(lpData) + dwIndex * sizeof(DWORD);
  return static_cast<DWORD>(pb[0]) | static_cast<DWORD>(pb[1]) << 8 | static_cast<DWORD>(pb[2]) << 16 |
         static_cast<DWORD>(pb[3]) << 24;
}
