// The two uses of the provisioning library Kestrane.dll, a sibling component of the
// device: the provisioning run at each full-functionality report, and the copy of the
// radio's identity items into the registry at start-up. The library is loaded for each
// use and unloaded after it, so that it can be replaced while the service runs.
//
// The ESN and the key are secrets: they go to the registry key other components read
// and nowhere else, never into a log line.
#include <kfuncs.h>

#include "myril.h"
#include "myservice.h"
#include "regkey.h"

namespace {

const WCHAR kSiblingPath[] = TEXT("\\Windows\\Kestrane.dll");
const WCHAR kExportAll[] = TEXT("kestrane_Radio_All");
const WCHAR kExportEsn[] = TEXT("kestrane_Radio_ESN");

const WCHAR kNvItemKey[] = TEXT("Software\\VYX\\NV_Item");
const WCHAR kValueEsn[] = TEXT("ESN");
const WCHAR kValueKey[] = TEXT("A-KEY_With_Checksum");

constexpr DWORD kEsnChars = 260;
constexpr DWORD kEsnNone = 255;
constexpr DWORD kAKeyTimeout_ms = 15000;
constexpr DWORD kResultOK = 1;

typedef void(WINAPI* PFN_RADIO_ALL)();
typedef DWORD(WINAPI* PFN_RADIO_ESN)(WCHAR* pszEsn);

// An export's address as the function it is (through the generic function type, which
// any function pointer may be cast to and from).
template <class PFN>
PFN ExportAs(FARPROC pfn) {
  return reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(pfn));
}

// The ESN status: kEsnNone when the library or its export is missing.
DWORD ReadEsn(WCHAR* pszEsn) {
  DWORD dwStatus = kEsnNone;
  const HMODULE hSibling = LoadLibraryW(kSiblingPath);
  if (hSibling == NULL) return dwStatus;
  const FARPROC pfn = GetProcAddressW(hSibling, kExportEsn);
  if (pfn != NULL) dwStatus = ExportAs<PFN_RADIO_ESN>(pfn)(pszEsn);
  FreeLibrary(hSibling);
  return dwStatus;
}

}  // namespace

void CMyRil::RunProvisioning() {
  if (m_pService != NULL && m_pService->GetShowHomeOnly() != 0) m_cmdGetRoamingMode.Execute(0);
  // At unload the sibling is not loaded any more: the unload waits for this run.
  const HMODULE hSibling = IsStopping() ? NULL : LoadLibraryW(kSiblingPath);
  if (hSibling != NULL) {
    const FARPROC pfn = GetProcAddressW(hSibling, kExportAll);
    if (pfn != NULL) ExportAs<PFN_RADIO_ALL>(pfn)();
    FreeLibrary(hSibling);
  }
  EndRun(&m_hProvisionThread);
}

void CMyRil::CopyNvItems() {
  WCHAR szEsn[kEsnChars] = {0};
  const DWORD dwEsnStatus = ReadEsn(szEsn);
  // The library promised a terminated text; a full buffer is cut rather than overrun.
  szEsn[kEsnChars - 1] = 0;

  WCHAR szKey[CRIL_GetAKey::kKeyChars] = {0};
  const BOOL bKey = m_cmdGetAKey.Issue(kAKeyTimeout_ms) == kResultOK;
  // A successful reply too short to carry a count writes an empty key.
  if (bKey) m_cmdGetAKey.GetKeyText(szKey, ARRAYSIZE(szKey));

  // A stop that came while the key was awaited (it ends that wait) leaves the registry as it
  // was. Under the runs' lock, which the stop takes to say it has begun: a copy that looked
  // before it is written whole.
  EnterCriticalSection(&m_csRuns);
  if (!m_bStopping) {
    CRegKey key;
    if (key.Create(kNvItemKey) == ERROR_SUCCESS) {
      if (dwEsnStatus != kEsnNone) key.SetString(kValueEsn, szEsn);
      if (bKey) key.SetString(kValueKey, szKey);
      key.Flush();
      key.Close();
    }
  }
  LeaveCriticalSection(&m_csRuns);
}
