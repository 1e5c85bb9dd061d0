#include "hal_ril.h"

#include "hal_rilcmd.h"

namespace {

struct PENDING_ENTRY {
  HRESULT hrCmdID;
  HAL_CRILCmd* pCmd;
};

// Unordered: a removal moves the last entry into the gap. A command holds at most one
// entry once Prepare has run, so the bound sits far above what the client's six command
// objects can fill.
struct PENDING_TABLE {
  DWORD cEntries;
  PENDING_ENTRY rgEntries[HAL_CRIL::kMaxPending];
};

// The process-wide registration. Zero-initialised storage: nothing runs when the library
// loads, and the first radio object made initialises the lock.
struct RIL_SHARED {
  DWORD cObjects;  // radio objects alive; written on the one thread that makes and destroys them
  CRITICAL_SECTION cs;
  HRIL hRil;
  HAL_CRIL* pClient;
  PENDING_TABLE* pTable;  // NULL until an Initialize obtains a handle
};

RIL_SHARED g_ril;

}  // namespace

// ---------------------------------------------------------------- dispatch tables

// A handler's form follows from its signature: Handler(&HAL_CRIL::OnDisconnect) makes a
// value entry because OnDisconnect takes a DWORD.
struct HAL_CRIL::HANDLER {
  enum FORM { kData, kValue, kChar, kNoArgs };
  FORM form;
  void (HAL_CRIL::*pfnData)(const void*, DWORD);
  void (HAL_CRIL::*pfnValue)(DWORD, DWORD);
  void (HAL_CRIL::*pfnChar)(signed char, DWORD);
  void (HAL_CRIL::*pfnNoArgs)();
};

