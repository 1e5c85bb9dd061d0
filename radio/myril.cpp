#include "myril.h"

#include <oleauto.h>

CMyRil::CMyRil()
    : m_bRadioOn(FALSE),
      m_dRadioOnTime(0),
      m_bRegistered(FALSE),
      m_hRetryThread(NULL),
      m_hProvisionThread(NULL),
      m_bInService(FALSE),
      m_dwLastRetryTick(0),
      m_dwLastRegStatus(0),
      m_pService(NULL),
      m_pMipError(NULL),
      m_pSignalFade(NULL) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  // A date the conversion refuses leaves 0: the radio then counts as on since long ago.
  SystemTimeToVariantTime(&st, &m_dRadioOnTime);
}

// The members go first, in reverse order, each dropping its pending entries; the base's
// destructor then deinitialises.
CMyRil::~CMyRil() {}

void CMyRil::SetHomeOnlyNotice(CRil_GetRoamingMode::PFN_HOMEONLY pfnShow, LPVOID pvContext) {
  m_cmdGetRoamingMode.SetHomeOnlyNotice(pfnShow, pvContext);
}

void CMyRil::SetLinks(CMyService* pService, CNtyMsg_MIP_Error* pMipError, CNtyMsg_Signal_Fade* pSignalFade) {
  m_pService = pService;
  m_pMipError = pMipError;
  m_pSignalFade = pSignalFade;
}
