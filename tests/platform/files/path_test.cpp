// CE paths onto the host folder: case-insensitive reuse of existing names, root-relative
// forms, and every way out of the root refused. No device needed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "files/files.h"
#include "util/utf.h"

namespace {

namespace fs = std::filesystem;
using sim::FileSystem;
using sim::ResolvedPath;

class TempDir {
 public:
  TempDir() {
    std::string t = fs::temp_directory_path().string() + "/talvorin-files-XXXXXX";
    if (!mkdtemp(t.data())) throw std::runtime_error("mkdtemp");
    path_ = t;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void Touch(const std::string& path, const std::string& content = "x") { std::ofstream(path) << content; }

// A root holding \Windows\Kestrane.dll and \HAL_DBGLOG.log, spelt as the host has them.
class PathMapping : public ::testing::Test {
 protected:
  PathMapping() : root_(tmp_.path() + "/fs"), files_(root_) {
    fs::create_directories(root_ + "/Windows");
    Touch(root_ + "/Windows/Kestrane.dll");
    Touch(root_ + "/HAL_DBGLOG.log");
  }
  ResolvedPath Resolve(std::u16string_view ce) {
    ResolvedPath r;
    DWORD error = 0;
    EXPECT_TRUE(files_.Resolve(ce, &r, &error)) << "error " << error;
    return r;
  }
  DWORD Refusal(std::u16string_view ce) {
    ResolvedPath r;
    DWORD error = 0;
    EXPECT_FALSE(files_.Resolve(ce, &r, &error));
    return error;
  }

  TempDir tmp_;
  std::string root_;
  FileSystem files_;
};

struct MapCase {
  std::u16string ce;
  std::string host;  // relative to the root
  std::u16string canonical;
  bool exists;
  bool is_dir;
  bool parent_exists;
};

TEST_F(PathMapping, EachNameReusesTheHostSpellingWhateverItsCase) {
  const MapCase cases[] = {
      {u"\\HAL_DBGLOG.log", "/HAL_DBGLOG.log", u"\\HAL_DBGLOG.log", true, false, true},
      {u"\\hal_dbglog.LOG", "/HAL_DBGLOG.log", u"\\HAL_DBGLOG.log", true, false, true},
      {u"hal_dbglog.log", "/HAL_DBGLOG.log", u"\\HAL_DBGLOG.log", true, false, true},  // no current directory
      {u"/windows/kestrane.DLL", "/Windows/Kestrane.dll", u"\\Windows\\Kestrane.dll", true, false, true},
      {u"\\WINDOWS\\\\new.txt", "/Windows/new.txt", u"\\Windows\\new.txt", false, false, true},
      {u"\\windows\\", "/Windows", u"\\Windows", true, true, true},
      {u"\\", "", u"\\", true, true, true},
      {u"\\Nope\\Thing.TXT", "/Nope/Thing.TXT", u"\\Nope\\Thing.TXT", false, false, false},
      {u"\\Windows\\Kestrane.dll\\x", "/Windows/Kestrane.dll/x", u"\\Windows\\Kestrane.dll\\x", false, false, false},
      {u"\\caf\u00c9.txt", "/caf\xc3\x89.txt", u"\\caf\u00c9.txt", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(sim::ToUtf8(c.ce));
    ResolvedPath r = Resolve(c.ce);
    EXPECT_EQ(r.host, root_ + c.host);
    EXPECT_EQ(r.ce, c.canonical);
    EXPECT_EQ(r.exists, c.exists);
    EXPECT_EQ(r.is_dir, c.is_dir);
    EXPECT_EQ(r.parent_exists, c.parent_exists);
  }
}

TEST_F(PathMapping, LettersBeyondLatinOneMatchWithoutCaseToo) {
  Touch(root_ + "/caf\xc3\xa9.txt");                      // café
  Touch(root_ + "/\xce\xa3\xce\x9f\xce\xa6\xce\x99\xce\x91");  // ΣΟΦΙΑ
  Touch(root_ + "/\xf0\x90\x90\x80");                       // Deseret capital long i
  EXPECT_EQ(Resolve(u"\\CAF\u00c9.TXT").host, root_ + "/caf\xc3\xa9.txt");
  EXPECT_EQ(Resolve(u"\\\u03c3\u03bf\u03c6\u03b9\u03b1").host, root_ + "/\xce\xa3\xce\x9f\xce\xa6\xce\x99\xce\x91");
  EXPECT_EQ(Resolve(u"\\\U00010428").host, root_ + "/\xf0\x90\x90\x80");
}

TEST_F(PathMapping, WhenTheHostHoldsSeveralSpellingsTheExactOneWinsElseTheLeastInByteOrder) {
  Touch(root_ + "/abc");
  Touch(root_ + "/ABC");
  EXPECT_EQ(Resolve(u"\\abc").host, root_ + "/abc");
  EXPECT_EQ(Resolve(u"\\ABC").host, root_ + "/ABC");
  EXPECT_EQ(Resolve(u"\\Abc").host, root_ + "/ABC");
}

TEST_F(PathMapping, NamesThatCouldLeaveTheRootOrAreNoFileNamesAreRefused) {
  struct Case {
    std::u16string ce;
    DWORD error;
  } const cases[] = {
      {u"\\..\\etc\\passwd", ERROR_INVALID_NAME},
      {u"..", ERROR_INVALID_NAME},
      {u"\\Windows\\..\\..\\x", ERROR_INVALID_NAME},
      {u"\\.\\HAL_DBGLOG.log", ERROR_INVALID_NAME},
      {u"\\Windows\\.", ERROR_INVALID_NAME},
      {u"\\...", ERROR_INVALID_NAME},
      {u"C:\\Windows\\x.dll", ERROR_INVALID_NAME},
      {u"C:", ERROR_INVALID_NAME},
      {u"\\\\server\\share\\x", ERROR_INVALID_NAME},
      {u"//server/share", ERROR_INVALID_NAME},
      {u"\\a?b", ERROR_INVALID_NAME},
      {u"\\a*", ERROR_INVALID_NAME},
      {u"\\a|b", ERROR_INVALID_NAME},
      {u"\\a<b>", ERROR_INVALID_NAME},
      {u"\\a\"b", ERROR_INVALID_NAME},
      {u"\\a\tb", ERROR_INVALID_NAME},
      {u"", ERROR_PATH_NOT_FOUND},
      {u"\\" + std::u16string(MAX_PATH - 1, u'a'), ERROR_FILENAME_EXCED_RANGE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(sim::ToUtf8(c.ce));
    EXPECT_EQ(Refusal(c.ce), c.error);
  }
}

TEST_F(PathMapping, ALongestAllowedPathIsAccepted) {
  ResolvedPath r = Resolve(u"\\" + std::u16string(MAX_PATH - 2, u'a'));
  EXPECT_FALSE(r.exists);
}

TEST_F(PathMapping, ASymlinkLeavingTheRootIsRefusedOneInsideIsFollowed) {
  TempDir outside;
  Touch(outside.path() + "/secret", "s");
  fs::create_directory_symlink(outside.path(), root_ + "/Out");
  fs::create_symlink(outside.path() + "/nothing-yet", root_ + "/Dangling");  // O_CREAT would make it outside
  fs::create_directory_symlink(root_ + "/Windows", root_ + "/Win");
  EXPECT_EQ(Refusal(u"\\out\\secret"), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Refusal(u"\\Out"), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Refusal(u"\\dangling"), DWORD(ERROR_ACCESS_DENIED));
  ResolvedPath r = Resolve(u"\\win\\KESTRANE.dll");
  EXPECT_TRUE(r.exists);
  EXPECT_EQ(r.host, root_ + "/Win/Kestrane.dll");
}

// A file's own name is never followed, even to a file inside the root: a link planted in
// fs/ would have the device's writes land in another file.
TEST_F(PathMapping, AFileThatIsALinkIsNotOpenedInAnyWay) {
  Touch(root_ + "/Windows/real.txt", "real");
  fs::create_symlink(root_ + "/Windows/real.txt", root_ + "/Linked.txt");
  for (DWORD disposition : {DWORD(OPEN_EXISTING), DWORD(OPEN_ALWAYS), DWORD(CREATE_ALWAYS), DWORD(TRUNCATE_EXISTING)}) {
    SCOPED_TRACE(disposition);
    FileSystem::OpenResult result;
    EXPECT_EQ(files_.Open(u"\\Linked.txt", GENERIC_READ | GENERIC_WRITE, 0, disposition, 0, &result),
              DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(result.file);
  }
  std::string seen;
  std::getline(std::ifstream(root_ + "/Windows/real.txt"), seen);
  EXPECT_EQ(seen, "real");
}

TEST_F(PathMapping, InstallMakesTheFoldersReusingExistingOnesAndReplacesRatherThanRewrites) {
  std::string source = tmp_.path() + "/module.so";
  Touch(source, "new image");
  std::string error;
  ASSERT_TRUE(files_.InstallHostFile(u"\\windows\\Sub\\Mod.dll", source, &error)) << error;
  EXPECT_TRUE(fs::exists(root_ + "/Windows/Sub/Mod.dll"));
  EXPECT_FALSE(fs::exists(root_ + "/windows"));

  // A reader of the old file (a module mapped from it) keeps the old bytes.
  std::ifstream old(root_ + "/Windows/Kestrane.dll");
  ASSERT_TRUE(files_.InstallHostFile(u"\\WINDOWS\\KESTRANE.DLL", source, &error)) << error;
  std::string seen;
  std::getline(old, seen);
  EXPECT_EQ(seen, "x");
  std::ifstream now(root_ + "/Windows/Kestrane.dll");
  std::getline(now, seen);
  EXPECT_EQ(seen, "new image");
  EXPECT_FALSE(fs::exists(root_ + "/WINDOWS"));
}

// A link planted at the temporary name beside the target must not carry the write out.
TEST_F(PathMapping, InstallDoesNotFollowASymlinkAtItsTemporaryName) {
  const std::string outside = tmp_.path() + "/outside.txt";
  Touch(outside, "not the device's");
  const std::string source = tmp_.path() + "/module.so";
  Touch(source, "new image");
  fs::create_symlink(outside, root_ + "/Windows/Kestrane.dll.install-tmp");
  fs::create_symlink(outside, root_ + "/Windows/Stub.exe.install-tmp");
  std::string error;
  ASSERT_TRUE(files_.InstallHostFile(u"\\Windows\\Kestrane.dll", source, &error)) << error;
  ASSERT_TRUE(files_.InstallContent(u"\\Windows\\Stub.exe", "stub", &error)) << error;
  std::string seen;
  std::getline(std::ifstream(outside), seen);
  EXPECT_EQ(seen, "not the device's");
  std::getline(std::ifstream(root_ + "/Windows/Kestrane.dll"), seen);
  EXPECT_EQ(seen, "new image");
  std::getline(std::ifstream(root_ + "/Windows/Stub.exe"), seen);
  EXPECT_EQ(seen, "stub");
  EXPECT_FALSE(fs::is_symlink(root_ + "/Windows/Kestrane.dll"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ + "/Windows/Kestrane.dll.install-tmp")));
}

TEST_F(PathMapping, InstallFailsClearlyThroughAFileOrFromAMissingSource) {
  std::string error;
  EXPECT_FALSE(files_.InstallHostFile(u"\\HAL_DBGLOG.log\\x.dll", root_ + "/HAL_DBGLOG.log", &error));
  EXPECT_NE(error.find("is a file"), std::string::npos) << error;
  EXPECT_FALSE(files_.InstallHostFile(u"\\Windows\\y.dll", tmp_.path() + "/absent.so", &error));
  EXPECT_FALSE(fs::exists(root_ + "/Windows/y.dll"));
  EXPECT_FALSE(files_.InstallHostFile(u"\\..\\y.dll", root_ + "/HAL_DBGLOG.log", &error));
}

TEST(DeviceNames, OnlyThreeLettersOrDigitsADigitAndAColonNameAStreamDevice) {
  struct Case {
    std::u16string name;
    bool device;
  } const cases[] = {
      {u"AP10:", true},  {u"COM1:", true},  {u"ap10:", true},   {u"A1B2:", true},   {u"AP1:", false},
      {u"AP10", false},  {u"1AB2:", false}, {u"AP10:x", false}, {u"\\AP10:", false}, {u"APXY:", false},
      {u"AP-0:", false}, {u"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(FileSystem::IsDeviceName(c.name), c.device) << sim::ToUtf8(c.name);
}

}  // namespace
