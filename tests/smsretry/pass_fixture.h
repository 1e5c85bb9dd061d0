// The retry passes as the service runs them: the store on its own database, the radio
// client it sends through, and both text-message notices set up on the service window's
// thread of a device into which Talvorin.dll is loaded. Passes run on worker threads;
// the user answers through the shell (soft keys, or keys on a Smartphone).
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/database.h"
#include "hal_ril.h"
#include "myril.h"
#include "radio/radio.h"
#include "radio/sms_message.h"
#include "shell/shell.h"
#include "sms_fixture.h"
#include "smsretry.h"
#include "smsretrydb.h"
#include "store_fixture.h"
#include "windows/window_system.h"

namespace passtest {

using sim::RadioRequest;

constexpr DWORD kTemporary = 2;
constexpr DWORD kPermanent = 3;
constexpr DWORD kReserved = 1;  // a class no pass acts on
constexpr DWORD kNetworkNotReady = 0x8005;
constexpr DWORD kNotAllowed = 0x8007;
constexpr DWORD kBusy = 33;
constexpr uint64_t kDayMs = 86400000;

// A record's message: its identifier tells recipient and text apart.
inline RILMESSAGE MessageOf(DWORD id) {
  const char16_t digit = static_cast<char16_t>(u'0' + id % 10);
  return sim::BuildSmsMessage({0x20001, std::u16string(u"555") + digit, std::u16string(u"Message ") + digit});
}
inline std::vector<uint8_t> BytesOf(DWORD id) {
  const RILMESSAGE m = MessageOf(id);
  return std::vector<uint8_t>(m.rgbData, m.rgbData + sizeof m.rgbData);
}

class PassTest : public notifytest::SmsNoticeTest {
 protected:
  explicit PassTest(sim::DeviceOptions options = {}) : SmsNoticeTest(std::move(options)) {}

  void SetUp() override {
    SmsNoticeTest::SetUp();
    if (HasFatalFailure()) return;
    Connect(&user_, &unable_);
  }
  // The radio client, the open store and the notices it shows, as the service's start-up
  // leaves them; the store logs into log_.
  void Connect(CNtyMsg_SMS_UserOption* user, CNtyMsg_SMS_UnableSend* unable) {
    ASSERT_EQ(ril_.Initialize(HAL_CRIL::kAllClasses), S_OK);
    ASSERT_TRUE(store_.OpenStore()) << GetLastError();
    store_.SetNotices(user, unable);
    connected_unable_ = unable;
    store_.SetLog(&log_);
    ril_.m_bRegistered = TRUE;
    ril_.m_bInService = TRUE;
    dev_.Settle();
  }
  // Whether a line the store logged contains text.
  bool Logged(const std::u16string& text) const {
    for (const std::u16string& line : log_.lines)
      if (line.find(text) != std::u16string::npos) return true;
    return false;
  }
  void TearDown() override {
    for (HANDLE h : workers_) EXPECT_TRUE(Ended(h)) << "a pass is still waiting";
    SmsNoticeTest::TearDown();
  }

  // A record as reports leave it: added with the class and cause, its count then written.
  CEOID Seed(DWORD id, DWORD error_class, DWORD retries, DWORD cause = kBusy) {
    SmsRetryRecord r;
    r.dwMsgId = id;
    r.dwErrorClass = error_class;
    r.dwCauseCode = cause;
    r.rmMessage = MessageOf(id);
    EXPECT_TRUE(store_.AddRecord(&r));
    const CEOID oid = Records().back().oid;
    WriteProp(oid, CSmsRetryDb::kPropRetries, retries);
    return oid;
  }
  void WriteProp(CEOID oid, CEPROPID propid, DWORD value) {
    CEPROPVAL p{};
    p.propid = propid;
    p.val.ulVal = value;
    EXPECT_NE(CeWriteRecordProps(db_.GetHandle(), oid, 1, &p), 0u);
  }
  // Moves a record's time stamp into the past by ms.
  void Age(CEOID oid, uint64_t ms) {
    for (const storetest::Stored& s : Records())
      if (s.oid == oid) {
        const uint64_t ft = static_cast<uint64_t>(*s.stamp) - ms * 10000;
        CEPROPVAL p{};
        p.propid = CSmsRetryDb::kPropStamp;
        p.val.filetime.dwLowDateTime = static_cast<DWORD>(ft);
        p.val.filetime.dwHighDateTime = static_cast<DWORD>(ft >> 32);
        EXPECT_NE(CeWriteRecordProps(db_.GetHandle(), oid, 1, &p), 0u);
        return;
      }
    ADD_FAILURE() << "no record " << oid;
  }
  void SetRadioState(DWORD sys_type, DWORD hybrid) {
    SetDword(u"SysType", sys_type, u"System\\OEM_State\\RSSI");
    SetDword(u"Hybrid_Ind", hybrid, u"System\\OEM_State\\RSSI");
  }

