// Where a run keeps the state it removes at its end: in memory when the host has a folder
// there the service can be loaded from, in TMPDIR when the person set one; gone either way
// once the session ends.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "session.h"

namespace state_folder_test {

// TMPDIR as the test found it, given back at the end.
class StateFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* dir = std::getenv("TMPDIR")) saved_ = dir;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  // The state folder of a session that powers on, and whether it outlives the session.
  std::string StateOfARun(bool* left_behind) {
    std::string dir;
    {
      std::ostringstream out;
      scenario::Session session(out, scenario::SessionOptions{});
      dir = session.dev().state_dir();
    }
    *left_behind = std::filesystem::exists(dir);
    return dir;
  }
  std::optional<std::string> saved_;
};

bool MemoryFolderUsable() {
  struct statvfs vfs;
  return ::access("/dev/shm", W_OK | X_OK) == 0 && ::statvfs("/dev/shm", &vfs) == 0 && !(vfs.f_flag & ST_NOEXEC) &&
         !(vfs.f_flag & ST_RDONLY) && uint64_t{vfs.f_bavail} * vfs.f_frsize >= (uint64_t{1} << 30);
}

TEST_F(StateFolder, ARunKeepsItsStateInMemoryAndRemovesIt) {
  if (!MemoryFolderUsable()) GTEST_SKIP() << "this host has no /dev/shm with room to load a module from";
  unsetenv("TMPDIR");
  bool left = true;
  const std::string dir = StateOfARun(&left);
  EXPECT_EQ(dir.rfind("/dev/shm/talvorin-sim-", 0), 0u) << dir;
  EXPECT_FALSE(left) << dir;
}

TEST_F(StateFolder, TmpdirWhenSetIsWhereTheStateGoes) {
  char base[] = "/tmp/talvorin-tmpdir-XXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  setenv("TMPDIR", base, 1);
  bool left = true;
  const std::string dir = StateOfARun(&left);
  EXPECT_EQ(dir.rfind(std::string(base) + "/talvorin-sim-", 0), 0u) << dir;
  EXPECT_FALSE(left) << dir;
  std::filesystem::remove_all(base);
}

}  // namespace state_folder_test
