// The trace areas a run prints: a choice of lines for a person, while the trace, its file
// and its digest stay whole.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "runner.h"
#include "trace_areas.h"

namespace traceareastest {
namespace {

using scenario::TraceAreas;

// Checks the choice of areas on sample lines, without a session. Describe names areas in a fixed
// order, not the order of the list: shell,radio,database is described as radio, shell, database.
TEST(TraceAreas, OnlyHideAndAllChooseTheLinesByTheirArea) {
  const std::string kernel = "[00:00:00.000] kernel     thread 2 \"explorer\" starts";
  const std::string shell = "[00:00:12.000] shell      soft key 1 \"Yes\" of bubble 580800 pressed";
  const std::string said = "c1: open -> handle 0x90";
  struct Case {
    const char* how;
    const char* list;
    bool kernel, shell;
    const char* described;
  } cases[] = {
      {"only", "shell,radio,database", false, true, "only radio, shell, database"},
      {"hide", "kernel", false, true, "all but kernel"},
      {"hide", "kernel,shell", false, false, "all but shell, kernel"},
      {"only", "all", true, true, "all areas"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.how) + " " + c.list);
    TraceAreas areas;
    std::string why;
    ASSERT_TRUE(std::string(c.how) == "only" ? areas.Only(c.list, &why) : areas.Hide(c.list, &why)) << why;
    EXPECT_EQ(areas.Shows(kernel), c.kernel);
    EXPECT_EQ(areas.Shows(shell), c.shell);
    EXPECT_TRUE(areas.Shows(said));  // not a trace line
    EXPECT_EQ(areas.Describe(), c.described);
  }
  TraceAreas areas;
  std::string why;
  // The first name is good and the second is misspelt. The whole list is refused, and so is the
  // one with no names below; the last check shows that neither changed the choice, which still
  // covers all areas.
  EXPECT_FALSE(areas.Only("shell,kernal", &why));
  EXPECT_NE(why.find("no trace area \"kernal\"; the areas: device host"), std::string::npos) << why;
  EXPECT_FALSE(areas.Hide(",", &why));
  EXPECT_TRUE(areas.all());
}

// Uses EXPECT because ASSERT can't return from a function with a result; after a failure the
// caller still gets a script, perhaps an incomplete one.
scenario::Script Checked(const std::string& text) {
  scenario::Script script;
  std::ostringstream err;
  EXPECT_TRUE(scenario::CheckScript("areas.scn", text, ".", &script, err)) << err.str();
  return script;
}

// A handset's power-on and a client's thread trace kernel lines; hidden, they are still
// in the file and the digest.
TEST(TraceAreas, ARunPrintsTheChosenAreasAndKeepsTheWholeTrace) {
  const scenario::Script script = Checked("settle\nclient open c1\n");
  std::ostringstream all_out;
  // The run with nothing hidden gives the digest to compare with. The ASSERT after it proves that
  // this script prints kernel lines at all; without it, their absence from the second run would
  // show nothing.
  const scenario::PlayResult all = scenario::Play(script, scenario::SessionOptions{}, all_out);
  ASSERT_NE(all_out.str().find("] kernel     thread"), std::string::npos) << all_out.str();

  scenario::SessionOptions hiding;
  std::string why;
  ASSERT_TRUE(hiding.areas.Hide("kernel", &why)) << why;
  hiding.trace_json = ::testing::TempDir() + "areas_trace.jsonl";
  std::ostringstream out;
  const scenario::PlayResult hidden = scenario::Play(script, hiding, out);
  EXPECT_EQ(out.str().find("] kernel "), std::string::npos) << out.str();
  // Lines of another area must still appear, or a run that printed no trace would pass too.
  EXPECT_NE(out.str().find("] windows "), std::string::npos) << out.str();
  EXPECT_EQ(hidden.trace_digest, all.trace_digest);
  std::ifstream in(hiding.trace_json);
  std::stringstream json;
  json << in.rdbuf();
  EXPECT_NE(json.str().find("\"area\":\"kernel\""), std::string::npos);
}

TEST(TraceAreas, TheCommandChangesThemAsThePlayGoesOn) {
  const scenario::Script script =
      Checked("trace areas\ntrace areas hide kernel\nsettle\ntrace areas all\nclient open c1\ntrace areas shell\n");
  std::ostringstream out;
  const scenario::PlayResult r = scenario::Play(script, scenario::SessionOptions{}, out);
  const std::string text = out.str();
  EXPECT_NE(text.find("1> trace areas\n    trace lines printed: all areas"), std::string::npos) << text;
  const size_t all_again = text.find("4> trace areas all");
  ASSERT_NE(all_again, std::string::npos) << text;
  EXPECT_EQ(text.substr(0, all_again).find("] kernel "), std::string::npos) << text;
  EXPECT_NE(text.substr(0, all_again).find("] windows "), std::string::npos) << text;
  EXPECT_NE(text.find("] kernel     thread", all_again), std::string::npos) << text;
  EXPECT_NE(text.find("trace lines printed: only shell"), std::string::npos) << text;

  // A misspelt area, a missing list, and two areas split by a space where a comma belongs.
  for (const char* bad : {"trace areas kernal", "trace areas hide", "trace areas hide kernel shell"}) {
    scenario::Script s;
    std::ostringstream err;
    EXPECT_FALSE(scenario::CheckScript("bad.scn", std::string(bad) + "\n", ".", &s, err)) << bad;
  }
  // It neither needs nor powers the handset: a setup line may follow it.
  Checked("trace areas hide kernel\ndevice smartphone\n");
}

}  // namespace
}  // namespace traceareastest