namespace {

typedef HAL_CRIL::HANDLER HANDLER;

constexpr HANDLER Handler(void (HAL_CRIL::*pfn)(const void*, DWORD)) {
  return {HANDLER::kData, pfn, nullptr, nullptr, nullptr};
}
constexpr HANDLER Handler(void (HAL_CRIL::*pfn)(DWORD, DWORD)) {
  return {HANDLER::kValue, nullptr, pfn, nullptr, nullptr};
}
constexpr HANDLER Handler(void (HAL_CRIL::*pfn)(signed char, DWORD)) {
  return {HANDLER::kChar, nullptr, nullptr, pfn, nullptr};
}
constexpr HANDLER Handler(void (HAL_CRIL::*pfn)()) { return {HANDLER::kNoArgs, nullptr, nullptr, nullptr, pfn}; }

// Each table lists its class's codes from number 1 up.
const HANDLER kCallCtrl[] = {
    Handler(&HAL_CRIL::OnRing),                   // 0x00010001
    Handler(&HAL_CRIL::OnConnect),                // 0x00010002
    Handler(&HAL_CRIL::OnDisconnect),             // 0x00010003
    Handler(&HAL_CRIL::OnDataSvcNegotiated),      // 0x00010004
    Handler(&HAL_CRIL::OnCallStateChanged),       // 0x00010005
    Handler(&HAL_CRIL::OnEmergencyModeEntered),   // 0x00010006
    Handler(&HAL_CRIL::OnEmergencyModeExited),    // 0x00010007
    Handler(&HAL_CRIL::OnEmergencyHangup),        // 0x00010008
    Handler(&HAL_CRIL::OnHscsdParamsNegotiated),  // 0x00010009
    Handler(&HAL_CRIL::OnDial),                   // 0x0001000A
    Handler(&HAL_CRIL::OnCallProgressInfo),       // 0x0001000B
    Handler(&HAL_CRIL::OnCurrentLineChanged),     // 0x0001000C
};

const HANDLER kMessage[] = {
    Handler(&HAL_CRIL::OnNewMessage),          // 0x00020001
    Handler(&HAL_CRIL::OnBcMessage),           // 0x00020002
    Handler(&HAL_CRIL::OnStatusMessage),       // 0x00020003
    Handler(&HAL_CRIL::OnMsgStored),           // 0x00020004
    Handler(&HAL_CRIL::OnMsgDeleted),          // 0x00020005
    Handler(&HAL_CRIL::OnMsgStorageChanged),   // 0x00020006
    Handler(&HAL_CRIL::OnMessageInSim),        // 0x00020007
    Handler(&HAL_CRIL::OnBcMessageInSim),      // 0x00020008
    Handler(&HAL_CRIL::OnStatusMessageInSim),  // 0x00020009
};

const HANDLER kNetwork[] = {
    Handler(&HAL_CRIL::OnRegStatusChanged),      // 0x00040001
    Handler(&HAL_CRIL::OnCallMeter),             // 0x00040002
    Handler(&HAL_CRIL::OnCallMeterMaxReached),   // 0x00040003
    Handler(&HAL_CRIL::OnGprsRegStatusChanged),  // 0x00040004
};

const HANDLER kSupService[] = {
    Handler(&HAL_CRIL::OnCallerId),        // 0x00080001
    Handler(&HAL_CRIL::OnDialedId),        // 0x00080002
    Handler(&HAL_CRIL::OnCallWaiting),     // 0x00080003
    Handler(&HAL_CRIL::OnSupServiceData),  // 0x00080004
};

const HANDLER kPhonebook[] = {
    Handler(&HAL_CRIL::OnPhonebookEntryStored),     // 0x00100001
    Handler(&HAL_CRIL::OnPhonebookEntryDeleted),    // 0x00100002
    Handler(&HAL_CRIL::OnPhonebookStorageChanged),  // 0x00100003
};

const HANDLER kSimToolkit[] = {
    Handler(&HAL_CRIL::OnSimToolkitCmd),         // 0x00200001
    Handler(&HAL_CRIL::OnSimToolkitCallSetup),   // 0x00200002
    Handler(&HAL_CRIL::OnSimToolkitEvent),       // 0x00200003
    Handler(&HAL_CRIL::OnSimToolkitSessionEnd),  // 0x00200004
};

const HANDLER kMisc[] = {
    Handler(&HAL_CRIL::OnSimNotAccessible),         // 0x00400001
    Handler(&HAL_CRIL::OnDtmfSignal),               // 0x00400002
    Handler(&HAL_CRIL::OnGprsClassNetworkChanged),  // 0x00400003
    Handler(&HAL_CRIL::OnGprsClassRadioChanged),    // 0x00400004
    Handler(&HAL_CRIL::OnSignalQuality),            // 0x00400005
};

const HANDLER kRadioState[] = {
    Handler(&HAL_CRIL::OnEquipmentStateChanged),  // 0x00800001
    Handler(&HAL_CRIL::OnRadioPresenceChanged),   // 0x00800002
};

struct CLASS_DISPATCH {
  DWORD dwClass;
  void (HAL_CRIL::*pfnDispatch)(DWORD, const void*, DWORD);
};

const CLASS_DISPATCH kClasses[] = {
    {RIL_NCLASS_CALLCTRL, &HAL_CRIL::OnCallCtrl},
    {RIL_NCLASS_MESSAGE, &HAL_CRIL::OnMessage},
    {RIL_NCLASS_NETWORK, &HAL_CRIL::OnNetwork},
    {RIL_NCLASS_SUPSERVICE, &HAL_CRIL::OnSupService},
    {RIL_NCLASS_PHONEBOOK, &HAL_CRIL::OnPhonebook},
    {RIL_NCLASS_SIMTOOLKIT, &HAL_CRIL::OnSimToolkit},
    {RIL_NCLASS_MISC, &HAL_CRIL::OnMisc},
    {RIL_NCLASS_RADIOSTATE, &HAL_CRIL::OnRadioState},
    {RIL_NCLASS_DEVSPECIFIC, &HAL_CRIL::OnDevSpecific},
};

}  // namespace

// ---------------------------------------------------------------- life

HAL_CRIL::HAL_CRIL() : m_hRil(NULL) { AttachShared(); }

HAL_CRIL::~HAL_CRIL() {
  if (m_hRil != NULL) Deinitialize();
  DetachShared();
}

HRESULT HAL_CRIL::Initialize(DWORD dwNotificationClasses) {
  if (m_hRil != NULL) Deinitialize();
  HRESULT hr = RIL_Initialize(kRilIndex, ResultCallback, NotifyCallback, dwNotificationClasses,
                              reinterpret_cast<DWORD_PTR>(this), &m_hRil);
  if (m_hRil != NULL) {
    LockShared();
    g_ril.hRil = m_hRil;
    g_ril.pClient = this;
    if (g_ril.pTable == NULL) {
      // An allocation failure leaves no table: commands are then issued but never waited for.
      g_ril.pTable = static_cast<PENDING_TABLE*>(LocalAlloc(LPTR, sizeof(PENDING_TABLE)));
    }
    UnlockShared();
  }
  return hr;
}

