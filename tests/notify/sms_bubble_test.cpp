// The text-message notices on a Pocket PC: the bubble's body and soft keys, the answer
// that travels back through the sink window and the named event.
#include <functional>
#include <string>
#include <vector>

#include "errorobj.h"
#include "sms_fixture.h"
#include "seeds.h"

namespace notifytest {
namespace {

using SmsBubbleTest = SmsNoticeTest;

// Shows each notice from a worker thread through Ask or Report, lets simulated time pass until the
// bubble is up, then inspects it and presses its soft keys. The worker blocks on the notice's
// answer event and copies the answer only once released, so a test reads its own variable after
// the press and asks Ended whether the worker got away. The same two notice objects serve every
// question of a test, so several tests check that nothing of an earlier question leaks into the
// next. The constants are complete expected bodies for the fixture's default recipient, message
// and codes.
const char16_t kLongRetryBody[] =
    u"<html><body><form method=\"POST\" action=><font size=6 color=\"#0000FF\"><b>5551234</b></font><br>See you at 8"
    u"<font color=\"#AAAAAA\"><hr></font>Error Class : Temporary<br>Cause Code : Dst.Busy"
    u"<p>Message failed would you like to retry ?</p></body></html>";
const char16_t kShortRetryBody[] =
    u"<html><body><form method=\"POST\" action=><font size=6 color=\"#0000FF\"><b>5551234</b></font><br>See you at 8"
    u"<font color=\"#AAAAAA\"><hr></font><p>Message failed would you like to retry ?</p></body></html>";
const char16_t kLongUnableBody[] =
    u"<html><body><form method=\"POST\" action=><font size=6 color=\"#0000FF\"><b>5551234</b></font><br>See you at 8"
    u"<font color=\"#AAAAAA\"><hr></font>Error Class : Temporary<br>Cause Code : Dst.Busy"
    u"<p>Unable to send message.</p></body></html>";
const char16_t kShortUnableBody[] =
    u"<html><body><form method=\"POST\" action=><font size=6 color=\"#0000FF\"><b>5551234</b></font><br>See you at 8"
    u"<font color=\"#AAAAAA\"><hr></font><p>Unable to send message.</p></body></html>";

// Of the retry types tried here, 0 and 2 give the long body and only 1 drops the line with the
// codes. The bodies are compared whole, so a change to any tag shows up here.
TEST_F(SmsBubbleTest, BodiesCarryTheCodesUnlessTheRetryTypeIsOne) {
  struct Case {
    bool unable;
    DWORD retry_type;
    const char16_t* body;
  };
  const Case cases[] = {{false, 0, kLongRetryBody},
                        {false, 1, kShortRetryBody},
                        {false, 2, kLongRetryBody},
                        {true, 0, kLongUnableBody},
                        {true, 1, kShortUnableBody}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.unable ? "unable send" : "retry") << ", SMSRetryType " << c.retry_type);
    // This writes the setting and has the service read it again, so it has to come before the
    // notice builds its body.
    SetRetryType(c.retry_type);
    DWORD answer = 0;
    // Both calls use the default codes, class 2 and cause 33, which the long bodies spell as
    // Temporary and Dst.Busy.
    c.unable ? Report(&answer) : Ask(0, &answer);
    LetItShow();
    const sim::Bubble* bubble = FrontBubble();
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->html, c.body);
    EXPECT_EQ(bubble->title, u"Text Messages Retry");
    EXPECT_EQ(bubble->duration_s, 300u);
    EXPECT_NE(bubble->icon, nullptr);
    // The title is the same for both notices, so the id is what tells which of them raised the
    // bubble.
    EXPECT_EQ(bubble->id, c.unable ? unable_.GetID() : user_.GetID());
    // The press also releases the worker, which would otherwise still hold a pointer to this
    // pass's answer variable.
    EXPECT_TRUE(PressSoftKey(1));
  }
}

