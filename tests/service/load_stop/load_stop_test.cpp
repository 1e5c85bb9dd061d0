// Load and stop, many times over in one device: boot, a failed message, the retry question
// answered, the message gone out, stop. Whatever one cycle makes (threads, windows, window classes, handles,
// mounted volumes, heap blocks) the stop takes away again, so that the figures after the
// last cycle are those after the first. Under the sanitizers (the asan preset) a byte the
// service leaks or a block it uses after the unload is found as well.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "built_modules.h"
#include "database/volumes.h"
#include "kernel/kernel.h"
#include "memory/local.h"
#include "runner.h"
#include "session.h"
#include "windows/window_system.h"

namespace {

// One device's holdings after a stop.
struct Holdings {
  size_t threads = 0;
  size_t handles = 0;
  size_t windows = 0;
  size_t classes = 0;
  size_t volumes = 0;
  size_t heap_blocks = 0;
  size_t heap_bytes = 0;
  bool operator==(const Holdings&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Holdings& h) {
  return os << h.threads << " threads, " << h.handles << " handles, " << h.windows << " windows, " << h.classes
            << " classes, " << h.volumes << " volumes, " << h.heap_blocks << " heap blocks of " << h.heap_bytes
            << " bytes";
}

constexpr char kCycle[] =
    "boot\n"
    "advance 10s\n"
    "client open c1\n"
    "sms fail c1 id=5 class=2 cause=0x8002 to=\"5551234\" text=\"Once more\"\n"
    "advance 2s\n"
    "expect bubble text~\"Once more\"\n"
    "press softkey 1\n"
    "advance 20s\n"
    "expect no bubble\n"
    "sms sent c1 id=5\n"
    "advance 2s\n"
    "expect record count=0\n"
    "client close c1\n"
    "stop\n"
    "expect stopped\n";

class LoadAndStop : public ::testing::Test {
 protected:
  LoadAndStop() : session_(out_, QuietWithBuiltModules()) {}

  bool Play(const std::string& text) {
    scenario::Script script;
    std::ostringstream err;
    if (!scenario::CheckScript("cycle.scn", text, ::testing::TempDir(), &script, err)) {
      ADD_FAILURE() << err.str();
      return false;
    }
    for (const auto& line : script.compiled)
      if (line && !scenario::RunLine(session_, *line)) return false;
    return session_.failed() == 0;
  }

  Holdings Now() {
    sim::Device& dev = session_.dev();
    Holdings h;
    for (const auto& t : dev.kernel().Threads()) h.threads += t.state == "terminated" ? 0 : 1;
    h.handles = dev.kernel().handles().Count();
    h.windows = sim::WindowsOf(dev).WindowCount();
    h.classes = sim::WindowsOf(dev).ApplicationClassCount();
    if (auto table = sim::db::VolumeTable::Find(dev)) h.volumes = table->All().size();
    const sim::HeapFigures heap = sim::HeapNow();
    h.heap_blocks = heap.blocks;
    h.heap_bytes = heap.bytes;
    return h;
  }

  std::ostringstream out_;
  scenario::Session session_;
};

TEST_F(LoadAndStop, EachCycleLeavesNothingBehind) {
  ASSERT_TRUE(Play("network home\nsettle\n" + std::string(kCycle))) << out_.str();
  const Holdings first = Now();
  for (int cycle = 2; cycle <= TALVORIN_LOAD_CYCLES; ++cycle) {
    ASSERT_TRUE(Play(kCycle)) << "cycle " << cycle << ":\n" << out_.str();
    // Looked at now and then: a leak of one a cycle shows at the next look.
    if (cycle % 50 == 0 || cycle == TALVORIN_LOAD_CYCLES) {
      ASSERT_EQ(Now(), first) << "after cycle " << cycle;
    }
  }
  EXPECT_EQ(session_.dev().trace().Count("loader", "thread.left"), 0u)
      << "no thread of the service was ended at the unload";
}

}  // namespace
