// The trace's text lines: the stamp, the area's field and the text, in columns that hold
// however long the device has run.
#include <gtest/gtest.h>

#include <string>

#include "trace.h"

namespace {

// Checks the line of text that FormatText makes from a trace event. Event builds one from a tick
// in milliseconds, an area and a text, and the tests compare the result, by column or as a whole
// string.
constexpr uint64_t kHourMs = 3600ull * 1000;

sim::TraceEvent Event(uint64_t tick_ms, std::string area, std::string text) {
  sim::TraceEvent e;
  e.tick_ms = tick_ms;
  e.area = std::move(area);
  e.text = std::move(text);
  return e;
}

// The hours have at least two digits and are never carried into days: 366 * 24 gives 8784. Columns
// are therefore counted from each stamp's own length.
TEST(TraceText, TheTextKeepsItsPlaceAgainstTheAreaWhateverTheStamp) {
  const struct {
    uint64_t tick_ms;
    const char* stamp;
  } ticks[] = {
      {0, "[00:00:00.000]"},
      {99 * kHourMs + 59 * 60000 + 59999, "[99:59:59.999]"},
      {100 * kHourMs, "[100:00:00.000]"},
      {366 * 24 * kHourMs + 1, "[8784:00:00.001]"},
  };
  for (const auto& t : ticks) {
    for (const char* area : {"files", "database", "registry", "resources"}) {
      const std::string line = sim::Trace::FormatText(Event(t.tick_ms, area, "the text"));
      const std::string stamp = t.stamp;
      ASSERT_EQ(line.substr(0, stamp.size() + 1), stamp + " ") << line;
      EXPECT_EQ(line.find(area), stamp.size() + 1) << line;
      EXPECT_EQ(line.find("the text"), stamp.size() + 1 + sim::Trace::kAreaWidth + 1) << line;
    }
  }
}

TEST(TraceText, BelowAHundredHoursTheLineIsAsItAlwaysWas) {
  EXPECT_EQ(sim::Trace::FormatText(Event(5000, "kernel", "thread 4 starts")),
            "[00:00:05.000] kernel     thread 4 starts");
  EXPECT_EQ(sim::Trace::FormatText(Event(0, "resources", "r")), "[00:00:00.000] resources  r");
}

// "expectation" has 11 letters for a field of 10, so it is kept whole and pushes the text one
// column right.
TEST(TraceText, AnAreaLongerThanItsFieldIsFollowedByOneSpace) {
  EXPECT_EQ(sim::Trace::FormatText(Event(0, "expectation", "held")), "[00:00:00.000] expectation held");
}

TEST(TraceText, TheLaterLinesOfAReportStandUnderItsFirst) {
  const std::string report = "deadlock: every thread waits without a time-out\n  thread 2 \"explorer\": waits\n";
  // 27 blanks: 15 for the stamp, one space, 10 for the area and one more space. The report's own
  // two-space indent follows them, and its final newline is dropped.
  const std::string indent(std::string("[100:00:00.000] kernel     ").size(), ' ');
  EXPECT_EQ(sim::Trace::FormatText(Event(100 * kHourMs, "kernel", report)),
            "[100:00:00.000] kernel     deadlock: every thread waits without a time-out\n" + indent +
                "  thread 2 \"explorer\": waits");
}

}  // namespace
