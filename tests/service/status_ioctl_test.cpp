// The three status control codes on CMyService: the value written as four bytes, least
// significant first, into any buffer of at least four bytes, aligned or not; a short or
// missing buffer is ERROR_INVALID_PARAMETER; a handle no client holds and a code the
// service does not know fail without touching the last error.
#include <cstring>
#include <string>

#include "myservice.h"
#include "service_fixture.h"

namespace status_ioctl_test {
namespace {

constexpr DWORD kUntouched = 0x0BADF00D;  // a last error no call here sets
constexpr BYTE kFill = 0xCC;

class StatusCodes : public svctest::DeviceTest {
 protected:
  void SetUp() override {
    handle_ = service_.Open(0, 0, 0);
    ASSERT_NE(handle_, 0u);
  }

  CMyService service_;
  DWORD_PTR handle_ = 0;
};

TEST_F(StatusCodes, EachCodeWritesItsValueLeastSignificantFirstAnywhereInTheBuffer) {
  service_.SetStatus(0x01020304);
  struct Case {
    DWORD code;
    size_t offset;  // of the output in a buffer of 16 bytes: 1 and 3 are unaligned
    DWORD length;
    std::string value;
  } cases[] = {
      {IOCTL_SVC_GET_STATUS1, 0, 4, "\x04\x03\x02\x01"},   {IOCTL_SVC_GET_STATUS1, 1, 4, "\x04\x03\x02\x01"},
      {IOCTL_SVC_GET_STATUS1, 3, 12, "\x04\x03\x02\x01"},  {IOCTL_SVC_GET_STATUS2, 1, 4, std::string(4, '\0')},
      {IOCTL_SVC_GET_STATUS3, 0, 8, std::string(4, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.code << " at " << c.offset << ", " << std::dec << c.length);
    BYTE buffer[16];
    std::memset(buffer, kFill, sizeof buffer);
    DWORD actual = kUntouched;
    SetLastError(kUntouched);
    EXPECT_TRUE(service_.IOControl(handle_, c.code, nullptr, 0, buffer + c.offset, c.length, &actual));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + c.offset), 4), c.value);
    // Exactly four bytes, whatever room the client gave; nothing said about how many.
    for (size_t i = 0; i < sizeof buffer; ++i) {
      if (i < c.offset || i >= c.offset + 4) {
        EXPECT_EQ(buffer[i], kFill) << "byte " << i;
      }
    }
    EXPECT_EQ(actual, kUntouched);
    EXPECT_EQ(GetLastError(), kUntouched);
  }
}

TEST_F(StatusCodes, AStatusChangeIsWhatTheNextReadSees) {
  for (DWORD status : {1u, 3u, 0u, 2u}) {
    service_.SetStatus(status);
    BYTE out[4] = {kFill, kFill, kFill, kFill};
    ASSERT_TRUE(service_.IOControl(handle_, IOCTL_SVC_GET_STATUS1, nullptr, 0, out, sizeof out, nullptr));
    EXPECT_EQ(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24, static_cast<int>(status));
  }
}

TEST_F(StatusCodes, AMissingOrShortBufferIsAnInvalidParameterAndWritesNothing) {
  service_.SetStatus(2);
  struct Case {
    const char* what;
    bool buffer;
    DWORD length;
  } cases[] = {{"three bytes", true, 3}, {"no room", true, 0}, {"no buffer, a length", false, 4}};
  for (DWORD code : {IOCTL_SVC_GET_STATUS1, IOCTL_SVC_GET_STATUS2, IOCTL_SVC_GET_STATUS3}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << std::hex << code << " " << c.what);
      BYTE out[4] = {kFill, kFill, kFill, kFill};
      SetLastError(kUntouched);
      EXPECT_FALSE(service_.IOControl(handle_, code, nullptr, 0, c.buffer ? out : nullptr, c.length, nullptr));
      EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
      for (BYTE b : out) EXPECT_EQ(b, kFill);
    }
  }
}

TEST_F(StatusCodes, AHandleNoClientHoldsOrAnUnknownCodeFailsWithTheLastErrorLeftAlone) {
  service_.SetStatus(2);
  const DWORD_PTR other = service_.Open(0, 0, 0);
  ASSERT_TRUE(service_.Close(other));
  struct Case {
    const char* what;
    DWORD_PTR handle;
    DWORD code;
  } cases[] = {
      {"a closed handle", other, IOCTL_SVC_GET_STATUS1},          {"no handle", 0, IOCTL_SVC_GET_STATUS2},
      {"inside a context", handle_ + 1, IOCTL_SVC_GET_STATUS3},   {"the next function number", handle_, 0x80126010},
      {"the status code with other access", handle_, 0x80122004},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BYTE out[4] = {kFill, kFill, kFill, kFill};
    SetLastError(kUntouched);
    EXPECT_FALSE(service_.IOControl(c.handle, c.code, nullptr, 0, out, sizeof out, nullptr));
    EXPECT_EQ(GetLastError(), kUntouched);
    for (BYTE b : out) EXPECT_EQ(b, kFill);
  }
}

}  // namespace
}  // namespace status_ioctl_test
