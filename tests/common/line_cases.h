// Tables of scenario lines for the device program's command rows: each case either
// compiles or is refused with a reason a person can act on.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "commands.h"

namespace line_cases {

// The reason a line is refused, or "" when it compiles (after the line before it, if any).
inline std::string Refusal(const std::string& line, const std::string& before = "") {
  scenario::ScriptContext context;
  try {
    if (!before.empty()) scenario::CompileLine(1, before, context);
    scenario::CompileLine(2, line, context);
  } catch (const scenario::SyntaxError& e) {
    return e.what();
  }
  return "";
}

struct LineCase {
  const char* line;
  const char* refusal;  // a part of the reason; "" when the line is good
};
inline void PrintTo(const LineCase& c, std::ostream* os) { *os << c.line; }

// Derive a suite from it and TEST_P(Suite, CompilesOrSaysWhy) { Check(); }.
class LineTest : public ::testing::TestWithParam<LineCase> {
 protected:
  void Check() const {
    const std::string why = Refusal(GetParam().line);
    if (*GetParam().refusal == 0) {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(GetParam().refusal), std::string::npos) << why;
    }
  }
};

}  // namespace line_cases
