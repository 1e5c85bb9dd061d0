// CSmsRetry: the store of failed text messages. It keeps each reported failure as a
// record, updates it at a further failure of the same message, deletes it when the
// message is reported sent, and sends a stored message again on request.
//
// How to use it:
//  1) The library holds one, built on the one open store (a CSmsRetryDb) and the radio
//     client it sends through: CSmsRetry store(&db, &ril). Both must outlive it.
//  2) Start-up calls OpenStore once; until it succeeds every operation fails cleanly
//     (ERROR_INVALID_HANDLE).
//  3) A failure report: StoreReport, which updates the message's record or else adds the
//     report. A success report (IsSmsSuccessReport): DeleteById. A resend request:
//     SendById.
//  4) For the passes, connect the two notices once they are set up:
//     SetNotices(&userOption, &unableSend). The first SMS worker then runs
//     RunSendFailPass, the second RunUnableSendPass, each time its event is signalled.
//     Until a notice is connected, a record that would be shown to the user is left as
//     it is (as an unanswered notice).
//  5) SetLog(&log) to have failed flushes and walks that stop short logged (optional).
//  6) The destructor closes the store.
// Every result is the truth: TRUE only when the change was made (or the radio answered
// the send with success); on FALSE the thread's last error says why, and ERROR_NOT_FOUND
// means no record matched. A record found but gone before its delete (a pass took it)
// counts as deleted; one found whose update write failed is not stored again. A flush
// that fails after the change was written does not count: the change stands, and a
// report said to have failed would be stored again; the flush is owed then, logged, and
// tried again at the next change and at the start of each pass.
// A walk that stops short of the last record (a read fails, or it passes its bound) is a
// failure, never "no record": the operation then changes nothing.
// Each walk has a read position of its own (CSmsRetryWalk), so operations on different
// threads never move each other's place; a pass holds no lock while it waits for the user.
// Every send of a stored message waits its turn at the send command (SendInTurn): a
// second sender is sent after the first has its answer, not refused. The read-then-write
// of an update or delete, and StoreReport's update-or-add, are done under a lock held
// only for that, never across a wait, so that two reports of one message at once both
// count, into one record.
#pragma once

#include <windows.h>

#include "smsretrydb.h"
#include "smsretryrecord.h"
#include "smsretrywalk.h"

class CMyRil;
class HAL_CLog;
class CNtyMsg_SMS_UnableSend;
class CNtyMsg_SMS_UserOption;
class HAL_CRIL_SendMsg;

class CSmsRetry {
 public:
  static constexpr DWORD kSendOptions = 0;
  static constexpr DWORD kSendTimeoutMs = 15000;
  // The buffers GetMessageSummary fills, in characters with the terminator.
  static constexpr int kRecipientChars = 256;
  static constexpr int kExcerptChars = 260;

  // pDb: the store's open database (opened by OpenStore); pRil: the radio client whose
  // m_cmdSendMsg the sends go through (NULL: no sends); dwMaxWalkRecords: the bound of
  // the walks of StoreReport, UpdateById, DeleteById and the two passes.
  CSmsRetry(CSmsRetryDb* pDb, CMyRil* pRil, DWORD dwMaxWalkRecords = CSmsRetryWalk::kMaxRecords);
  virtual ~CSmsRetry();

  virtual BOOL OpenStore();
  // A new record of the report with retry count 0, stamped with the local time.
  virtual BOOL AddRecord(const SmsRetryRecord* pRecord);
  // The first record with the identifier, sent again unchanged through the radio client
  // (SendInTurn: after any send already at the command). TRUE only for the radio's result 1.
  virtual BOOL SendById(DWORD dwMsgId);
  // The first record with the identifier (0 included) goes; at most one per call.
  virtual BOOL DeleteById(DWORD dwMsgId);
  // A further failure of class 2 or 3 onto the first record with the (non-zero)
  // identifier: its retry count, class and cause change. Any other class updates nothing.
  virtual BOOL UpdateById(DWORD dwMsgId, DWORD dwErrorClass, DWORD dwCauseCode);
  // Asks about each temporary failure with fewer than three retries and each permanent
  // failure not yet told, and acts on the answer. FALSE only when the walk cannot start.
  virtual BOOL RunSendFailPass();
  // Tells the user of each temporary failure with three retries or more; acknowledged,
  // the record goes. FALSE only when the walk cannot start.
  virtual BOOL RunUnableSendPass();
  // The recipient (into kRecipientChars, left as given for a type without one) and an
  // excerpt of the text (into kExcerptChars: 30 characters, then "...") of a stored
  // message. Fields that reach past the message or the buffers are cut there. TRUE.
  virtual BOOL GetMessageSummary(DWORD cbMessage, const BYTE* pbMessage, LPWSTR pszRecipient, LPWSTR pszExcerpt);
  // The text of a stored message as the excerpt is taken from it, into pszText (cchText
  // with the terminator; cut at cchText - 1 units, and at the message's end); its length.
  static int GetMessageText(DWORD cbMessage, const BYTE* pbMessage, LPWSTR pszText, int cchText);
  // FALSE exactly when the radio state in the registry says SysType 3 and Hybrid_Ind 0.
  virtual BOOL IsDigitalServiceAvailable();

