// The device program's radio commands, checked before the device powers on: what each
// line binds, and every malformed line refused with the reason a person can act on.
#include <gtest/gtest.h>

#include <string>

#include "commands.h"
#include "line_cases.h"

namespace {

using line_cases::LineCase;
using line_cases::Refusal;

// Compiles single lines of the device program and compares the reason for a refusal with the
// expected one. Each LineCase pairs a line with a part of the message, or with an empty text when
// the line must compile. RadioLine takes lines on their own, while AskLine takes those that need a
// radio listen before them, which it hands to Refusal as the second argument. The plain tests at
// the end check field limits with lines one character apart, and the order of listen and ask.
class RadioLine : public line_cases::LineTest {};

TEST_P(RadioLine, CompilesOrSaysWhy) { Check(); }

// Several lines mark a limit: a latency of 1s passes and 2d doesn't, since a day is the most;
// 0x100000000 is one more than 32 bits can hold; hex:123 has an odd number of digits. A key's
// count may exceed its text, as 600 does for 12345, which makes a reply that claims more than it
// carries. The last line is refused only for want of a radio listen; the same line compiles in
// AskLine.
INSTANTIATE_TEST_SUITE_P(
    Lines, RadioLine,
    ::testing::Values(
        LineCase{"radio present 1", ""}, LineCase{"radio present 0 notify", ""},
        LineCase{"radio present 2", "the presence (0 or 1)"}, LineCase{"radio present 1 loudly", "only notify"},
        LineCase{"radio equipment full", ""}, LineCase{"radio equipment off", ""}, LineCase{"radio equipment 4", ""},
        LineCase{"radio equipment sideways", "full, off or a number"}, LineCase{"radio register home", ""},
        LineCase{"radio register roaming", ""}, LineCase{"radio register none", ""},
        LineCase{"radio register away", "home, roaming, none"}, LineCase{"radio time 2026-12-22 10:00:00", ""},
        LineCase{"radio time 2026-13-01 10:00", "a real date and time"}, LineCase{"radio time form 12", ""},
        LineCase{"radio time form 8", "16 or 12 bytes"}, LineCase{"radio roaming 1 3", ""},
        LineCase{"radio roaming 1", "too few words"}, LineCase{"radio akey \"1234567890\"", ""},
        LineCase{"radio akey \"12345\" count 600", ""}, LineCase{"radio akey 12345", "double quotes"},
        LineCase{"radio akey \"1\" 600", "only count N"}, LineCase{"radio reply send 3", ""},
        LineCase{"radio reply send none", ""}, LineCase{"radio reply roaming data hex:01000000 03000000", ""},
        LineCase{"radio reply roaming data default", ""}, LineCase{"radio reply roaming data hex:123", "pairs"},
        LineCase{"radio reply presence 3", "answered at once"}, LineCase{"radio reply dial 3", "the request kind is"},
        LineCase{"radio latency send 200ms", ""}, LineCase{"radio latency notify 1s", ""},
        LineCase{"radio latency send 2d", "at most a day"}, LineCase{"radio latency initialize 1s", "answered at once"},
        LineCase{"radio refuse roaming", ""}, LineCase{"radio refuse presence 0x80070005", ""},
        LineCase{"radio refuse send 5", "negative HRESULT"}, LineCase{"radio notify 0x800007E4", ""},
        LineCase{"radio notify 0x800007E4 hex:00000000 43000000", ""}, LineCase{"radio notify 0x00040001 u32:2", ""},
        LineCase{"radio notify 0x00040001 02000000", "hex:... or u32:..."},
        LineCase{"radio notify 0x100000000", "the notification code"},
        LineCase{"expect radio request send count=1", ""}, LineCase{"expect radio request send", "too few words"},
        LineCase{"expect radio request send at=1", "options: count="},
        LineCase{"radio ask send", "no radio listen before this line"}));

// Sent messages, checked by recipient and text.
INSTANTIATE_TEST_SUITE_P(
    Sent, RadioLine,
    ::testing::Values(
        LineCase{"expect radio sent to=\"5551234\"", ""},
        LineCase{"expect radio sent to=\"5551234\" text~\"late\" count=2", ""},
        LineCase{"expect radio sent to~\"555\" text=\"Running late\"", ""},
        LineCase{"expect radio sent text~\"late\" count=0", ""}, LineCase{"expect radio sent", ""},
        LineCase{"expect radio sent to=5551234", "unexpected to=5551234"},
        LineCase{"expect radio sent to=\"1\" to=\"2\"", "to given twice"},
        LineCase{"expect radio sent count=1 count=2", "count= given twice"},
        LineCase{"expect radio sent count=x", "count= takes how many"},
        LineCase{"expect radio sent from=\"1\"", "one of: to="},
        LineCase{"expect radio sent \"5551234\"", "one of: to="}));

// The stand-in program's send of a built message; every mistake found before power-on.
class AskLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(AskLine, CompilesAfterListenOrSaysWhy) {
  // The reason comes back as text, empty when the line compiles. With the radio listen in front, a
  // refusal here is about the ask line itself and not about its place in the program.
  const std::string why = Refusal(GetParam().line, "radio listen");
  // An empty expectation needs a branch of its own: every string contains the empty one, so the
  // search below would also accept a line that was refused.
  if (*GetParam().refusal == 0) {
    EXPECT_EQ(why, "");
  } else {
    // Only a part of the message has to match, so the wording around it can change without
    // touching the table; the full reason is printed on a failure.
    EXPECT_NE(why.find(GetParam().refusal), std::string::npos) << why;
  }
}

// The message type decides which fields are allowed: 0x20004 takes a text but no recipient, 7
// takes no text, and only 0x20008 takes an encoding. The encoding line without type= is refused,
// so the type used by default isn't 0x20008. The form to~ is a match for expect lines and can't
// fill a field, and roaming takes no recipient at all.
INSTANTIATE_TEST_SUITE_P(
    Lines, AskLine,
    ::testing::Values(
        LineCase{"radio ask send", ""}, LineCase{"radio ask send to=\"5551234\" text=\"Running late\"", ""},
        LineCase{"radio ask send to=\"555\" text=\"AB\" type=0x20008 encoding=3", ""},
        LineCase{"radio ask send text=\"no one\" type=0x20004", ""},
        LineCase{"radio ask send type=0x30000", ""},
        LineCase{"radio ask send to=\"555\" type=0x20004", "type 0x20004 carries no recipient"},
        LineCase{"radio ask send text=\"x\" type=7", "type 0x7 carries no text"},
        LineCase{"radio ask send text=\"x\" encoding=3", "only type 0x20008 has an encoding field"},
        LineCase{"radio ask send type=x", "type= takes the message type"},
        LineCase{"radio ask send to~\"555\"", "send takes to="},
        LineCase{"radio ask send to=\"1\" to=\"2\"", "to= given twice"},
        LineCase{"radio ask send color=red", "send takes to="},
        LineCase{"radio ask roaming to=\"555\"", "unexpected to=\"555\""}));

TEST(RadioCommands, AskSendRefusesWhatTheTypeCannotHold) {
  // Room: 0x20002 keeps 261 recipient characters and its terminator before its length
  // field; 0x20008 with 16-bit text keeps (2756 - 2240) / 2 characters.
  const std::string ok_to(261, '5');
  // 261 characters just fit; the next check adds one more and expects the message to name the
  // limit of 261.
  EXPECT_EQ(Refusal("radio ask send to=\"" + ok_to + "\" type=0x20002", "radio listen"), "");
  EXPECT_NE(Refusal("radio ask send to=\"" + ok_to + "5\" type=0x20002", "radio listen").find("holds (261 characters)"),
            std::string::npos);
  // The text field has 516 bytes and a 16-bit character takes two, so 258 fill it exactly and 259
  // would need 518.
  EXPECT_EQ(Refusal("radio ask send text=\"" + std::string(258, 'x') + "\" type=0x20008 encoding=3", "radio listen"),
            "");
  EXPECT_NE(Refusal("radio ask send text=\"" + std::string(259, 'x') + "\" type=0x20008 encoding=3", "radio listen")
                .find("holds (258 characters)"),
            std::string::npos);
}

TEST(RadioCommands, AskComesAfterListen) {
  // devspecific compiles once a radio listen stands before it; presence is refused even then,
  // because it is answered at once.
  EXPECT_EQ(Refusal("radio ask devspecific", "radio listen"), "");
  EXPECT_NE(Refusal("radio ask presence", "radio listen").find("answered at once"), std::string::npos);
}

}  // namespace
