// A change the store acknowledged, or a pass made, survives a power cut at once after it:
// the real Talvorin.dll in a played handset takes a report (a new one, one onto a stored
// record, a success that deletes) or acts on the user's answer (No, OK, the
// unable-to-send acknowledgement) or on a registration (a record a day old expires), the
// battery is pulled, and the store the next boot opens holds the change. Each change is
// flushed at once; without its flush its case fails, since nothing else flushes between
// the change and the cut.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "runner.h"
#include "session.h"

namespace {

struct CutCase {
  const char* name;
  const char* before;  // a report the store holds first, made durable
  const char* change;  // the report acknowledged just before the cut
  const char* after;   // what the store holds after the cut
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class PowerCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(PowerCut, TheAcknowledgedChangeIsThereAfterIt) {
  const CutCase& c = GetParam();
  // The reboot between makes what was before durable by the unmount at its shutdown,
  // whether the store flushes or not.
  const std::string text = std::string("boot\nadvance 10s\nclient open c1\n") + c.before +
                           "\nadvance 2s\nreboot\nadvance 10s\nclient open c1\n" + c.change +
                           "\npower cut\nadvance 10s\n" + c.after + "\n";
  scenario::Script script;
  std::ostringstream err;
  ASSERT_TRUE(scenario::CheckScript(c.name, text, ".", &script, err)) << err.str();
  scenario::SessionOptions options;
  options.service_module = TALVORIN_SERVICE_MODULE;
  options.quiet = true;
  std::ostringstream out;
  const scenario::PlayResult result = scenario::Play(script, options, out);
  EXPECT_TRUE(result.ok()) << result.first_failure << "\n" << out.str();
  size_t expectations = 0;
  for (size_t at = text.find("expect "); at != std::string::npos; at = text.find("expect ", at + 1)) ++expectations;
  EXPECT_EQ(result.held, expectations);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PowerCut,
    ::testing::Values(CutCase{"a_new_report", "sms fail c1 id=8 class=2 cause=0x8001",
                              "sms fail c1 id=9 class=2 cause=0x8001", "expect record id=9 class=2 count=1"},
                      CutCase{"a_report_onto_a_stored_record", "sms fail c1 id=9 class=2 cause=0x8001",
                              "sms fail c1 id=9 class=3 cause=0x8005",
                              "expect record id=9 class=3 cause=0x8005 count=1"},
                      CutCase{"a_success_that_deletes", "sms fail c1 id=9 class=2 cause=0x8001", "sms sent c1 id=9",
                              "expect record id=9 count=0"},
                      // The further report (flushed) makes the pass ask; No deletes.
                      CutCase{"a_no_that_deletes", "sms fail c1 id=9 class=2 cause=0x8001",
                              "sms fail c1 id=9 class=2 cause=0x8001\nadvance 2s\nexpect bubble text~\"retry\"\n"
                              "press softkey 2\nadvance 2s",
                              "expect record id=9 count=0"},
                      CutCase{"an_ok_that_marks_told", "sms fail c1 id=8 class=1 cause=0x8001",
                              "sms fail c1 id=9 class=3 cause=33\nadvance 2s\nexpect bubble text~\"Delivery Failed.\"\n"
                              "press softkey 1\nadvance 2s",
                              "expect record id=9 class=3 retries=1 count=1"},
                      // Four temporary failures: the unable-to-send pass tells, and OK deletes.
                      CutCase{"an_acknowledgement_that_deletes",
                              "sms fail c1 id=9 class=2 cause=0x8001\nsms fail c1 id=9 class=2 cause=0x8001\n"
                              "sms fail c1 id=9 class=2 cause=0x8001\nsms fail c1 id=9 class=2 cause=0x8001",
                              "sms fail c1 id=8 class=1 cause=0x8001\nadvance 2s\nexpect bubble text~\"Unable to send\"\n"
                              "press softkey 1\nadvance 2s",
                              "expect record id=9 count=0\nexpect record id=8 count=1"},
                      // Told (count 1) the day before; the registration a day later expires it.
                      CutCase{"an_expiry_at_registration", "sms fail c1 id=9 class=3 cause=33",
                              "sms fail c1 id=9 class=3 cause=33\nexpect record id=9 retries=1 count=1\n"
                              "advance 25h\nnetwork home\nadvance 20s",
                              "expect record id=9 count=0"}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

}  // namespace
