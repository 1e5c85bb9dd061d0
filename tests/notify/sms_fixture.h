// Both text-message notices set up on the service window's thread, shown from workers
// that then wait as the retry passes do.
#pragma once

#include "notify_fixture.h"
#include "ntymsg_sms_unablesend.h"
#include "ntymsg_sms_useroption.h"

namespace notifytest {

inline const char16_t kRecipient[] = u"5551234";
inline const char16_t kMessage[] = u"See you at 8";
constexpr DWORD kTemporary = 2;
constexpr DWORD kDestinationBusy = 33;

class SmsNoticeTest : public NotifyTest {
 protected:
  explicit SmsNoticeTest(sim::DeviceOptions options = {}) : NotifyTest(std::move(options)) {}

  void SetUp() override {
    NotifyTest::SetUp();
    if (HasFatalFailure()) return;
    StartLoop([this] {
      user_.Setup();
      unable_.Setup();
    });
  }
  void SetRetryType(DWORD type) {
    SetDword(u"SMSRetryType", type);
    service_.ReadSettings();
  }

  // The retry question from a worker; on a Pocket PC the worker then waits for the answer.
  HANDLE Ask(DWORD kind, DWORD* answer, std::u16string recipient = kRecipient, std::u16string message = kMessage,
             DWORD error_class = kTemporary, DWORD cause = kDestinationBusy) {
    return Worker([=, this] {
      user_.Show(kind, error_class, cause, recipient.c_str(), message.c_str());
      if (!user_.GetSmartphone()) WaitForSingleObject(user_.GetAnswerEvent(), INFINITE);
      *answer = user_.GetAnswer();
    });
  }
  HANDLE Report(DWORD* answer, std::u16string recipient = kRecipient, std::u16string message = kMessage,
                DWORD error_class = kTemporary, DWORD cause = kDestinationBusy) {
    return Worker([=, this] {
      unable_.Show(error_class, cause, recipient.c_str(), message.c_str());
      if (!unable_.GetSmartphone()) WaitForSingleObject(unable_.GetAnswerEvent(), INFINITE);
      *answer = unable_.GetAnswer();
    });
  }
  // Past Show's half-second pause: the bubble or the dialog is up.
  void LetItShow() { dev_.Advance(1000); }

  CNtyMsg_SMS_UserOption user_{&service_};
  CNtyMsg_SMS_UnableSend unable_{&service_};
};

}  // namespace notifytest
