// The file calls on a device: creation dispositions, reading, writing, seeking, sizes,
// folders, attributes and the stream-device hook.
#include <gtest/gtest.h>

#include "api.h"
#include "files_fixture.h"

namespace {

namespace fs = std::filesystem;

class Files : public DeviceFiles {};

TEST_F(Files, CreationDispositionsAsThePlatformHasThem) {
  struct Case {
    const char* name;
    DWORD disposition;
    DWORD access;
    bool exists_before;
    bool ok;
    DWORD error;  // the last error, on success too
    const char* after;  // host content afterwards, null when absent
  } const cases[] = {
      {"create new, absent", CREATE_NEW, GENERIC_WRITE, false, true, 0, ""},
      {"create new, present", CREATE_NEW, GENERIC_WRITE, true, false, ERROR_FILE_EXISTS, "hello"},
      {"create always, absent", CREATE_ALWAYS, GENERIC_WRITE, false, true, 0, ""},
      {"create always, present", CREATE_ALWAYS, GENERIC_WRITE, true, true, ERROR_ALREADY_EXISTS, ""},
      {"open existing, absent", OPEN_EXISTING, GENERIC_READ, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {"open existing, present", OPEN_EXISTING, GENERIC_READ, true, true, 0, "hello"},
      {"open always, absent", OPEN_ALWAYS, GENERIC_WRITE, false, true, 0, ""},
      {"open always, present", OPEN_ALWAYS, GENERIC_WRITE, true, true, ERROR_ALREADY_EXISTS, "hello"},
      {"truncate existing, present", TRUNCATE_EXISTING, GENERIC_WRITE, true, true, 0, ""},
      {"truncate existing, absent", TRUNCATE_EXISTING, GENERIC_WRITE, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {"truncate without write access", TRUNCATE_EXISTING, GENERIC_READ, true, false, ERROR_ACCESS_DENIED, "hello"},
      {"no such disposition", 0, GENERIC_READ, true, false, ERROR_INVALID_PARAMETER, "hello"},
      {"no such disposition, high", 6, GENERIC_READ, false, false, ERROR_INVALID_PARAMETER, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Host("/Data.bin"));
    if (c.exists_before) PutHost("/Data.bin", "hello");
    SetLastError(1234);  // success must overwrite it
    HANDLE h = Open(u"\\Data.bin", c.access, 0, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.ok);
    EXPECT_EQ(GetLastError(), c.error);
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(h));
    }
    EXPECT_EQ(fs::exists(Host("/Data.bin")), c.after != nullptr);
    if (c.after) {
      EXPECT_EQ(HostBytes("/Data.bin"), c.after);
    }
  }
}

TEST_F(Files, AMissingFolderIsPathNotFoundAndAFolderCannotBeOpened) {
  fs::create_directories(Host("/Windows"));
  for (DWORD disposition : {CREATE_NEW, CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS}) {
    EXPECT_EQ(Open(u"\\Missing\\x.txt", GENERIC_WRITE, 0, disposition), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND)) << disposition;
    EXPECT_EQ(Open(u"\\windows", GENERIC_READ, 0, disposition), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED)) << disposition;
  }
  EXPECT_FALSE(fs::exists(Host("/Missing")));
  EXPECT_EQ(Open(u"\\..\\escape.txt", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_NAME));
}

TEST_F(Files, AFileThatIsALinkOnTheHostIsRefusedAndTraced) {
  PutHost("/Windows/real.txt", "real");
  fs::create_symlink(Host("/Windows/real.txt"), Host("/Linked.txt"));
  EXPECT_EQ(Open(u"\\Linked.txt", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(HostBytes("/Windows/real.txt"), "real");
  const auto refused = dev_.trace().Find("files", "file.link");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0]->text, "refused \"\\Linked.txt\": a symbolic link on the host, which is never followed");
}

