#include "hal_rilcmd.h"

#include <string.h>

#include "hal_ril.h"

namespace {

// The handlers of result codes 1 to 7, in code order.
void (HAL_CRILCmd::*const kResultHandlers[])(const void*, DWORD) = {
    &HAL_CRILCmd::OnOK,   &HAL_CRILCmd::OnNoCarrier, &HAL_CRILCmd::OnError,       &HAL_CRILCmd::OnNoDialTone,
    &HAL_CRILCmd::OnBusy, &HAL_CRILCmd::OnNoAnswer,  &HAL_CRILCmd::OnCallAborted,
};
static_assert(ARRAYSIZE(kResultHandlers) == RIL_RESULT_CALLABORTED, "one handler per result code 1 to 7");

}  // namespace

HAL_CRILCmd::HAL_CRILCmd()
    : m_hrCmdID(0),
      m_pData(NULL),
      m_cbData(0),
      m_dwResult(0),
      m_hEvent(NULL),
      m_hrResultID(kNoRequest),
      m_hrAnswering(kNoRequest) {
  HAL_CRIL::AttachShared();
  m_hEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
}

HAL_CRILCmd::~HAL_CRILCmd() {
  Unregister();
  if (m_hEvent != NULL) {
    CloseHandle(m_hEvent);
    m_hEvent = NULL;
  }
  if (m_pData != NULL) {
    LocalFree(m_pData);
    m_pData = NULL;
  }
  m_cbData = 0;
  HAL_CRIL::DetachShared();
}

bool HAL_CRILCmd::Prepare() {
  HAL_CRIL* pClient = HAL_CRIL::GetSharedClient();
  if (pClient == NULL || !pClient->IsRadioPresent()) return false;
  HAL_CRIL::RemovePending(this, kMaxPrepareRemovals);
  return true;
}

HRESULT HAL_CRILCmd::ExecuteCall(PFN_LAYERCALL pfnCall, const void* pvArgs, DWORD dwTimeout) {
  if (!Prepare()) return 0;
  // A result that came while nobody waited left the event signalled; this request's Wait
  // must not return at once with that earlier result.
  if (m_hEvent != NULL) ResetEvent(m_hEvent);
  // The call and the registration under one lock: the callback thread's lookup takes the
  // same lock, so a result that comes at once waits until its id is in the table.
  HAL_CRIL::LockShared();
  // Ids start again at each registration: a result kept from an earlier one may carry this
  // request's id, and must not read as its answer.
  m_hrResultID = kNoRequest;
  m_hrCmdID = pfnCall(HAL_CRIL::GetSharedHandle(), pvArgs);
  const bool bRegistered = Register();
  HAL_CRIL::UnlockShared();
  const HRESULT hrCmdID = m_hrCmdID;
  if (dwTimeout == 0) return hrCmdID;
  if (bRegistered) return static_cast<HRESULT>(WaitForRequest(hrCmdID, dwTimeout));
  // Issued but not in the table, so never waited for: its id must not read as a result
  // code (an id of 1 would read as success).
  return hrCmdID < 0 ? hrCmdID : 0;
}

DWORD HAL_CRILCmd::WaitForRequest(HRESULT hrCmdID, DWORD dwTimeout) {
  if (m_hEvent == NULL) return 0;
  const DWORD dwStart = GetTickCount();
  DWORD dwLeft = dwTimeout;
  // Each round takes one signal; only an earlier request's result, handled as this one was
  // issued, brings another round, and the time-out bounds them all.
  for (;;) {
    if (WaitForSingleObject(m_hEvent, dwLeft) != WAIT_OBJECT_0) return 0;
    HAL_CRIL::LockShared();
    const bool bOwn = m_hrResultID == hrCmdID;
    const DWORD dwResult = m_dwResult;
    const bool bDeinitialized = HAL_CRIL::GetSharedHandle() == NULL;
    HAL_CRIL::UnlockShared();
    if (bOwn) return dwResult;
    if (bDeinitialized) return 0;
    if (dwTimeout != INFINITE) {
      // Unsigned: right across the tick count's wrap.
      const DWORD dwSpent = GetTickCount() - dwStart;
      if (dwSpent >= dwTimeout) return 0;
      dwLeft = dwTimeout - dwSpent;
    }
  }
}

DWORD HAL_CRILCmd::Wait(DWORD dwTimeout) {
  if (m_hEvent == NULL) return 0;
  return WaitForSingleObject(m_hEvent, dwTimeout) == WAIT_OBJECT_0 ? m_dwResult : 0;
}

DWORD HAL_CRILCmd::GetResult() { return m_dwResult; }

bool HAL_CRILCmd::Register() {
  if (m_hrCmdID < 0) return false;
  return HAL_CRIL::AddPending(m_hrCmdID, this) != FALSE;
}

bool HAL_CRILCmd::Unregister() {
  HAL_CRIL::LockShared();
  const bool bTable = HAL_CRIL::HasPendingTable() != FALSE;
  // A result's handling may overlap the next request of this object: it must not remove
  // that request's entry, or the next result finds no command.
  if (m_hrAnswering != kNoRequest) {
    HAL_CRIL::RemovePendingRequest(m_hrAnswering, this);
  } else {
    HAL_CRIL::RemovePending(this, HAL_CRIL::kMaxPending);
  }
  HAL_CRIL::UnlockShared();
  return bTable;
}

