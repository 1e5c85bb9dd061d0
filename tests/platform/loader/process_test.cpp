// Processes: registered stand-in programs started by CreateProcessW on their own sim
// thread, waited for in virtual time, with their exit codes and the launch traced.
#include <gtest/gtest.h>

#include <string>

#include "device.h"
#include "loader/loader.h"
#include "util/utf.h"

namespace {

BOOL Start(const char16_t* image, const char16_t* command_line, DWORD flags, PROCESS_INFORMATION* pi) {
  std::u16string cmd = command_line ? command_line : u"";
  return CreateProcessW(image, command_line ? cmd.data() : nullptr, nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                        nullptr, pi);
}

class Processes : public ::testing::Test {
 protected:
  Processes() {
    // Records what it was given, stays alive for 1000 ms of virtual time and exits with 7, so that
    // tests can see it running, time its end and recognise its code.
    dev_.RegisterProgram(u"\\Windows\\tmail.exe", [this](const std::u16string& command_line) {
      seen_command_line_ = command_line;
      WCHAR image[MAX_PATH];
      // A null module gives the image of the process that the calling thread runs in, so this must
      // be asked on the program's own thread.
      GetModuleFileNameW(nullptr, image, MAX_PATH);
      seen_image_ = image;
      Sleep(1000);
      return DWORD{7};
    });
  }

  std::u16string seen_command_line_;  // before the device: its threads write them until teardown
  std::u16string seen_image_;
  sim::Device dev_;
};

TEST_F(Processes, ARegisteredProgramRunsOnItsOwnThreadAndItsHandleSignalsAtExit) {
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(Start(u"tmail.exe", u"-service", 0, &pi));
  EXPECT_NE(pi.hProcess, nullptr);
  EXPECT_NE(pi.hThread, nullptr);
  EXPECT_NE(pi.hProcess, pi.hThread);
  EXPECT_NE(pi.dwProcessId, 0u);
  EXPECT_NE(pi.dwThreadId, GetCurrentThreadId());
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, DWORD(STILL_ACTIVE));

  DWORD started_at = GetTickCount();
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), DWORD(WAIT_OBJECT_0));
  // Exactly 1000, with no tolerance: the clock is virtual and moves by the program's Sleep alone.
  EXPECT_EQ(GetTickCount() - started_at, 1000u);
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(seen_command_line_, u"-service");
  EXPECT_EQ(seen_image_, u"\\Windows\\tmail.exe");

  auto starts = dev_.trace().Find("process", "process.start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(*starts[0]->Field("image"), "\\Windows\\tmail.exe");
  EXPECT_EQ(*starts[0]->Field("command_line"), "-service");
  EXPECT_EQ(*starts[0]->Field("tid"), std::to_string(pi.dwThreadId));
  EXPECT_TRUE(CloseHandle(pi.hThread));
  EXPECT_TRUE(CloseHandle(pi.hProcess));  // a handle of its own
}

TEST_F(Processes, TheImageIsFoundWhateverItsSpelling) {
  for (const char16_t* image : {u"TMAIL.EXE", u"tmail", u"\\windows\\TMail.exe", u"/Windows/tmail"}) {
    PROCESS_INFORMATION pi = {};
    EXPECT_TRUE(Start(image, nullptr, 0, &pi)) << GetLastError();
    // Closing the handles does not stop the program, which is still in its Sleep or has yet to
    // start.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  // One second is enough for all four, as their sleeps run side by side.
  dev_.Advance(1000);
  EXPECT_EQ(seen_command_line_, u"");
  EXPECT_EQ(dev_.trace().Count("process", "process.start"), 4u);
}

TEST_F(Processes, ASuspendedProcessWaitsForItsThreadToBeResumed) {
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(Start(u"tmail.exe", u"-late", CREATE_SUSPENDED, &pi));
  // Five times the program's running time passes without it starting, so its one second counts
  // from the resume.
  dev_.Advance(5000);
  EXPECT_EQ(seen_command_line_, u"");
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), DWORD(WAIT_TIMEOUT));
  // ResumeThread returns the suspend count from before the call, so 1 means that this call let the
  // thread run.
  EXPECT_EQ(ResumeThread(pi.hThread), 1u);
  dev_.Advance(1000);
  EXPECT_EQ(seen_command_line_, u"-late");
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), DWORD(WAIT_OBJECT_0));
}

