// The registration-time pass over the SMS retry store, on a thread of its own.
#include <windows.h>
// after windows.h, which declares the types it builds on
#include <oleauto.h>
#include <pm.h>
#include <string.h>

#include "myril.h"
#include "smsretry.h"
#include "smsretrydb.h"
#include "smsretrywalk.h"

namespace {

constexpr DWORD kRetriesWaiting = 1;  // told, or waiting for digital service
// A record of exactly one day (age 1.0) still has its day. Automation dates keep whole
// seconds, so a record expires from one second past a day; the half second of margin keeps
// that from resting on the last bit of a difference of two doubles.
constexpr double kSecondsPerDay = 86400.0;
constexpr double kExpiryDays = 1.0 + 0.5 / kSecondsPerDay;

BOOL IsDigitalServiceCause(DWORD dwCauseCode) { return dwCauseCode == 0x8005 || dwCauseCode == 0x8007; }

// The record's age in days by the local time now; FALSE when a date cannot be converted.
BOOL AgeInDays(const FILETIME& ftStamp, double* pdAge) {
  SYSTEMTIME stNow;
  GetLocalTime(&stNow);
  SYSTEMTIME stStamp;
  double dNow = 0;
  double dStamp = 0;
  if (!FileTimeToSystemTime(&ftStamp, &stStamp)) return FALSE;
  if (!SystemTimeToVariantTime(&stNow, &dNow) || !SystemTimeToVariantTime(&stStamp, &dStamp)) return FALSE;
  *pdAge = dNow - dStamp;
  return TRUE;
}

}  // namespace

DWORD WINAPI CMyRil::RetryPassThread(LPVOID pvRil) {
  static_cast<CMyRil*>(pvRil)->RunRetryPass();
  return 0;
}

void CMyRil::RunRetryPass() {
  BOOL bUnattended = FALSE;
  CSmsRetryDb db;
  if (db.OpenDatabase(TRUE)) {
    // The walk reads through the pass's own handle, so nothing else moves its place.
    CSmsRetryWalk walk;
    if (walk.BeginOn(&db)) {
      PowerPolicyNotify(PPN_UNATTENDEDMODE, TRUE);
      bUnattended = TRUE;
      SMSRETRY_ENTRY entry;
      while (walk.Next(&entry)) {
        double dAge = 0;
        const BOOL bAged = AgeInDays(entry.ftStamp, &dAge);
        if (!m_bRegistered || m_bStopping) break;
        if (entry.dwRetryCount != kRetriesWaiting) continue;
        // A stamp that cannot be read as a date is neither dropped nor sent.
        if (!bAged) continue;
        if (dAge > kExpiryDays) {
          walk.Db().DeleteRecord(entry.oid);
          walk.Db().Flush();
        } else if (entry.dwErrorClass == kSmsClassPermanent && IsDigitalServiceCause(entry.dwCauseCode) &&
                   CSmsRetry::DigitalServiceInRegistry()) {
          RILMESSAGE message;
          if (entry.pbMessage != NULL && entry.cbMessage == sizeof(message.rgbData)) {
            memcpy(message.rgbData, entry.pbMessage, sizeof(message.rgbData));
            CSmsRetry::SendInTurn(&m_cmdSendMsgRetry, &message);
          }
        }
      }
      walk.End();
    }
    db.CloseDatabase();
  }
  // Out of unattended mode before the handle is cleared: a pass started after that
  // cannot have its request undone by this one's.
  if (bUnattended) PowerPolicyNotify(PPN_UNATTENDEDMODE, FALSE);
  EndRun(&m_hRetryThread);
}
