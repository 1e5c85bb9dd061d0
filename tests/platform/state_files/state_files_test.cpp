// The files talvorin-sim keeps under --state, through the program itself: a link in the
// state folder is never followed, and a saved registry that cannot be loaded stops the
// program before the boot (status 2) rather than booting an empty registry.
//
// Every wait for the child is bounded (kPatience) and ends as soon as it has ended.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace state_files {

constexpr auto kPatience = std::chrono::seconds(30);

struct Ended {
  int status = -1;
  std::string output;
};

// Runs the program with args, on a pseudo-terminal (where the console keeps a history)
// or on pipes, typing input once the first prompt shows.
Ended RunProgram(const std::vector<std::string>& args, bool terminal, const std::string& input = "") {
  std::vector<std::string> words = {TALVORIN_SIM};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int fd = -1;
  pid_t pid;
  if (terminal) {
    struct winsize size = {24, 200, 0, 0};
    pid = forkpty(&fd, nullptr, nullptr, &size);
  } else {
    int out[2];
    if (pipe(out) != 0) std::abort();
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      dup2(out[1], 2);
      close(out[0]);
      close(out[1]);
    } else {
      close(out[1]);
      fd = out[0];
    }
  }
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  Ended e;
  bool typed = input.empty();
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  char buf[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the terminal's child has gone
    e.output.append(buf, static_cast<size_t>(n));
    if (!typed && e.output.find("talvorin> ") != std::string::npos) {
      typed = true;
      if (write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) break;
    }
  }
  if (waitpid(pid, &e.status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &e.status, 0);
  }
  close(fd);
  return e;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class StateFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char base[] = "/tmp/talvorin-state-files-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    dir_ = base;
    state_ = dir_ + "/state";
    std::filesystem::create_directories(state_);
    scenario_ = dir_ + "/boot.scn";
    std::ofstream(scenario_) << "boot\nexpect loaded\n";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_, state_, scenario_;
};

TEST_F(StateFiles, AHistoryThatIsALinkIsNeitherReadNorWritten) {
  const std::string outside = dir_ + "/outside.txt";
  std::ofstream(outside) << "not the history's\n";
  std::filesystem::create_symlink(outside, state_ + "/console_history");
  const Ended e = RunProgram({"console", "--state", state_}, true, "settle\rquit\r");
  ASSERT_TRUE(WIFEXITED(e.status)) << e.output;
  EXPECT_EQ(WEXITSTATUS(e.status), 0) << e.output;
  const std::string link = state_ + "/console_history: a symbolic link, which is never followed";
  EXPECT_NE(e.output.find("the history was not read: " + link), std::string::npos) << e.output;
  EXPECT_NE(e.output.find("the history was not saved to " + link), std::string::npos) << e.output;
  EXPECT_EQ(Read(outside), "not the history's\n");
  EXPECT_TRUE(std::filesystem::is_symlink(state_ + "/console_history"));

  // A history of its own is kept, and read back by the next session.
  std::filesystem::remove(state_ + "/console_history");
  RunProgram({"console", "--state", state_}, true, "settle\rquit\r");
  EXPECT_NE(Read(state_ + "/console_history").find("settle"), std::string::npos);
}

TEST_F(StateFiles, ASavedRegistryThatCannotBeLoadedIsTheInvocationsError) {
  struct Case {
    const char* name;
    const char* why;
  } cases[] = {
      {"empty", "empty (0 bytes), no registry in it"},
      {"link", "a symbolic link, which is never followed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reg = state_ + "/registry.reg";
    std::filesystem::remove(reg);
    if (std::string(c.name) == "link") {
      std::ofstream(dir_ + "/good.reg") << "Windows Registry Editor Version 5.00\n";
      std::filesystem::create_symlink(dir_ + "/good.reg", reg);
    } else {
      std::ofstream{reg};
    }
    for (const std::vector<std::string>& args : {std::vector<std::string>{"run", scenario_, "--state", state_},
                                                 std::vector<std::string>{"console", "--state", state_}}) {
      const Ended e = RunProgram(args, false);
      ASSERT_TRUE(WIFEXITED(e.status)) << e.output;
      EXPECT_EQ(WEXITSTATUS(e.status), 2) << args[0] << ": " << e.output;
      EXPECT_NE(e.output.find("talvorin-sim: --state " + state_ + ": cannot load the saved registry: " + reg + ": " +
                              c.why),
                std::string::npos)
          << e.output;
      EXPECT_EQ(e.output.find("boot"), std::string::npos) << "nothing boots: " << e.output;
    }
  }
  // No registry saved yet: a fresh device, which saves one.
  std::filesystem::remove(state_ + "/registry.reg");
  const Ended e = RunProgram({"run", scenario_, "--state", state_}, false);
  EXPECT_EQ(WEXITSTATUS(e.status), 0) << e.output;
  EXPECT_GT(std::filesystem::file_size(state_ + "/registry.reg"), 0u);
}

}  // namespace state_files
