// Share modes: the rule as a matrix, then the same rule through CreateFileW,
// CloseHandle and DeleteFileW on a device.
#include <gtest/gtest.h>

#include "files/files.h"
#include "files_fixture.h"

namespace {

using sim::ShareCompatible;
using sim::ShareMode;

constexpr DWORD R = GENERIC_READ;
constexpr DWORD W = GENERIC_WRITE;
constexpr DWORD SR = FILE_SHARE_READ;
constexpr DWORD SW = FILE_SHARE_WRITE;

TEST(ShareMatrix, EachSideMustAllowWhatTheOtherAsksFor) {
  struct Case {
    ShareMode held;
    ShareMode wanted;
    bool ok;
  } const cases[] = {
      {{R, SR}, {R, SR}, true},
      {{R, SR}, {W, SR | SW}, false},  // held does not share writing
      {{R, SR | SW}, {W, SR | SW}, true},
      {{R, SR | SW}, {W, SW}, false},  // the newcomer would deny the held reader
      {{R, 0}, {R, SR}, false},        // held does not share reading
      {{W, 0}, {R, SR | SW}, false},
      {{W, SR}, {R, SW}, true},  // each grants exactly what the other wants
      {{W, SW}, {W, SW}, true},
      {{W, SW}, {R | W, SW}, false},
      {{R | W, SR | SW}, {R | W, SR | SW}, true},
      {{R | W, SR}, {R, SR}, false},  // the newcomer would deny the held writer
      {{0, 0}, {R | W, 0}, true},     // a query open neither asks nor denies
      {{R | W, 0}, {0, 0}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShareCompatible(c.held, c.wanted), c.ok)
        << "held " << c.held.access << "/" << c.held.share << ", wanted " << c.wanted.access << "/" << c.wanted.share;
  }
}

class Sharing : public DeviceFiles {};

TEST_F(Sharing, AnOpenDeniedByAHeldOneFailsUntilThatOneIsClosed) {
  PutHost("/Log.txt", "hello");
  HANDLE reader = Open(u"\\Log.txt", R, SR);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open(u"\\log.TXT", W, SR | SW), INVALID_HANDLE_VALUE);  // another spelling, the same file
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  HANDLE second_reader = Open(u"\\Log.txt", R, SR);
  EXPECT_NE(second_reader, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(reader));
  EXPECT_EQ(Open(u"\\Log.txt", W, SR | SW), INVALID_HANDLE_VALUE);  // the second reader still denies it
  EXPECT_TRUE(CloseHandle(second_reader));
  HANDLE writer = Open(u"\\Log.txt", W, SR | SW);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(writer));
}

TEST_F(Sharing, ADeniedCreateAlwaysLeavesTheContentAlone) {
  PutHost("/Log.txt", "hello");
  HANDLE held = Open(u"\\Log.txt", R | W, 0);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open(u"\\Log.txt", W, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(HostBytes("/Log.txt"), "hello");
  CloseHandle(held);
}

TEST_F(Sharing, AnOpenFileCannotBeDeletedUntilItsLastHandleIsClosed) {
  PutHost("/Log.txt", "hello");
  HANDLE query = Open(u"\\Log.txt", 0, SR | SW);
  ASSERT_NE(query, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeleteFileW(u"\\LOG.txt"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(HostBytes("/Log.txt"), "hello");
  EXPECT_TRUE(CloseHandle(query));
  EXPECT_TRUE(DeleteFileW(u"\\LOG.txt"));
  EXPECT_FALSE(std::filesystem::exists(Host("/Log.txt")));
  ASSERT_EQ(dev_.trace().Count("files", "file.delete"), 1u);
  EXPECT_EQ(*dev_.trace().Find("files", "file.delete")[0]->Field("path"), "\\Log.txt");
}

TEST_F(Sharing, AHandleLeftOpenAtTeardownIsClosedWithoutHarm) {
  // Shutdown drops the handle table: the descriptor and the share entry go with it.
  HANDLE h = Open(u"\\Left.txt", W, 0, CREATE_NEW);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  dev_.Shutdown();
}

}  // namespace