TEST_F(Files, ANewFileKeepsTheCaseItWasGivenInAFolderFoundWithoutCase) {
  fs::create_directories(Host("/Windows"));
  HANDLE h = Open(u"\\WINDOWS\\Fresh.Log", GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(fs::exists(Host("/Windows/Fresh.Log")));
  ASSERT_EQ(dev_.trace().Count("files", "file.create"), 1u);
  EXPECT_EQ(*dev_.trace().Find("files", "file.create")[0]->Field("path"), "\\Windows\\Fresh.Log");
}

TEST_F(Files, WrittenBytesReachTheHostAndReadBackWithSizeAndSeeks) {
  HANDLE h = Open(u"\\HAL_DBGLOG.log", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  Write(h, "hello world");
  EXPECT_TRUE(FlushFileBuffers(h));
  EXPECT_EQ(HostBytes("/HAL_DBGLOG.log"), "hello world");
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(h, &high), 11u);
  EXPECT_EQ(high, 0u);

  EXPECT_EQ(ReadAll(h), "");  // at the end: success, nothing read
  EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
  EXPECT_EQ(ReadAll(h), "world");
  EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_END), 6u);
  EXPECT_EQ(SetFilePointer(h, -6, nullptr, FILE_CURRENT), 0u);
  char five[5];
  DWORD n = 0;
  EXPECT_TRUE(ReadFile(h, five, sizeof five, &n, nullptr));
  EXPECT_EQ(std::string(five, n), "hello");

  // Past the end, a write leaves a gap of zeros.
  EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_END), 13u);
  Write(h, "!");
  EXPECT_EQ(HostBytes("/HAL_DBGLOG.log"), std::string("hello world\0\0!", 14));
  EXPECT_EQ(GetFileSize(h, nullptr), 14u);
  CloseHandle(h);
}

TEST_F(Files, ASeekBeforeTheStartFailsAndLeavesThePositionAlone) {
  PutHost("/f", "0123456789");
  HANDLE h = Open(u"\\f", GENERIC_READ);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
  EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NEGATIVE_SEEK));
  LONG high = -1;  // with the high part: -20 from the end
  EXPECT_EQ(SetFilePointer(h, -20, &high, FILE_END), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NEGATIVE_SEEK));
  high = 0;
  EXPECT_EQ(SetFilePointer(h, 0, &high, FILE_CURRENT), 4u);
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(high, 0);
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, 3), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(ReadAll(h), "456789");
  CloseHandle(h);
}