TEST_F(Processes, AnImageWithNoStandInFailsAndIsTracedAsAFailedStart) {
  PROCESS_INFORMATION pi = {};
  EXPECT_FALSE(Start(u"absent.exe", u"-x", 0, &pi));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(pi.hProcess, nullptr);
  EXPECT_EQ(dev_.trace().Count("process", "process.start"), 0u);
  auto failed = dev_.trace().Find("process", "process.start_failed");
  ASSERT_EQ(failed.size(), 1u);
  // The bare name is traced as the full path under \Windows where it was looked for.
  EXPECT_EQ(*failed[0]->Field("image"), "\\Windows\\absent.exe");

  EXPECT_FALSE(Start(u"\\Windows\\..\\tmail.exe", nullptr, 0, &pi));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_NAME));
  EXPECT_FALSE(Start(nullptr, u"tmail.exe", 0, &pi));  // the image name is required
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(Processes, ALaterRegistrationReplacesTheEarlierOne) {
  // The path differs from the fixture's only in case, so it names the same program. Exit code 9
  // instead of 7 tells which of the two ran.
  dev_.RegisterProgram(u"\\WINDOWS\\TMAIL.EXE", [](const std::u16string&) { return DWORD{9}; });
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(Start(u"tmail.exe", nullptr, 0, &pi));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), DWORD(WAIT_OBJECT_0));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 9u);
}

}  // namespace

// ---- programs whose image is a file in the device

class InstalledPrograms : public ::testing::Test {
 protected:
  InstalledPrograms() {
    // Unlike RegisterProgram, this also puts a file at the path, and the launch depends on that
    // file being there.
    dev_.InstallProgram(u"\\Windows\\Pellicar.exe", [this](const std::u16string&) {
      ++runs_;
      return DWORD{0};
    });
  }

  // Starts it and waits for it to end; the last error on failure.
  DWORD Launch(const char16_t* image) {
    PROCESS_INFORMATION pi = {};
    // The error is read straight after the failed call, before another call can change it. No
    // handles were made, so there are none to close.
    if (!Start(image, nullptr, 0, &pi)) return GetLastError();
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), DWORD(WAIT_OBJECT_0));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return ERROR_SUCCESS;
  }

  // Declared before the device and so destroyed after it, as the program writes to it from the
  // device's threads.
  int runs_ = 0;
  sim::Device dev_;
};

TEST_F(InstalledPrograms, AnInstalledProgramHasItsFileAndItsLaunchIsRecorded) {
  EXPECT_EQ(GetFileAttributesW(u"\\Windows\\Pellicar.exe"), DWORD(FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(Launch(u"Pellicar.exe"), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(Launch(u"\\windows\\PELLICAR.EXE"), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(runs_, 2);
  auto starts = dev_.trace().Find("process", "process.start");
  ASSERT_EQ(starts.size(), 2u);
  // The trace has the installed spelling, whatever the caller typed.
  EXPECT_EQ(*starts[0]->Field("image"), "\\Windows\\Pellicar.exe");
}

TEST_F(InstalledPrograms, WithItsFileRemovedTheLaunchFailsUntilItIsInstalledAgain) {
  ASSERT_TRUE(DeleteFileW(u"\\Windows\\Pellicar.exe"));
  EXPECT_EQ(Launch(u"Pellicar.exe"), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(runs_, 0);
  EXPECT_EQ(dev_.trace().Count("process", "process.start"), 0u);
  auto failed = dev_.trace().Find("process", "process.start_failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(*failed[0]->Field("image"), "\\Windows\\Pellicar.exe");
  // The field holds the error as a decimal number; ERROR_FILE_NOT_FOUND is 2.
  EXPECT_EQ(*failed[0]->Field("error"), "2");

  dev_.InstallProgram(u"\\Windows\\Pellicar.exe", [this](const std::u16string&) {
    // Adds 10 where the first program adds 1, so a total of 10 shows that the new one ran once and
    // the old one not at all.
    runs_ += 10;
    return DWORD{0};
  });
  EXPECT_EQ(Launch(u"Pellicar.exe"), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(runs_, 10);
}

TEST_F(InstalledPrograms, OnlyTheWindowsFolderHoldsIt) {
  // A copy of its file elsewhere is no program, and a bare name looks in \Windows only.
  ASSERT_TRUE(CreateDirectoryW(u"\\Temp", nullptr));
  // Puts a real file at the first path below, so that launch fails although the file exists. The
  // other two paths have no file.
  HANDLE copy = CreateFileW(u"\\Temp\\Pellicar.exe", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  ASSERT_NE(copy, INVALID_HANDLE_VALUE);
  CloseHandle(copy);
  for (const char16_t* image : {u"\\Temp\\Pellicar.exe", u"\\Pellicar.exe", u"\\Windows\\Temp\\Pellicar.exe"})
    EXPECT_EQ(Launch(image), DWORD(ERROR_FILE_NOT_FOUND)) << sim::ToUtf8(image);
  EXPECT_EQ(runs_, 0);
  EXPECT_EQ(dev_.trace().Count("process", "process.start_failed"), 3u);
}

TEST_F(InstalledPrograms, ARegisteredProgramNeedsNoFile) {
  dev_.RegisterProgram(u"\\Windows\\tmail.exe", [](const std::u16string&) { return DWORD{0}; });
  // No file appears for a registered program, yet its launch succeeds: the file is required only
  // of installed ones.
  EXPECT_EQ(GetFileAttributesW(u"\\Windows\\tmail.exe"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(Launch(u"tmail.exe"), DWORD(ERROR_SUCCESS));
}
