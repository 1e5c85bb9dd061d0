// HAL_CRILCmd: one kind of asynchronous request to the Radio Interface Layer, as a
// long-lived object reused for every request of its kind; and the framework's kinds.
//
// How to use it:
//  1) Construct it (it makes its own auto-reset event). The radio client (HAL_CRIL) must be
//     registered before anything is issued: the layer handle is always the process-wide one.
//  2) Execute(..., time-out): 0 when there is no registered client or no radio; with a
//     non-zero time-out, the result code (1 = success) or 0 when none came in time; with
//     time-out 0 (always, on the layer's callback thread), the command id or the layer's
//     negative HRESULT at once.
//  3) The result arrives on the callback thread at OnResult: the code is kept (GetResult),
//     code 1 goes to OnOK, which keeps a copy of the reply data, 2 to 7 to their handlers;
//     the event is signalled whatever the code.
// One object serves one request at a time: issuing again drops the pending one's entry, so
// its result is then ignored. Execute clears the event before calling the layer, so that a
// Wait answers only for this request (an earlier result signalled while nobody waited
// would otherwise be reported at once as this one's).
// A result is tied to the request it answers by its command id: one already being handled
// when the object is issued again (the clock setting sleeps a second on the callback
// thread) neither answers the new request's Execute nor removes the new request's entry.
// Ids start again at each registration, so each issue forgets which request the kept
// result answered.
#pragma once

#include <ril.h>
#include <windows.h>

class HAL_CRILCmd {
 public:
  static constexpr DWORD kMaxPrepareRemovals = 100;

  HAL_CRILCmd();
  virtual ~HAL_CRILCmd();

  // False when there is no process-wide client or it sees no radio; otherwise drops this
  // command's entries from the pending-command table.
  virtual bool Prepare();
  // The result code when the event is signalled within the time-out, else 0.
  virtual DWORD Wait(DWORD dwTimeout);
  virtual DWORD GetResult();
  // Adds (m_hrCmdID, this) when there is a table and the id is not an error.
  virtual bool Register();
  // Drops every entry holding this command, or while a result is being handled only that
  // request's; true when there was a table.
  virtual bool Unregister();
  // From the result callback, on the layer's thread: the result of request hrCmdID goes to
  // OnResult, and what that does to the table and to a waiting Execute concerns only it.
  void Answer(HRESULT hrCmdID, DWORD dwCode, const void* lpData, DWORD cbData);
  // The result being handled; reached through Answer.
  virtual void OnResult(DWORD dwCode, const void* lpData, DWORD cbData);
  // Result 1: unregisters and replaces the kept copy by one of this reply's data.
  virtual void OnOK(const void* lpData, DWORD cbData);
  virtual void OnNoCarrier(const void* lpData, DWORD cbData);
  virtual void OnError(const void* lpData, DWORD cbData);
  virtual void OnNoDialTone(const void* lpData, DWORD cbData);
  virtual void OnBusy(const void* lpData, DWORD cbData);
  virtual void OnNoAnswer(const void* lpData, DWORD cbData);
  virtual void OnCallAborted(const void* lpData, DWORD cbData);

  // Wakes an Execute waiting on this object once the client has deinitialised: no result
  // can come any more, so it returns 0 at once instead of at its time-out.
  void Abandon();

  HRESULT GetCmdID() const { return m_hrCmdID; }
  HANDLE GetEvent() const { return m_hEvent; }

  static constexpr HRESULT kNoRequest = -1;  // never a command id, which is zero or positive

 protected:
  // The layer call of one kind: the handle and the arguments its Execute packed.
  typedef HRESULT (*PFN_LAYERCALL)(HRIL hRil, const void* pvArgs);

  // The issuing steps that every Execute shares.
  HRESULT ExecuteCall(PFN_LAYERCALL pfnCall, const void* pvArgs, DWORD dwTimeout);

  HRESULT m_hrCmdID;
  BYTE* m_pData;  // LocalAlloc'd copy of the last successful reply's data, or NULL
  DWORD m_cbData;
  DWORD m_dwResult;
  HANDLE m_hEvent;
  HRESULT m_hrResultID;   // the request m_dwResult answers; written with it under the table's lock
  HRESULT m_hrAnswering;  // the request whose result is being handled (callback thread), or kNoRequest

 private:
  // Waits for the result of request hrCmdID, passing over signals of earlier requests' results.
  DWORD WaitForRequest(HRESULT hrCmdID, DWORD dwTimeout);

  HAL_CRILCmd(const HAL_CRILCmd&);
  HAL_CRILCmd& operator=(const HAL_CRILCmd&);
};

// Sends a text message: RIL_SendMsg (handle, message, options).
// Senders on several threads use ExecuteInTurn: each waits until the one before it has
// had its answer or its time-out, since a second Execute would drop the first's request.
class HAL_CRIL_SendMsg : public HAL_CRILCmd {
 public:
  HAL_CRIL_SendMsg();
  virtual ~HAL_CRIL_SendMsg();

  virtual HRESULT Execute(const RILMESSAGE* pMessage, DWORD dwOptions, DWORD dwTimeout);
  // Execute, one sender at a time; the turn is held for the radio's answer only.
  HRESULT ExecuteInTurn(const RILMESSAGE* pMessage, DWORD dwOptions, DWORD dwTimeout);

 private:
  CRITICAL_SECTION m_csTurn;
};

// A device-specific request: RIL_DevSpecific (handle, parameter record, its size).
class HAL_CRIL_DevSpecific : public HAL_CRILCmd {
 public:
  virtual HRESULT Execute(const BYTE* pParams, DWORD cbParams, DWORD dwTimeout);
};

// The equipment state: RIL_GetEquipmentState (handle). A successful reply that left a
// copy goes on to OnState, which does nothing here.
class HAL_CRIL_GetEquipmentState : public HAL_CRILCmd {
 public:
  virtual void OnOK(const void* lpData, DWORD cbData);
  virtual HRESULT Execute(DWORD dwTimeout);
  virtual void OnState(const void* pData);
  virtual const BYTE* GetData();
};

// The 8-byte parameter record of a device-specific request.
struct RIL_DEVSPECIFIC_PARAMS {
  DWORD dwRequest;
  DWORD dwArgument;
};
static_assert(sizeof(RIL_DEVSPECIFIC_PARAMS) == 8, "the device-specific parameter record is 8 bytes");