TEST_F(Files, APositionBeyondThirtyTwoBitsNeedsTheHighPart) {
  PutHost("/f", "");
  HANDLE h = Open(u"\\f", GENERIC_READ);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  LONG high = 1;
  EXPECT_EQ(SetFilePointer(h, 16, &high, FILE_BEGIN), 16u);  // 4 GiB + 16, no bytes written
  EXPECT_EQ(high, 1);
  EXPECT_EQ(SetFilePointer(h, 0x7FFFFFFF, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  high = 0;
  EXPECT_EQ(SetFilePointer(h, 0, &high, FILE_CURRENT), 16u);
  EXPECT_EQ(high, 1);
  CloseHandle(h);
}

TEST_F(Files, EachHandleHasItsOwnPosition) {
  HANDLE writer = Open(u"\\shared.txt", GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  Write(writer, "abc");
  HANDLE reader = Open(u"\\SHARED.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadAll(reader), "abc");
  Write(writer, "def");
  EXPECT_EQ(ReadAll(reader), "def");
  CloseHandle(reader);
  CloseHandle(writer);
}

TEST_F(Files, AHandleDoesOnlyWhatItsAccessAllows) {
  PutHost("/f", "data");
  HANDLE reader = Open(u"\\f", GENERIC_READ);
  HANDLE writer = Open(u"\\f", GENERIC_WRITE);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  DWORD n = 99;
  EXPECT_FALSE(WriteFile(reader, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(FlushFileBuffers(reader));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  char buf[4];
  n = 99;
  EXPECT_FALSE(ReadFile(writer, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(HostBytes("/f"), "data");
  CloseHandle(reader);
  CloseHandle(writer);
}

TEST_F(Files, CallsOnAClosedOrForeignHandleFailAsInvalid) {
  PutHost("/f", "data");
  HANDLE h = Open(u"\\f", GENERIC_READ);
  ASSERT_TRUE(CloseHandle(h));
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  for (HANDLE bad : {h, event, INVALID_HANDLE_VALUE, HANDLE(nullptr)}) {
    char buf[4];
    DWORD n = 0;
    EXPECT_FALSE(ReadFile(bad, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(WriteFile(bad, buf, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetFileSize(bad, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(SetFilePointer(bad, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  }
  CloseHandle(event);
}

TEST_F(Files, FoldersAndAttributes) {
  PutHost("/plain.txt", "x");
  EXPECT_TRUE(CreateDirectoryW(u"\\Data", nullptr));
  EXPECT_TRUE(fs::is_directory(Host("/Data")));
  EXPECT_FALSE(CreateDirectoryW(u"\\DATA", nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryW(u"\\Missing\\Sub", nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(CreateDirectoryW(u"\\data\\Sub\\", nullptr));

  EXPECT_EQ(GetFileAttributesW(u"\\data"), DWORD(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesW(u"\\"), DWORD(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesW(u"\\PLAIN.txt"), DWORD(FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(u"\\absent.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(u"\\absent\\x.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));

  EXPECT_FALSE(RemoveDirectoryW(u"\\Data"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DIR_NOT_EMPTY));
  EXPECT_FALSE(RemoveDirectoryW(u"\\plain.txt"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DIRECTORY));
  EXPECT_FALSE(RemoveDirectoryW(u"\\"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteFileW(u"\\Data"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteFileW(u"\\absent.txt"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(RemoveDirectoryW(u"\\DATA\\SUB"));
  EXPECT_TRUE(RemoveDirectoryW(u"\\Data"));
  EXPECT_FALSE(fs::exists(Host("/Data")));
  EXPECT_EQ(dev_.trace().Count("files", "dir.create"), 2u);
  EXPECT_EQ(dev_.trace().Count("files", "dir.remove"), 2u);
}

TEST_F(Files, WithoutAnOpenerADeviceNameIsNotFound) {
  EXPECT_EQ(Open(u"AP10:", GENERIC_READ | GENERIC_WRITE), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(fs::exists(Host("/AP10:")));
}

TEST_F(Files, ADeviceNameGoesToTheOpenerWithItsAccessAndShare) {
  std::u16string seen_name;
  DWORD seen_access = 0, seen_share = 0;
  HANDLE device_handle = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  dev_.files().SetDeviceOpener([&](std::u16string_view name, DWORD access, DWORD share) -> HANDLE {
    seen_name = name;
    seen_access = access;
    seen_share = share;
    if (name == u"AP10:") return device_handle;
    if (name == u"BAD1:") sim::SetError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  });
  SetLastError(1234);
  EXPECT_EQ(Open(u"AP10:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ), device_handle);
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(seen_name, u"AP10:");
  EXPECT_EQ(seen_access, DWORD(GENERIC_READ | GENERIC_WRITE));
  EXPECT_EQ(seen_share, DWORD(FILE_SHARE_READ));

  EXPECT_EQ(Open(u"BAD1:", 0), INVALID_HANDLE_VALUE);  // declined with its own reason
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Open(u"XYZ9:", 0), INVALID_HANDLE_VALUE);  // declined without one
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  seen_name.clear();
  EXPECT_EQ(Open(u"\\AP10:", 0), INVALID_HANDLE_VALUE);  // a path, not a device name
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_NAME));
  EXPECT_TRUE(seen_name.empty());
  CloseHandle(device_handle);
}

}  // namespace
