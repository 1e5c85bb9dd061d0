// The registry a device saves at shutdown: synced, with its folder, when the state folder
// is kept; written but not synced when the folder goes at the end, which no power loss of
// the host can find again. Either way a reboot on the folder finds what was saved.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "device.h"
#include "state_kinds.h"
#include "registry/registry.h"
#include "util/host_file.h"

namespace reg_persist_test {

struct CountingWatch : sim::FileWatch {
  void BeforeWrite(int, int64_t, size_t) override {}
  void BeforeTruncate(int, int64_t) override {}
  void BeforeRename(const std::string&, const std::string&) override {}
  void Changed() override {}
  void Synced(int) override { ++syncs; }
  void DirSynced(int) override { ++dir_syncs; }
  int syncs = 0;
  int dir_syncs = 0;
};

class RegPersist : public ::testing::Test {
 protected:
  void SetUp() override {
    char base[] = "/tmp/talvorin-reg-persist-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    dir_ = base;
  }
  void TearDown() override {
    sim::SetFileWatch(nullptr);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(RegPersist, AShutdownSyncsTheRegistryOfAKeptStateAndNotOfATemporaryOne) {
  for (const statekinds::StateKind& c : statekinds::kStateKinds) {
    SCOPED_TRACE(c.name);
    sim::DeviceOptions options = c.Options(dir_);
    options.default_registry = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Comm]\r\n\"Kept\"=dword:00000007\r\n";
    CountingWatch watch;
    auto dev = std::make_unique<sim::Device>(options);
    sim::SetFileWatch(&watch);
    dev->Shutdown();
    sim::SetFileWatch(nullptr);
    if (c.synced()) {
      EXPECT_GT(watch.syncs, 0);
      EXPECT_GT(watch.dir_syncs, 0);
    } else {
      EXPECT_EQ(watch.syncs, 0);
      EXPECT_EQ(watch.dir_syncs, 0);
    }
    if (!c.kept) continue;
    dev.reset();
    // A reboot on the same folder loads what the shutdown saved.
    options.default_registry.clear();
    dev = std::make_unique<sim::Device>(options);
    EXPECT_NE(dev->registry().ExportText().find("\"Kept\"=dword:00000007"), std::string::npos);
  }
}

}  // namespace reg_persist_test