HRESULT HAL_CRIL::Deinitialize() {
  HRESULT hr = 0;
  if (m_hRil != NULL) {
    // Synchronous: it waits for the callback thread, whose lookup takes the lock. Not held here.
    hr = RIL_Deinitialize(m_hRil);
    m_hRil = NULL;
  }
  LockShared();
  g_ril.hRil = NULL;
  g_ril.pClient = NULL;
  if (g_ril.pTable != NULL) {
    LocalFree(g_ril.pTable);
    g_ril.pTable = NULL;
  }
  UnlockShared();
  return hr;
}

HRIL HAL_CRIL::GetHandle() { return m_hRil; }

bool HAL_CRIL::IsRadioPresent() {
  if (m_hRil == NULL) return false;
  DWORD dwPresence = 0;
  return RIL_GetRadioPresence(m_hRil, &dwPresence) == 0 && dwPresence == RIL_RADIOPRESENCE_PRESENT;
}

// ---------------------------------------------------------------- the callbacks

void CALLBACK HAL_CRIL::ResultCallback(DWORD dwCode, HRESULT hrCmdID, const void* lpData, DWORD cbData,
                                       DWORD_PTR dwParam) {
  HAL_CRIL* pClient = reinterpret_cast<HAL_CRIL*>(dwParam);
  if (pClient == NULL) return;
  pClient->OnCommandResult(dwCode, hrCmdID, lpData, cbData);
  // The pointer is copied under the lock and the command called without it: OnResult
  // unregisters (which takes the lock) and may sleep or show a dialog. The command may be
  // issued again meanwhile, so it is told which request this result answers.
  HAL_CRILCmd* pCmd = FindPending(hrCmdID);
  if (pCmd != NULL) pCmd->Answer(hrCmdID, dwCode, lpData, cbData);
}

void CALLBACK HAL_CRIL::NotifyCallback(DWORD dwCode, const void* lpData, DWORD cbData, DWORD_PTR dwParam) {
  HAL_CRIL* pClient = reinterpret_cast<HAL_CRIL*>(dwParam);
  if (pClient == NULL) return;
  pClient->OnNotify(dwCode, lpData, cbData);
}

// ---------------------------------------------------------------- dispatch

void HAL_CRIL::OnNotify(DWORD dwCode, const void* lpData, DWORD cbData) {
  const DWORD dwClass = dwCode & RIL_NCLASS_MASK;
  const CLASS_DISPATCH* pEntry = NULL;
  for (DWORD i = 0; i < ARRAYSIZE(kClasses) && pEntry == NULL; ++i) {
    if (kClasses[i].dwClass == dwClass) pEntry = &kClasses[i];
  }
  if (pEntry != NULL) (this->*pEntry->pfnDispatch)(dwCode, lpData, cbData);
}

void HAL_CRIL::Dispatch(const HANDLER* rgHandlers, DWORD cHandlers, DWORD dwCode, const void* lpData, DWORD cbData) {
  const DWORD dwNumber = dwCode & 0xFFFF;
  if (dwNumber < 1 || dwNumber > cHandlers) return;
  const HANDLER& h = rgHandlers[dwNumber - 1];
  switch (h.form) {
    case HANDLER::kData:
      (this->*h.pfnData)(lpData, cbData);
      break;
    case HANDLER::kValue:
      if (lpData != NULL && cbData >= sizeof(DWORD)) (this->*h.pfnValue)(RilValue(lpData), cbData);
      break;
    case HANDLER::kChar:
      if (lpData != NULL && cbData >= 1) (this->*h.pfnChar)(*static_cast<const signed char*>(lpData), cbData);
      break;
    case HANDLER::kNoArgs:
      (this->*h.pfnNoArgs)();
      break;
  }
}

