#include "myrilcmd.h"

#include <string.h>

#include "hal_ril.h"

namespace {

HRESULT CallGetSystemTime(HRIL hRil, const void*) { return RIL_GetSystemTime(hRil); }
HRESULT CallGetRoamingMode(HRIL hRil, const void*) { return RIL_GetRoamingMode(hRil); }

}  // namespace

// ---------------------------------------------------------------- CRil_GetSystemTime

HRESULT CRil_GetSystemTime::Execute(DWORD dwTimeout) { return ExecuteCall(CallGetSystemTime, NULL, dwTimeout); }

void CRil_GetSystemTime::OnOK(const void* lpData, DWORD cbData) {
  HAL_CRILCmd::OnOK(lpData, cbData);
  if (m_pData == NULL || m_cbData < sizeof(SYSTEMTIME)) return;
  // A copy of our own: the kept one may be replaced while this thread sleeps.
  SYSTEMTIME st;
  memcpy(&st, m_pData, sizeof(st));
  st.wMilliseconds = 0;
  SetSystemTime(&st);
  const DWORD dwSetTick = GetTickCount();
  Sleep(kSecondSetDelayMs);
  // The network's time has gone on meanwhile: the same value again would leave the clock
  // behind by the sleep.
  const DWORD dwElapsedMs = GetTickCount() - dwSetTick;
  FILETIME ft;
  if (!SystemTimeToFileTime(&st, &ft)) return;
  ULARGE_INTEGER uli;
  uli.u.LowPart = ft.dwLowDateTime;
  uli.u.HighPart = ft.dwHighDateTime;
  uli.QuadPart += static_cast<ULONGLONG>(dwElapsedMs) * kFileTimeUnitsPerMs;
  ft.dwLowDateTime = uli.u.LowPart;
  ft.dwHighDateTime = uli.u.HighPart;
  if (FileTimeToSystemTime(&ft, &st)) SetSystemTime(&st);
}

// ---------------------------------------------------------------- CRil_GetRoamingMode

CRil_GetRoamingMode::CRil_GetRoamingMode() : m_pfnHomeOnly(NULL), m_pvHomeOnly(NULL) {}

HRESULT CRil_GetRoamingMode::Execute(DWORD dwTimeout) { return ExecuteCall(CallGetRoamingMode, NULL, dwTimeout); }

void CRil_GetRoamingMode::SetHomeOnlyNotice(PFN_HOMEONLY pfnShow, LPVOID pvContext) {
  m_pfnHomeOnly = pfnShow;
  m_pvHomeOnly = pvContext;
}

bool CRil_GetRoamingMode::IsHomeOnly(const void* lpData, DWORD cbData) {
  if (lpData == NULL || cbData < 2 * sizeof(DWORD)) return false;
  const DWORD dwFirst = RilValue(lpData, 0);
  const DWORD dwSecond = RilValue(lpData, 1);
  return dwSecond != 1 && dwSecond != 2 && dwFirst == kHomeOnlyFirst;
}

void CRil_GetRoamingMode::OnOK(const void* lpData, DWORD cbData) {
  HAL_CRILCmd::OnOK(lpData, cbData);
  // The reply itself decides, not the kept copy: a failed copy must not hide the notice.
  if (IsHomeOnly(lpData, cbData) && m_pfnHomeOnly != NULL) m_pfnHomeOnly(m_pvHomeOnly);
}

// ---------------------------------------------------------------- CRIL_GetAKey

HRESULT CRIL_GetAKey::Issue(DWORD dwTimeout) {
  const RIL_DEVSPECIFIC_PARAMS params = {kRequestAKey, kArgumentAKey};
  return Execute(reinterpret_cast<const BYTE*>(&params), sizeof(params), dwTimeout);
}

const BYTE* CRIL_GetAKey::GetData() { return m_pData; }

DWORD CRIL_GetAKey::GetDataSize() { return m_cbData; }

BOOL CRIL_GetAKey::GetKeyText(LPWSTR pszKey, DWORD cchKey) {
  if (pszKey == NULL || cchKey == 0) return FALSE;
  pszKey[0] = 0;
  if (m_pData == NULL || m_cbData < sizeof(DWORD)) return FALSE;
  DWORD cbKey = RilValue(m_pData);
  if (cbKey > kMaxKeyBytes) cbKey = kMaxKeyBytes;
  if (cbKey > m_cbData - sizeof(DWORD)) cbKey = m_cbData - sizeof(DWORD);
  char szKey[kMaxKeyBytes + 1];
  memcpy(szKey, m_pData + sizeof(DWORD), cbKey);
  szKey[cbKey] = 0;
  const int cbText = static_cast<int>(strlen(szKey));
  const int cchMax = cchKey > kKeyChars ? static_cast<int>(kKeyChars) : static_cast<int>(cchKey);
  // Explicit lengths, the terminator included: nothing is read past the cut text.
  if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, szKey, cbText + 1, pszKey, cchMax) == 0) {
    pszKey[0] = 0;
    return FALSE;
  }
  return TRUE;
}

// ---------------------------------------------------------------- CRil_GetEquipmentState

void CRil_GetEquipmentState::OnState(const void* pData) {
  HAL_CRIL* pClient = HAL_CRIL::GetSharedClient();
  if (pClient != NULL) pClient->OnEquipmentStateChanged(pData, m_cbData);
}