  std::vector<storetest::Stored> Records() {
    std::vector<sim::db::RecordView> views;
    std::string error;
    std::vector<storetest::Stored> out;
    if (!sim::db::ListRecords(dev_, storetest::kVolume, storetest::kDatabase, &views, &error)) {
      ADD_FAILURE() << error;
      return out;
    }
    for (const auto& v : views) {
      storetest::Stored s;
      s.oid = v.oid;
      s.stamp = v.Number(CSmsRetryDb::kPropStamp);
      s.id = v.Number(CSmsRetryDb::kPropMsgId);
      s.error_class = v.Number(CSmsRetryDb::kPropClass);
      s.cause = v.Number(CSmsRetryDb::kPropCause);
      s.retries = v.Number(CSmsRetryDb::kPropRetries);
      if (const sim::db::Value* m = v.Find(CSmsRetryDb::kPropMessage)) s.message = m->bytes;
      out.push_back(std::move(s));
    }
    return out;
  }
  std::vector<int64_t> Ids() {
    std::vector<int64_t> ids;
    for (const storetest::Stored& s : Records()) ids.push_back(s.id.value_or(-1));
    return ids;
  }
  std::vector<std::vector<uint8_t>> Sent() {
    std::vector<std::vector<uint8_t>> sent;
    for (const sim::RadioRequestRecord& r : dev_.radio().Requests(RadioRequest::Send)) sent.push_back(r.input);
    return sent;
  }

  // A pass on a worker thread, as the SMS workers run them; *result once it returned.
  HANDLE SendFailPass(BOOL* result) {
    return Worker([this, result] { *result = store_.RunSendFailPass(); });
  }
  HANDLE UnableSendPass(BOOL* result) {
    return Worker([this, result] { *result = store_.RunUnableSendPass(); });
  }
  // The registration-time pass, started as the phone event logic starts it.
  void StartRetryPass() {
    ril_.m_hRetryThread = CreateThread(nullptr, 0, CMyRil::RetryPassThread, &ril_, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(ril_.m_hRetryThread, nullptr);
    ResumeThread(ril_.m_hRetryThread);
  }

  // The user's press: a soft key (1 left, 2 right) or, on a Smartphone, a key.
  bool Press(int soft_key, UINT vk = 0) {
    if (vk != 0) {
      const bool pressed = sim::WindowsOf(dev_).PressKey(vk);
      dev_.Settle();
      return pressed;
    }
    return PressSoftKey(soft_key);
  }
  // Which notice is in front: a bubble's identifier on a Pocket PC, the dialog's prompt
  // on a Smartphone. Empty when none is up.
  std::u16string NoticeUp() {
    sim::Screen screen = Screen();
    if (const sim::Bubble* b = FrontBubble()) return b->id == connected_unable_->GetID() ? u"unable" : u"user";
    if (screen.foreground && screen.foreground->dialog) {
      for (const auto& c : screen.foreground->controls)
        if (c.text == u"Unable to send message.") return u"unable";
      return u"user";
    }
    return u"";
  }

  CMyRil ril_;
  CSmsRetryDb db_;
  CSmsRetry store_{&db_, &ril_};
  storetest::KeptLog log_;
  CNtyMsg_SMS_UnableSend* connected_unable_ = &unable_;
};

}  // namespace passtest