void HAL_CRIL::OnCallCtrl(DWORD dwCode, const void* lpData, DWORD cbData) {
  Dispatch(kCallCtrl, ARRAYSIZE(kCallCtrl), dwCode, lpData, cbData);
}
void HAL_CRIL::OnMessage(DWORD dwCode, const void* lpData, DWORD cbData) {
  Dispatch(kMessage, ARRAYSIZE(kMessage), dwCode, lpData, cbData);
}
void HAL_CRIL::OnNetwork(DWORD dwCode, const void* lpData, DWORD cbData) {
  Dispatch(kNetwork, ARRAYSIZE(kNetwork), dwCode, lpData, cbData);
}
void HAL_CRIL::OnSupService(DWORD dwCode, const void* lpData, DWORD cbData) {
  Dispatch(kSupService, ARRAYSIZE(kSupService), dwCode, lpData, cbData);
}
void HAL_CRIL::OnPhonebook(DWORD dwCode, const void* lpData, DWORD cbData) {
  Dispatch(kPhonebook, ARRAYSIZE(kPhonebook), dwCode, lpData, cbData);
}
void HAL_CRIL::OnSimToolkit(DWORD dwCode, const void* lpData, DWORD cbData) {
  Dispatch(kSimToolkit, ARRAYSIZE(kSimToolkit), dwCode, lpData, cbData);
}
void HAL_CRIL::OnMisc(DWORD dwCode, const void* lpData, DWORD cbData) {
  Dispatch(kMisc, ARRAYSIZE(kMisc), dwCode, lpData, cbData);
}
void HAL_CRIL::OnRadioState(DWORD dwCode, const void* lpData, DWORD cbData) {
  Dispatch(kRadioState, ARRAYSIZE(kRadioState), dwCode, lpData, cbData);
}

// ---------------------------------------------------------------- do-nothing hooks

void HAL_CRIL::OnCommandResult(DWORD, HRESULT, const void*, DWORD) {}
void HAL_CRIL::OnDevSpecific(DWORD, const void*, DWORD) {}

void HAL_CRIL::OnRing(const void*, DWORD) {}
void HAL_CRIL::OnConnect(const void*, DWORD) {}
void HAL_CRIL::OnDisconnect(DWORD, DWORD) {}
void HAL_CRIL::OnDataSvcNegotiated(const void*, DWORD) {}
void HAL_CRIL::OnCallStateChanged() {}
void HAL_CRIL::OnEmergencyModeEntered(const void*, DWORD) {}
void HAL_CRIL::OnEmergencyModeExited(const void*, DWORD) {}
void HAL_CRIL::OnEmergencyHangup(const void*, DWORD) {}
void HAL_CRIL::OnHscsdParamsNegotiated(const void*, DWORD) {}
void HAL_CRIL::OnDial(const void*, DWORD) {}
void HAL_CRIL::OnCallProgressInfo(const void*, DWORD) {}
void HAL_CRIL::OnCurrentLineChanged(DWORD, DWORD) {}

void HAL_CRIL::OnNewMessage(const void*, DWORD) {}
void HAL_CRIL::OnBcMessage(const void*, DWORD) {}
void HAL_CRIL::OnStatusMessage(const void*, DWORD) {}
void HAL_CRIL::OnMsgStored(const void*, DWORD) {}
void HAL_CRIL::OnMsgDeleted(const void*, DWORD) {}
void HAL_CRIL::OnMsgStorageChanged(const void*, DWORD) {}
void HAL_CRIL::OnMessageInSim(const void*, DWORD) {}
void HAL_CRIL::OnBcMessageInSim(const void*, DWORD) {}
void HAL_CRIL::OnStatusMessageInSim(const void*, DWORD) {}

void HAL_CRIL::OnRegStatusChanged(DWORD, DWORD) {}
void HAL_CRIL::OnCallMeter(DWORD, DWORD) {}
void HAL_CRIL::OnCallMeterMaxReached(const void*, DWORD) {}
void HAL_CRIL::OnGprsRegStatusChanged(DWORD, DWORD) {}

void HAL_CRIL::OnCallerId(const void*, DWORD) {}
void HAL_CRIL::OnDialedId(const void*, DWORD) {}
void HAL_CRIL::OnCallWaiting(const void*, DWORD) {}
void HAL_CRIL::OnSupServiceData(const void*, DWORD) {}

void HAL_CRIL::OnPhonebookEntryStored(const void*, DWORD) {}
void HAL_CRIL::OnPhonebookEntryDeleted(const void*, DWORD) {}
void HAL_CRIL::OnPhonebookStorageChanged(DWORD, DWORD) {}

void HAL_CRIL::OnSimToolkitCmd(const void*, DWORD) {}
void HAL_CRIL::OnSimToolkitCallSetup(DWORD, DWORD) {}
void HAL_CRIL::OnSimToolkitEvent(const void*, DWORD) {}
void HAL_CRIL::OnSimToolkitSessionEnd(const void*, DWORD) {}

void HAL_CRIL::OnSimNotAccessible(const void*, DWORD) {}
void HAL_CRIL::OnDtmfSignal(signed char, DWORD) {}
void HAL_CRIL::OnGprsClassNetworkChanged(DWORD, DWORD) {}
void HAL_CRIL::OnGprsClassRadioChanged(DWORD, DWORD) {}
void HAL_CRIL::OnSignalQuality(const void*, DWORD) {}

