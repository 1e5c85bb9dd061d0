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
//  4) The destructor closes the store.
// Every result is the truth: TRUE only when the change was made (or the radio answered
// the send with success); on FALSE the thread's last error says why, and ERROR_NOT_FOUND
// means no record matched. A flush that fails after the change was written does not
// count: the change stands, and a report said to have failed would be stored again.
// A walk that stops short of the last record (a read fails, or it passes its bound) is a
// failure, never "no record": the operation then changes nothing.
// Each walk has a read position of its own (CSmsRetryWalk), so operations on different
// threads never move each other's place. The read-then-write of an update or delete, and
// StoreReport's update-or-add, are done under a lock held only for that, never across a
// wait, so that two reports of one message at once both count, into one record.
#pragma once

#include <windows.h>

#include "smsretrydb.h"
#include "smsretryrecord.h"
#include "smsretrywalk.h"

class CMyRil;

class CSmsRetry {
 public:
  static constexpr DWORD kSendOptions = 0;
  static constexpr DWORD kSendTimeoutMs = 15000;

  // pDb: the store's open database (opened by OpenStore); pRil: the radio client whose
  // m_cmdSendMsg the sends go through (NULL: no sends); dwMaxWalkRecords: the bound of
  // the walks of StoreReport, UpdateById and DeleteById.
  CSmsRetry(CSmsRetryDb* pDb, CMyRil* pRil, DWORD dwMaxWalkRecords = CSmsRetryWalk::kMaxRecords);
  virtual ~CSmsRetry();

  virtual BOOL OpenStore();
  // A new record of the report with retry count 0, stamped with the local time.
  virtual BOOL AddRecord(const SmsRetryRecord* pRecord);
  // The first record with the identifier, sent again unchanged through the radio client,
  // waiting up to kSendTimeoutMs for the radio's answer. TRUE only for the radio's result 1.
  virtual BOOL SendById(DWORD dwMsgId);
  // The first record with the identifier (0 included) goes; at most one per call.
  virtual BOOL DeleteById(DWORD dwMsgId);
  // A further failure of class 2 or 3 onto the first record with the (non-zero)
  // identifier: its retry count, class and cause change. Any other class updates nothing.
  virtual BOOL UpdateById(DWORD dwMsgId, DWORD dwErrorClass, DWORD dwCauseCode);

  // What the store control code does with a failure report: UpdateById with its
  // identifier, class and cause, or else AddRecord when the store holds no record that
  // the report changes. Not when the walk failed: the report may be stored already.
  // Not virtual, so the operations keep their slots.
  BOOL StoreReport(const SmsRetryRecord* pRecord);

 protected:
  // One send of a stored message through m_cmdSendMsg; one at a time, since the command
  // object serves one request at a time: a second sender is refused at once
  // (ERROR_SHARING_VIOLATION) rather than take the first one's answer.
  BOOL SendStoredMessage(const RILMESSAGE* pMessage);

  CSmsRetryDb* const m_pDb;
  CMyRil* const m_pRil;

 private:
  CSmsRetry(const CSmsRetry&);
  CSmsRetry& operator=(const CSmsRetry&);

  // The work of AddRecord (on an aligned copy) and of UpdateById; *pbNoneToChange: on
  // FALSE, whether the store held no record that the update changes.
  BOOL Add(const SmsRetryRecord& record);
  BOOL Update(DWORD dwMsgId, DWORD dwErrorClass, DWORD dwCauseCode, BOOL* pbNoneToChange);

  const DWORD m_dwMaxWalkRecords;
  CRITICAL_SECTION m_csChange;  // an update's or delete's walk and write, a StoreReport; nothing longer
  CRITICAL_SECTION m_csSend;    // guards m_bSending only
  BOOL m_bSending;
};
