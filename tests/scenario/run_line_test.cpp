// A line whose command ends in the kernel's report of a hung device: the play names the
// line and shows the report, as for any command that could not be done.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "runner.h"

namespace {

TEST(RunLine, AHungDeviceIsAnErrorOnItsLineWithTheKernelsReport) {
  struct Case {
    std::function<void()> hang;
    const char* says;
  } const cases[] = {
      {[] { throw sim::DeadlockError("deadlock: every thread waits without a time-out\n  thread 2 \"w\": waits"); },
       "ERROR line 4: every thread waits for ever:"},
      {[] { throw sim::LivelockError("livelock: thread 2 \"w\" made 1000000 calls\n  thread 2 \"w\": running"); },
       "ERROR line 4: a thread runs on without ever waiting:"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    scenario::Session s(out, scenario::SessionOptions{});
    scenario::CompiledLine line;
    line.number = 4;
    line.text = line.echo = "advance 1s";
    line.action = [&](scenario::Session&) { c.hang(); };
    EXPECT_FALSE(scenario::RunLine(s, line));
    EXPECT_NE(out.str().find(c.says), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("thread 2 \"w\""), std::string::npos) << out.str();
  }
}

}  // namespace