void HAL_CRIL::OnEquipmentStateChanged(const void*, DWORD) {}
void HAL_CRIL::OnRadioPresenceChanged(DWORD, DWORD) {}

// ---------------------------------------------------------------- the shared state

void HAL_CRIL::AttachShared() {
  if (g_ril.cObjects++ == 0) InitializeCriticalSection(&g_ril.cs);
}

void HAL_CRIL::DetachShared() {
  if (g_ril.cObjects == 0 || --g_ril.cObjects != 0) return;
  // The last radio object: the client deinitialised already, so this frees nothing in a
  // well-ordered unload; it keeps a table from outliving every object that could free it.
  if (g_ril.pTable != NULL) {
    LocalFree(g_ril.pTable);
    g_ril.pTable = NULL;
  }
  g_ril.hRil = NULL;
  g_ril.pClient = NULL;
  DeleteCriticalSection(&g_ril.cs);
}

void HAL_CRIL::LockShared() { EnterCriticalSection(&g_ril.cs); }
void HAL_CRIL::UnlockShared() { LeaveCriticalSection(&g_ril.cs); }

HRIL HAL_CRIL::GetSharedHandle() {
  LockShared();
  HRIL hRil = g_ril.hRil;
  UnlockShared();
  return hRil;
}

HAL_CRIL* HAL_CRIL::GetSharedClient() {
  LockShared();
  HAL_CRIL* pClient = g_ril.pClient;
  UnlockShared();
  return pClient;
}

BOOL HAL_CRIL::HasPendingTable() {
  LockShared();
  BOOL bTable = g_ril.pTable != NULL;
  UnlockShared();
  return bTable;
}

BOOL HAL_CRIL::AddPending(HRESULT hrCmdID, HAL_CRILCmd* pCmd) {
  BOOL bAdded = FALSE;
  LockShared();
  PENDING_TABLE* pTable = g_ril.pTable;
  if (pTable != NULL && pTable->cEntries < kMaxPending) {
    pTable->rgEntries[pTable->cEntries].hrCmdID = hrCmdID;
    pTable->rgEntries[pTable->cEntries].pCmd = pCmd;
    ++pTable->cEntries;
    bAdded = TRUE;
  }
  UnlockShared();
  return bAdded;
}

DWORD HAL_CRIL::RemovePending(const HAL_CRILCmd* pCmd, DWORD dwMax) { return RemoveEntries(pCmd, FALSE, 0, dwMax); }

DWORD HAL_CRIL::RemovePendingRequest(HRESULT hrCmdID, const HAL_CRILCmd* pCmd) {
  return RemoveEntries(pCmd, TRUE, hrCmdID, kMaxPending);
}

DWORD HAL_CRIL::RemoveEntries(const HAL_CRILCmd* pCmd, BOOL bOneRequest, HRESULT hrCmdID, DWORD dwMax) {
  DWORD cRemoved = 0;
  LockShared();
  PENDING_TABLE* pTable = g_ril.pTable;
  if (pTable != NULL) {
    DWORD i = 0;
    while (i < pTable->cEntries && cRemoved < dwMax) {
      const PENDING_ENTRY& entry = pTable->rgEntries[i];
      if (entry.pCmd == pCmd && (!bOneRequest || entry.hrCmdID == hrCmdID)) {
        pTable->rgEntries[i] = pTable->rgEntries[pTable->cEntries - 1];
        --pTable->cEntries;
        ++cRemoved;
      } else {
        ++i;
      }
    }
  }
  UnlockShared();
  return cRemoved;
}

DWORD HAL_CRIL::GetPendingCount() {
  LockShared();
  DWORD cEntries = g_ril.pTable != NULL ? g_ril.pTable->cEntries : 0;
  UnlockShared();
  return cEntries;
}

HAL_CRILCmd* HAL_CRIL::FindPending(HRESULT hrCmdID) {
  HAL_CRILCmd* pCmd = NULL;
  LockShared();
  PENDING_TABLE* pTable = g_ril.pTable;
  if (pTable != NULL) {
    for (DWORD i = 0; i < pTable->cEntries; ++i) {
      if (pTable->rgEntries[i].hrCmdID == hrCmdID) {
        pCmd = pTable->rgEntries[i].pCmd;
        break;
      }
    }
  }
  UnlockShared();
  return pCmd;
}
