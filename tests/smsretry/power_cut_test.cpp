// A change the store acknowledged survives a power cut at once after it: the real
// Talvorin.dll in a played handset takes a report (a new one, one onto a stored record,
// a success that deletes), the battery is pulled, and the store the next boot opens holds
// the change. The store flushes after every change; without its flush each case fails
// (tried: the Flush calls in smsretry/ taken out, every case lost its change).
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
  EXPECT_EQ(result.held, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PowerCut,
    ::testing::Values(CutCase{"a_new_report", "sms fail c1 id=8 class=2 cause=0x8001",
                              "sms fail c1 id=9 class=2 cause=0x8001", "expect record id=9 class=2 count=1"},
                      CutCase{"a_report_onto_a_stored_record", "sms fail c1 id=9 class=2 cause=0x8001",
                              "sms fail c1 id=9 class=3 cause=0x8005",
                              "expect record id=9 class=3 cause=0x8005 count=1"},
                      CutCase{"a_success_that_deletes", "sms fail c1 id=9 class=2 cause=0x8001", "sms sent c1 id=9",
                              "expect record id=9 count=0"}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

}  // namespace