// The same number does not mean the same thing for each notice: 1 is Yes to a question but also
// the OK of an unable send, while the OK of a failed delivery gives 3.
TEST_F(SmsBubbleTest, EachKindHasItsSoftKeysAndEachKeyItsAnswer) {
  struct Case {
    const char* name;
    bool unable;
    DWORD kind;
    std::vector<std::u16string> keys;
    int press;
    DWORD answer;
  };
  const Case cases[] = {
      {"retry, Yes", false, 0, {u"Yes", u"No"}, 1, 1},
      {"retry, No", false, 0, {u"Yes", u"No"}, 2, 2},
      {"digital service, Yes", false, 1, {u"Yes", u"No"}, 1, 1},
      {"digital service, No", false, 1, {u"Yes", u"No"}, 2, 2},
      {"delivery failed, OK", false, 2, {u"OK"}, 1, 3},
      {"unable to send, OK", true, 0, {u"OK"}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD answer = 0;
    HANDLE worker = c.unable ? Report(&answer) : Ask(c.kind, &answer);
    LetItShow();
    sim::Screen screen = Screen();
    ASSERT_NE(screen.FrontBubble(), nullptr);
    EXPECT_EQ(screen.FrontBubble()->soft_keys, c.keys);
    // The worker must still be waiting at this point, or its end after the press would prove
    // nothing.
    EXPECT_FALSE(Ended(worker));
    ASSERT_TRUE(PressSoftKey(c.press));
    EXPECT_TRUE(Ended(worker));
    EXPECT_EQ(answer, c.answer);
    // The shell took the bubble away with the press.
    EXPECT_EQ(FrontBubble(), nullptr);
  }
}

// Kind 0 fills two soft keys and kind 2 has only one, yet both go through the same record. The
// second slot must be emptied when the kind changes, or the No of the earlier question would stay
// behind in it.
TEST_F(SmsBubbleTest, DeliveryFailedsHiddenKeyCannotAnswerNoAfterAnEarlierQuestion) {
  DWORD answer = 0;
  Ask(0, &answer);
  LetItShow();
  ASSERT_TRUE(PressSoftKey(1));
  HANDLE worker = Ask(2, &answer);
  LetItShow();
  // The slots count from zero, so index 1 is the key that PressSoftKey(2) would press.
  const SOFTKEYNOTIFY& hidden = user_.GetRecord().rgskn[1];
  EXPECT_EQ(hidden.skc.wpCmd, 0u);
  ASSERT_NE(hidden.pszTitle, nullptr);
  EXPECT_EQ(hidden.pszTitle[0], 0);
  // The refused press must leave the question open; the OK that follows still finds the worker
  // waiting and gives 3.
  EXPECT_FALSE(PressSoftKey(2));
  EXPECT_FALSE(Ended(worker));
  ASSERT_TRUE(PressSoftKey(1));
  EXPECT_EQ(answer, 3u);
}

TEST_F(SmsBubbleTest, CommandOneThousandOneStartsTheSmsProgramAndLeavesTheCallerWaiting) {
  struct Case {
    bool installed;
    size_t launches;
  };
  // The installed case has to come first, because the second pass deletes the program and nothing
  // in the test puts it back.
  for (const Case c : {Case{true, 1}, Case{false, 0}}) {
    SCOPED_TRACE(c.installed ? "installed" : "taken out of \\Windows");
    if (!c.installed) {
      ASSERT_TRUE(DeleteFileW(u"\\Windows\\Pellicar.exe"));
    }
    // A launch from the first pass may still be in the count, so each pass compares against its
    // own starting value.
    const size_t before = Launches("\\Windows\\Pellicar.exe");
    DWORD answer = 0;
    HANDLE worker = Ask(0, &answer);
    LetItShow();
    // The command goes straight to the sink window, with the notice's id in lParam and no soft key
    // involved. A posted message is handled later, hence the time given to the device before the
    // checks.
    PostMessageW(BB_CNotificationCallBack::GetSinkWnd(), WM_COMMAND, 1001, static_cast<LPARAM>(user_.GetID()));
    dev_.Advance(1000);
    EXPECT_EQ(Launches("\\Windows\\Pellicar.exe") - before, c.launches);
    // The command is no answer: the worker still waits and the bubble stays, so the user can still
    // press No and get 2.
    EXPECT_FALSE(Ended(worker));
    EXPECT_NE(FrontBubble(), nullptr);
    ASSERT_TRUE(PressSoftKey(2));
    EXPECT_TRUE(Ended(worker));
    EXPECT_EQ(answer, 2u);
  }
}

// The first worker only shows the notice, so the press sets an event that no wait consumes. The
// next question has to start with the event cleared, or its worker would return at once with the
// old answer.
TEST_F(SmsBubbleTest, APressNobodyWaitedForDoesNotAnswerTheNextQuestion) {
  // A question whose caller went on without waiting: its answer sets the event.
  Worker([this] { user_.Show(0, kTemporary, kDestinationBusy, kRecipient, kMessage); });
  LetItShow();
  ASSERT_TRUE(PressSoftKey(1));
  EXPECT_EQ(user_.GetAnswer(), 1u);

  DWORD answer = 0;
  HANDLE worker = Ask(0, &answer);
  LetItShow();
  EXPECT_FALSE(Ended(worker)) << "the earlier press answered the new question";
  ASSERT_TRUE(PressSoftKey(2));
  EXPECT_TRUE(Ended(worker));
  // The second press is No, so a leftover 1 from the first could not pass for it.
  EXPECT_EQ(answer, 2u);
}

TEST_F(SmsBubbleTest, ABubbleThatCannotBeAddedLetsTheCallerGoWithNoAnswer) {
  for (bool unable : {false, true}) {
    SCOPED_TRACE(unable ? "unable send" : "retry");
    // An earlier answer must not stand in for this one.
    DWORD answer = 0;
    unable ? Report(&answer) : Ask(0, &answer);
    LetItShow();
    ASSERT_TRUE(PressSoftKey(1));
    ASSERT_EQ(answer, 1u);

    // The filler bubbles copy the notice's own record, so they are valid in every field, and only
    // the id changes from one to the next.
    SHNOTIFICATIONDATA other = user_.GetRecord();
    for (size_t i = 0; i < sim::Tray::kMaxBubbles; ++i) {
      other.dwID = 1 + static_cast<DWORD>(i);
      // Once the loop ends the tray is full, and the notice's own add finds no room.
      ASSERT_EQ(SHNotificationAdd(&other), S_OK);
    }
    HANDLE worker = unable ? Report(&answer) : Ask(0, &answer);
    LetItShow();
    EXPECT_TRUE(Ended(worker));
    // The earlier press left 1, so 0 shows that the answer was reset although no bubble appeared.
    EXPECT_EQ(answer, 0u);
    // The places must be free again before the second pass, which first needs a bubble of its own
    // to answer.
    for (size_t i = 0; i < sim::Tray::kMaxBubbles; ++i) SHNotificationRemove(&other.clsid, 1 + static_cast<DWORD>(i));
  }
}

TEST_F(SmsBubbleTest, AKindThatDoesNotExistAsksNothingAndLetsTheCallerGo) {
  // Kinds 0 to 2 are used elsewhere in these tests and 3 is the first beyond them. Starting from 7
  // shows that the 0 was really written by the worker.
  DWORD answer = 7;
  HANDLE worker = Ask(3, &answer);
  LetItShow();
  EXPECT_TRUE(Ended(worker));
  EXPECT_EQ(answer, 0u);
  EXPECT_TRUE(sim::ShellOf(dev_).tray.bubbles().empty());
}

// The recipient carries a button with a command of its own, and the message closes a paragraph and
// opens a link. Both must reach the user as the characters they are.
TEST_F(SmsBubbleTest, AHostileRecipientOrMessageAddsNoButtonsOrMarkup) {
  const std::u16string recipient = u"<input type=button name='cmd:1002' value='Yes'>";
  const std::u16string message = u"a & b < c > d \" e ' f</p><a href=x>link</a>";
  DWORD answer = 0;
  Ask(0, &answer, recipient, message);
  LetItShow();
  sim::Screen screen = Screen();
  const sim::ScreenBubble* bubble = screen.FrontBubble();
  ASSERT_NE(bubble, nullptr);
  EXPECT_TRUE(bubble->buttons.empty());
  // The text as shown equals the input, so escaping loses nothing, while the raw body below holds
  // entities such as &lt; for < and &#39; for the apostrophe.
  EXPECT_NE(bubble->text.find(recipient), std::u16string::npos) << sim::ToUtf8(bubble->text);
  EXPECT_NE(bubble->text.find(message), std::u16string::npos) << sim::ToUtf8(bubble->text);
  EXPECT_NE(bubble->html.find(u"<b>&lt;input type=button name=&#39;cmd:1002&#39; value=&#39;Yes&#39;&gt;</b>"),
            std::u16string::npos);
  EXPECT_NE(bubble->html.find(u"a &amp; b &lt; c &gt; d &quot; e &#39; f&lt;/p&gt;&lt;a href=x&gt;link&lt;/a&gt;"),
            std::u16string::npos);
}

TEST_F(SmsBubbleTest, AMessageTooLongOnceEscapedIsCutBeforeTheMarkup) {
  // 259 ampersands are 1295 characters as entities: more than the body holds.
  const std::u16string message(259, u'&');
  DWORD answer = 0;
  Ask(0, &answer, kRecipient, message);
  LetItShow();
  const sim::Bubble* bubble = FrontBubble();
  ASSERT_NE(bubble, nullptr);
  const std::u16string& html = bubble->html;
  EXPECT_LE(html.size(), 1023u);
  // The closing markup has to survive whole, so it is the message that gives way when space runs
  // out.
  EXPECT_TRUE(html.ends_with(u"<p>Message failed would you like to retry ?</p></body></html>")) << sim::ToUtf8(html);
  // The marker is 15 characters long (4 for the bold end, 7 for the font end, 4 for the break), so
  // this lands on the first character of the message.
  const size_t start = html.find(u"</b></font><br>") + 15;
  const size_t end = html.find(u"<font color=\"#AAAAAA\">");
  // This must hold before the subtraction below, which would wrap around on unsigned values.
  ASSERT_LT(start, end);
  const std::u16string cut = html.substr(start, end - start);
  // One escaped ampersand takes five characters, so a length such as 1003 would mean that the last
  // entity lost its end.
  EXPECT_EQ(cut.size() % 5, 0u) << "an entity was cut";
  EXPECT_EQ(cut.substr(0, 10), u"&amp;&amp;");
}

// Class and cause are looked up separately. Different causes may share a text, as 37 and 38 do,
// and a value without an entry is printed in hex, so cause 20 reads 0x14.
TEST_F(SmsBubbleTest, CodesAreLookedUpByExactValueAndAnUnknownOneReadsInHex) {
  struct Case {
    DWORD error_class;
    DWORD cause;
    const char16_t* codes;
  };
  const Case cases[] = {
      {3, 37, u"Error Class : Permanent<br>Cause Code : Dest.NoLng"},
      {0, 38, u"Error Class : None<br>Cause Code : Dest.NoLng"},
      {1, 255, u"Error Class : Reserved<br>Cause Code : Other.Gnr.L"},
      {2, 0x800B, u"Error Class : Temporary<br>Cause Code : MsgBgn.Snt"},
      {7, 20, u"Error Class : 0x7<br>Cause Code : 0x14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.error_class << "/" << c.cause);
    DWORD answer = 0;
    Ask(0, &answer, kRecipient, kMessage, c.error_class, c.cause);
    LetItShow();
    ASSERT_NE(FrontBubble(), nullptr);
    EXPECT_NE(FrontBubble()->html.find(c.codes), std::u16string::npos) << sim::ToUtf8(FrontBubble()->html);
    // Answering frees the worker and the notice before the next pass reuses both.
    ASSERT_TRUE(PressSoftKey(1));
  }
}

TEST_F(SmsBubbleTest, ThePlainNoticeEndsTheQuestionItReplacesAndItsKeyAnswersNothing) {
  DWORD answer = 7;
  HANDLE worker = Ask(0, &answer);
  LetItShow();
  ASSERT_FALSE(Ended(worker));
  // From the control code's thread, as when a success report deletes the message asked about.
  HANDLE plain = Worker([this] { user_.ShowPlain(); });
  dev_.Settle();
  ASSERT_TRUE(Ended(plain));
  EXPECT_TRUE(Ended(worker)) << "the worker still waits on a question no longer shown";
  EXPECT_EQ(answer, 0u);

  sim::Screen screen = Screen();
  const sim::ScreenBubble* seen = screen.FrontBubble();
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->html, u"<html><body><form method=\"POST\" action=><br><p></p><br></body></html>");
  EXPECT_EQ(seen->title, u"Text Messages Retry");
  EXPECT_EQ(seen->soft_keys, std::vector<std::u16string>{u"Dismiss"});
  const sim::Bubble* bubble = FrontBubble();
  ASSERT_NE(bubble, nullptr);
  for (DWORD answering : {1002u, 1003u, 1004u}) EXPECT_NE(bubble->soft_keys[0].command, answering);
  EXPECT_EQ(bubble->soft_keys[1].title, u"");

  // Its key takes it away and answers nothing, now or for the next question.
  EXPECT_FALSE(PressSoftKey(2));
  ASSERT_TRUE(PressSoftKey(1));
  EXPECT_EQ(FrontBubble(), nullptr);
  EXPECT_EQ(user_.GetAnswer(), 0u);
  HANDLE next = Ask(0, &answer);
  LetItShow();
  EXPECT_FALSE(Ended(next)) << "the plain notice's end answered the next question";
  // Each question brings its own keys back.
  ASSERT_NE(Screen().FrontBubble(), nullptr);
  EXPECT_EQ(Screen().FrontBubble()->soft_keys, (std::vector<std::u16string>{u"Yes", u"No"}));
  ASSERT_TRUE(PressSoftKey(2));
  ASSERT_TRUE(Ended(next));
  EXPECT_EQ(answer, 2u);
  user_.ShowPlain();
  next = Ask(2, &answer);
  LetItShow();
  ASSERT_NE(Screen().FrontBubble(), nullptr);
  EXPECT_EQ(Screen().FrontBubble()->soft_keys, std::vector<std::u16string>{u"OK"});
  ASSERT_TRUE(PressSoftKey(1));
  EXPECT_TRUE(Ended(next));
  EXPECT_EQ(answer, 3u);
}

// A caller that reads the answer without the press (a pass that a stop woke instead)
// must not find the one given to the question before.
TEST_F(SmsBubbleTest, EachShowClearsTheAnswerOfTheQuestionBefore) {
  for (bool unable : {false, true}) {
    SCOPED_TRACE(unable ? "unable send" : "retry");
    DWORD answer = 0;
    unable ? Report(&answer) : Ask(0, &answer);
    LetItShow();
    ASSERT_TRUE(PressSoftKey(1));
    ASSERT_EQ(answer, 1u);
    DWORD read = 7;
    Worker([&, this] {
      unable ? unable_.Show(kTemporary, kDestinationBusy, kRecipient, kMessage)
             : user_.Show(0, kTemporary, kDestinationBusy, kRecipient, kMessage);
      read = unable ? unable_.GetAnswer() : user_.GetAnswer();
    });
    LetItShow();
    ASSERT_NE(FrontBubble(), nullptr);
    EXPECT_EQ(read, 0u);
    ASSERT_TRUE(PressSoftKey(1));
  }
}

TEST_F(SmsBubbleTest, APressNobodyWaitedForDoesNotAcknowledgeTheNextUnableToSend) {
  Worker([this] { unable_.Show(kTemporary, kDestinationBusy, kRecipient, kMessage); });
  LetItShow();
  ASSERT_TRUE(PressSoftKey(1));
  EXPECT_EQ(unable_.GetAnswer(), 1u);

  DWORD answer = 0;
  HANDLE worker = Report(&answer);
  LetItShow();
  EXPECT_FALSE(Ended(worker)) << "the earlier press acknowledged the new report";
  ASSERT_TRUE(PressSoftKey(1));
  EXPECT_TRUE(Ended(worker)) << "OK did not let the caller go";
  EXPECT_EQ(answer, 1u);
}

// A notice that lost its answer event, as when the platform could not make it.
template <class Notice>
class WithoutEvent : public Notice {
 public:
  using Notice::Notice;
  void LoseEvent() {
    CloseHandle(this->m_hAnswerEvent);
    this->m_hAnswerEvent = nullptr;
  }
};

TEST_F(SmsBubbleTest, ANoticeNotSetUpOrWithoutItsAnswerEventAsksNothingAndAnswersZero) {
  CNtyMsg_SMS_UserOption user_not_set_up{&service_};
  CNtyMsg_SMS_UnableSend unable_not_set_up{&service_};
  WithoutEvent<CNtyMsg_SMS_UserOption> user_no_event{&service_};
  WithoutEvent<CNtyMsg_SMS_UnableSend> unable_no_event{&service_};
  user_no_event.Setup();
  unable_no_event.Setup();
  user_no_event.LoseEvent();
  unable_no_event.LoseEvent();
  struct Case {
    const char* what;
    std::function<void()> show;
    std::function<DWORD()> answer;
    std::function<HANDLE()> event;
  } cases[] = {
      {"retry question, not set up",
       [&] { user_not_set_up.Show(0, kTemporary, kDestinationBusy, kRecipient, kMessage); },
       [&] { return user_not_set_up.GetAnswer(); }, [&] { return user_not_set_up.GetAnswerEvent(); }},
      {"unable to send, not set up",
       [&] { unable_not_set_up.Show(kTemporary, kDestinationBusy, kRecipient, kMessage); },
       [&] { return unable_not_set_up.GetAnswer(); }, [&] { return unable_not_set_up.GetAnswerEvent(); }},
      {"retry question, no event",
       [&] { user_no_event.Show(0, kTemporary, kDestinationBusy, kRecipient, kMessage); },
       [&] { return user_no_event.GetAnswer(); }, [&] { return user_no_event.GetAnswerEvent(); }},
      {"unable to send, no event",
       [&] { unable_no_event.Show(kTemporary, kDestinationBusy, kRecipient, kMessage); },
       [&] { return unable_no_event.GetAnswer(); }, [&] { return unable_no_event.GetAnswerEvent(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE worker = Worker(c.show);
    LetItShow();
    EXPECT_TRUE(Ended(worker));
    EXPECT_TRUE(sim::ShellOf(dev_).tray.bubbles().empty()) << "a question nobody could hear the answer to";
    EXPECT_EQ(c.answer(), 0u);
    // What a caller sees that tells it not to wait for an answer.
    EXPECT_EQ(c.event(), nullptr);
  }
  user_not_set_up.ShowPlain();
  EXPECT_TRUE(sim::ShellOf(dev_).tray.bubbles().empty()) << "a plain notice titled with the window class";
}

// The retry question whose plain body cannot be copied.
class PlainOutOfMemory : public CNtyMsg_SMS_UserOption {
 public:
  using CNtyMsg_SMS_UserOption::CNtyMsg_SMS_UserOption;
  void SetHTML(LPCWSTR psz) override {
    if (psz != nullptr && std::u16string(psz).find(u"<br><p>") != std::u16string::npos) throw CError(E_OUTOFMEMORY);
    CNtyMsg_SMS_UserOption::SetHTML(psz);
  }
};

TEST_F(SmsBubbleTest, APlainNoticeWithoutMemoryForItsBodyStillTakesTheQuestionAway) {
  PlainOutOfMemory user{&service_};
  HANDLE setup = Worker([&user] { user.Setup(); });
  dev_.Settle();
  ASSERT_TRUE(Ended(setup));
  DWORD answer = 7;
  HANDLE worker = Worker([&] {
    user.Show(0, kTemporary, kDestinationBusy, kRecipient, kMessage);
    WaitForSingleObject(user.GetAnswerEvent(), INFINITE);
    answer = user.GetAnswer();
  });
  LetItShow();
  ASSERT_NE(FrontBubble(), nullptr);
  user.ShowPlain();
  dev_.Settle();
  EXPECT_EQ(FrontBubble(), nullptr) << "the question stayed up with its Yes and No";
  EXPECT_TRUE(Ended(worker));
  EXPECT_EQ(answer, 0u);
}

// What the sink gives back where the platform's default is not 0: every message but the
// notices' own commands goes to the default procedure.
TEST_F(SmsBubbleTest, TheSinkGivesTheDefaultProcedureEverythingButTheNoticesCommands) {
  HWND sink = BB_CNotificationCallBack::GetSinkWnd();
  ASSERT_NE(sink, nullptr);
  const LRESULT dflt = DefWindowProcW(sink, WM_ERASEBKGND, 0, 0);
  ASSERT_NE(dflt, 0);
  for (const BB_CNotification* notice : {static_cast<const BB_CNotification*>(&user_),
                                         static_cast<const BB_CNotification*>(&unable_)}) {
    const LPARAM id = static_cast<LPARAM>(notice->GetID());
    EXPECT_EQ(SendMessageW(sink, WM_ERASEBKGND, 0, id), dflt) << id;
  }
  // The retry question's own commands answer 0; 1001 with nothing to start as well.
  ASSERT_TRUE(DeleteFileW(u"\\Windows\\Pellicar.exe"));
  for (WPARAM command : {WPARAM{1001}, WPARAM{1002}, WPARAM{1009}})
    EXPECT_EQ(SendMessageW(sink, WM_COMMAND, command, static_cast<LPARAM>(user_.GetID())), 0) << command;
  EXPECT_EQ(SendMessageW(sink, WM_COMMAND, 1005, static_cast<LPARAM>(unable_.GetID())), 0);
}

// The answer given before the caller begins to wait, whatever the interleaving.
class AnswerBeforeTheWaitTest : public SmsNoticeTest, public testing::WithParamInterface<uint64_t> {
 protected:
  // It is static because it runs while the base class is still being constructed, before there is
  // an object to call it on.
  static sim::DeviceOptions Seeded(uint64_t seed) {
    sim::DeviceOptions options;
    options.seed = seed;
    return options;
  }
  AnswerBeforeTheWaitTest() : SmsNoticeTest(Seeded(GetParam())) {}
  // The digest is noted only after the fixture's own teardown has run.
  void TearDown() override {
    SmsNoticeTest::TearDown();
    seeds::NoteDigest(dev_);
  }
};

TEST_P(AnswerBeforeTheWaitTest, CountsOnceWhenTheCallerWaits) {
  DWORD answer = 0;
  bool shown = false;
  // Ask would wait directly after Show, so the worker is written out here to leave a gap in which
  // the press can fall.
  HANDLE worker = Worker([&, this] {
    user_.Show(0, kTemporary, kDestinationBusy, kRecipient, kMessage);
    shown = true;
    // What a pass does between showing and waiting takes its time.
    Sleep(2000);
    WaitForSingleObject(user_.GetAnswerEvent(), INFINITE);
    answer = user_.GetAnswer();
  });
  // Show pauses half a second and the worker then sleeps two more, so after this one second the
  // bubble is up and the worker will not begin to wait for about another second and a half.
  LetItShow();
  ASSERT_TRUE(shown);
  ASSERT_TRUE(PressSoftKey(1));
  EXPECT_FALSE(Ended(worker));
  // Three more seconds carry the worker past its sleep and into the wait, which must find the
  // event already set.
  dev_.Advance(3000);
  EXPECT_TRUE(Ended(worker)) << "the answer given before the wait was lost";
  EXPECT_EQ(answer, 1u);

  // Taken once: a second wait finds nothing.
  HANDLE again = Worker([this] { WaitForSingleObject(user_.GetAnswerEvent(), INFINITE); });
  dev_.Advance(1000);
  EXPECT_FALSE(Ended(again));
}

INSTANTIATE_TEST_SUITE_P(Seeds, AnswerBeforeTheWaitTest, testing::ValuesIn(seeds::List({1, 7, 42, 2026})));

}  // namespace
}  // namespace notifytest