void HAL_CRILCmd::Answer(HRESULT hrCmdID, DWORD dwCode, const void* lpData, DWORD cbData) {
  m_hrAnswering = hrCmdID;
  OnResult(dwCode, lpData, cbData);
  m_hrAnswering = kNoRequest;
}

void HAL_CRILCmd::Abandon() {
  if (m_hEvent != NULL) SetEvent(m_hEvent);
}

void HAL_CRILCmd::OnResult(DWORD dwCode, const void* lpData, DWORD cbData) {
  HAL_CRIL::LockShared();
  m_dwResult = dwCode;
  m_hrResultID = m_hrAnswering;
  HAL_CRIL::UnlockShared();
  if (dwCode >= RIL_RESULT_OK && dwCode <= RIL_RESULT_CALLABORTED) {
    (this->*kResultHandlers[dwCode - RIL_RESULT_OK])(lpData, cbData);
  }
  if (m_hEvent != NULL) SetEvent(m_hEvent);
}

void HAL_CRILCmd::OnOK(const void* lpData, DWORD cbData) {
  Unregister();
  BYTE* pCopy = NULL;
  DWORD cbCopy = 0;
  if (lpData != NULL && cbData != 0) {
    // An allocation failure leaves no copy at all rather than the previous reply's.
    pCopy = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, cbData));
    if (pCopy != NULL) {
      memcpy(pCopy, lpData, cbData);
      cbCopy = cbData;
    }
  }
  BYTE* pOld = m_pData;
  m_pData = pCopy;
  m_cbData = cbCopy;
  if (pOld != NULL) LocalFree(pOld);
}

void HAL_CRILCmd::OnNoCarrier(const void*, DWORD) {}
void HAL_CRILCmd::OnError(const void*, DWORD) {}
void HAL_CRILCmd::OnNoDialTone(const void*, DWORD) {}
void HAL_CRILCmd::OnBusy(const void*, DWORD) {}
void HAL_CRILCmd::OnNoAnswer(const void*, DWORD) {}
void HAL_CRILCmd::OnCallAborted(const void*, DWORD) {}

// ---------------------------------------------------------------- HAL_CRIL_SendMsg

namespace {

struct SENDMSG_ARGS {
  const RILMESSAGE* pMessage;
  DWORD dwOptions;
};

HRESULT CallSendMsg(HRIL hRil, const void* pvArgs) {
  const SENDMSG_ARGS* pArgs = static_cast<const SENDMSG_ARGS*>(pvArgs);
  return RIL_SendMsg(hRil, pArgs->pMessage, pArgs->dwOptions);
}

struct DEVSPECIFIC_ARGS {
  const BYTE* pParams;
  DWORD cbParams;
};

HRESULT CallDevSpecific(HRIL hRil, const void* pvArgs) {
  const DEVSPECIFIC_ARGS* pArgs = static_cast<const DEVSPECIFIC_ARGS*>(pvArgs);
  return RIL_DevSpecific(hRil, pArgs->pParams, pArgs->cbParams);
}

HRESULT CallGetEquipmentState(HRIL hRil, const void*) { return RIL_GetEquipmentState(hRil); }

}  // namespace

HAL_CRIL_SendMsg::HAL_CRIL_SendMsg() { InitializeCriticalSection(&m_csTurn); }

HAL_CRIL_SendMsg::~HAL_CRIL_SendMsg() { DeleteCriticalSection(&m_csTurn); }

HRESULT HAL_CRIL_SendMsg::Execute(const RILMESSAGE* pMessage, DWORD dwOptions, DWORD dwTimeout) {
  const SENDMSG_ARGS args = {pMessage, dwOptions};
  return ExecuteCall(CallSendMsg, &args, dwTimeout);
}

HRESULT HAL_CRIL_SendMsg::ExecuteInTurn(const RILMESSAGE* pMessage, DWORD dwOptions, DWORD dwTimeout) {
  EnterCriticalSection(&m_csTurn);
  const HRESULT hr = Execute(pMessage, dwOptions, dwTimeout);
  LeaveCriticalSection(&m_csTurn);
  return hr;
}

// ---------------------------------------------------------------- HAL_CRIL_DevSpecific

HRESULT HAL_CRIL_DevSpecific::Execute(const BYTE* pParams, DWORD cbParams, DWORD dwTimeout) {
  const DEVSPECIFIC_ARGS args = {pParams, cbParams};
  return ExecuteCall(CallDevSpecific, &args, dwTimeout);
}

// ---------------------------------------------------------------- HAL_CRIL_GetEquipmentState

HRESULT HAL_CRIL_GetEquipmentState::Execute(DWORD dwTimeout) {
  return ExecuteCall(CallGetEquipmentState, NULL, dwTimeout);
}

void HAL_CRIL_GetEquipmentState::OnOK(const void* lpData, DWORD cbData) {
  HAL_CRILCmd::OnOK(lpData, cbData);
  if (m_pData != NULL) OnState(m_pData);
}

void HAL_CRIL_GetEquipmentState::OnState(const void*) {}

const BYTE* HAL_CRIL_GetEquipmentState::GetData() { return m_pData; }