  // The notices the send-failure and unable-to-send passes show (either may be NULL).
  void SetNotices(CNtyMsg_SMS_UserOption* pUserOption, CNtyMsg_SMS_UnableSend* pUnableSend);
  // A manual-reset event the owner sets when it stops (NULL: none). Once set, a pass
  // waiting for the user's answer returns and leaves that record as it is, and a pass
  // reads no further record. The owner keeps it open while a pass may run.
  void SetStopEvent(HANDLE hStop);
  // The service's log (NULL: none); it must outlive the store's use.
  void SetLog(HAL_CLog* pLog);

  // What IsDigitalServiceAvailable reads, for a thread that has no store at hand.
  static BOOL DigitalServiceInRegistry();
  // The one way a stored message goes to the radio: through pCmd, after any send already
  // waiting there has had its answer, waiting up to kSendTimeoutMs for this one's. TRUE
  // only for the radio's result 1; else ERROR_TIMEOUT (no answer, no radio) or
  // ERROR_WRITE_FAULT (a failure result or the layer's refusal).
  static BOOL SendInTurn(HAL_CRIL_SendMsg* pCmd, const RILMESSAGE* pMessage);

  // What the store control code does with a failure report: UpdateById with its
  // identifier, class and cause, or else AddRecord when the store holds no record that
  // the report changes. Not when the walk failed: the report may be stored already.
  // A success report is DeleteById's. Not virtual, so the operations keep their slots.
  BOOL StoreReport(const SmsRetryRecord* pRecord);

 protected:
  // A send of a stored message through m_cmdSendMsg (ERROR_NOT_SUPPORTED without a radio
  // client).
  BOOL SendStoredMessage(const RILMESSAGE* pMessage);

  CSmsRetryDb* const m_pDb;
  CMyRil* const m_pRil;

 private:
  CSmsRetry(const CSmsRetry&);
  CSmsRetry& operator=(const CSmsRetry&);

  // A change made to the record it is given, through the walk's own database handle.
  typedef BOOL (*PFN_CHANGE)(CSmsRetryDb& db, const SMSRETRY_ENTRY& stored, const void* pvContext);

  // The work of AddRecord (on an aligned copy) and of UpdateById; *pbNoneToChange: on
  // FALSE, whether the store held no record that the update changes.
  BOOL Add(const SmsRetryRecord& record);
  BOOL Update(DWORD dwMsgId, DWORD dwErrorClass, DWORD dwCauseCode, BOOL* pbNoneToChange);
  // Finds the first record with the identifier and changes it, under m_csChange.
  // bGoneIsDone: a record found that went before the change counts as changed (a delete).
  BOOL ChangeFirst(DWORD dwMsgId, PFN_CHANGE pfnChange, const void* pvContext, BOOL bGoneIsDone,
                   BOOL* pbNoneToChange);
  // What one record of a pass comes to, given the user's answer. Each acts only on a
  // record still stored, the one the user was shown.
  void OnSendFailRecord(CSmsRetryWalk* pWalk, const SMSRETRY_ENTRY& entry);
  void OnUnableSendRecord(CSmsRetryWalk* pWalk, const SMSRETRY_ENTRY& entry);
  void DeleteRecordOf(CSmsRetryWalk* pWalk, const SMSRETRY_ENTRY& entry);
  void SetToldOf(CSmsRetryWalk* pWalk, const SMSRETRY_ENTRY& entry);
  void ResendRecord(CSmsRetryWalk* pWalk, const SMSRETRY_ENTRY& entry);
  BOOL IsStillStored(CSmsRetryWalk* pWalk, const SMSRETRY_ENTRY& entry);
  // The flush after a change; a failure is logged and owed.
  void FlushChange(CSmsRetryDb& db);
  // A flush owed since a change's failed, tried again.
  void RetryOwedFlush();
  void LogWalkEnd(LPCWSTR pszPass, const CSmsRetryWalk& walk);

  const DWORD m_dwMaxWalkRecords;
  CRITICAL_SECTION m_csChange;  // an update's or delete's walk and write, a StoreReport; nothing longer
  CNtyMsg_SMS_UserOption* m_pUserOption;
  CNtyMsg_SMS_UnableSend* m_pUnableSend;
  HANDLE m_hStop;
  HAL_CLog* m_pLog;
  BOOL m_bFlushOwed;  // under m_csChange: a change stands that no flush has made durable

  BOOL IsStopping() const;
};
