// A device with a \Windows folder, and helpers to make, fill and walk a database the way
// the SMS retry store does.
#pragma once

#include <gtest/gtest.h>
#include <windbase.h>
#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "database/database.h"
#include "device.h"

namespace dbtest {

constexpr CEPROPID kStamp = 0x650040;    // FILETIME
constexpr CEPROPID kId = 0x660013;       // UI4
constexpr CEPROPID kClass = 0x670013;    // UI4
constexpr CEPROPID kCause = 0x680013;    // UI4
constexpr CEPROPID kMessage = 0x690041;  // BLOB
constexpr CEPROPID kRetries = 0x6A0013;  // UI4
constexpr size_t kMessageBytes = 2756;

inline const char16_t kVolume[] = u"\\Windows\\VYX_SMS_RETRY_EDB_VOL";
inline const char16_t kDatabase[] = u"VYX_SMS_RETRY_EDB_FILE";

inline CEPROPVAL Ui4(CEPROPID id, DWORD v) {
  CEPROPVAL p{};
  p.propid = id;
  p.val.ulVal = v;
  return p;
}
inline CEPROPVAL Time(CEPROPID id, uint64_t ft) {
  CEPROPVAL p{};
  p.propid = id;
  p.val.filetime.dwLowDateTime = static_cast<DWORD>(ft);
  p.val.filetime.dwHighDateTime = static_cast<DWORD>(ft >> 32);
  return p;
}
inline CEPROPVAL Blob(CEPROPID id, std::vector<BYTE>& bytes) {
  CEPROPVAL p{};
  p.propid = id;
  p.val.blob.dwCount = static_cast<DWORD>(bytes.size());
  p.val.blob.lpb = bytes.data();
  return p;
}
inline CEPROPVAL Text(CEPROPID id, const char16_t* s) {
  CEPROPVAL p{};
  p.propid = id;
  p.val.lpwstr = const_cast<LPWSTR>(s);
  return p;
}
inline CEPROPVAL Removed(CEPROPID id) {
  CEPROPVAL p{};
  p.propid = id;
  p.wFlags = CEDB_PROPDELETE;
  return p;
}

// A message blob whose bytes tell records apart.
inline std::vector<BYTE> Message(DWORD seed) {
  std::vector<BYTE> m(kMessageBytes);
  for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<BYTE>((i * 31 + seed * 7 + i / 256) & 0xFF);
  return m;
}

// The creation settings of the SMS retry store: two ascending sort orders, unknown first.
inline CEDBASEINFOEX RetryStoreInfo(const char16_t* name = kDatabase) {
  CEDBASEINFOEX info{};
  info.wVersion = CEDBASEINFOEX_VERSION;
  info.dwFlags = CEDB_VALIDNAME | CEDB_VALIDSORTSPEC | CEDB_VALIDDBFLAGS;
  for (size_t i = 0; name[i] && i + 1 < CEDB_MAXDBASENAMELEN; ++i) info.szDbaseName[i] = name[i];
  info.wNumSortOrder = 2;
  const CEPROPID keys[2] = {kStamp, kId};
  for (int i = 0; i < 2; ++i) {
    info.rgSortSpecs[i].wVersion = SORTORDERSPECEX_VERSION;
    info.rgSortSpecs[i].wNumProps = 1;
    info.rgSortSpecs[i].rgPropID[0] = keys[i];
    info.rgSortSpecs[i].rgdwFlags[0] = CEDB_SORT_UNKNOWNFIRST;
  }
  return info;
}

// One record as read back: its id and its properties in buffer order.
struct Read {
  CEOID oid = 0;
  std::vector<sim::db::Value> props;
  DWORD Ui4Of(CEPROPID id) const {
    for (const auto& v : props)
      if (v.propid == id) return static_cast<DWORD>(v.bits);
    return 0;
  }
};

// Copies what a read put in its buffer, so the buffer can be reused.
inline Read Capture(CEOID oid, WORD count, const BYTE* buffer) {
  Read r;
  r.oid = oid;
  const auto* pv = reinterpret_cast<const CEPROPVAL*>(buffer);
  for (WORD i = 0; i < count; ++i) {
    sim::db::Value v;
    EXPECT_EQ(sim::db::FromPropVal(pv[i], &v), 0u);
    r.props.push_back(v);
  }
  return r;
}

class DeviceDb : public ::testing::Test {
 protected:
  void SetUp() override { Boot(); }

  void Boot(sim::DeviceOptions options = {}) {
    if (buffer_) LocalFree(buffer_);
    buffer_ = nullptr;
    buffer_bytes_ = 0;
    dev_.reset();
    dev_ = std::make_unique<sim::Device>(std::move(options));
    CreateDirectoryW(u"\\Windows", nullptr);
  }

  sim::Device& dev() { return *dev_; }

  CEGUID Mount(const char16_t* path = kVolume, DWORD flags = EDB_MOUNT_FLAG | OPEN_ALWAYS) {
    CEGUID guid;
    CREATE_INVALIDGUID(&guid);
    EXPECT_TRUE(CeMountDBVol(&guid, const_cast<LPWSTR>(path), flags)) << GetLastError();
    return guid;
  }

  CEOID CreateStore(CEGUID& guid) {
    CEDBASEINFOEX info = RetryStoreInfo();
    CEOID oid = CeCreateDatabaseWithProps(&guid, &info, 0, nullptr);
    EXPECT_NE(oid, 0u) << GetLastError();
    return oid;
  }

  HANDLE Open(CEGUID& guid, SORTORDERSPECEX* sort = nullptr, DWORD flags = CEDB_AUTOINCREMENT) {
    HANDLE session = CeCreateSession(&guid);
    EXPECT_NE(session, INVALID_HANDLE_VALUE);
    CEOID oid = 0;
    HANDLE h = CeOpenDatabaseInSession(session, &guid, &oid, const_cast<LPWSTR>(kDatabase), sort, flags, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(session);  // the database handle holds the volume by itself
    return h;
  }

  // A record as the store's AddRecord writes it: the six properties in table order.
  CEOID Add(HANDLE h, DWORD id, DWORD cls = 2, DWORD cause = 33, uint64_t stamp = 0) {
    std::vector<BYTE> message = Message(id);
    CEPROPVAL props[6] = {Time(kStamp, stamp ? stamp : 0x01DB000000000000ull + id),
                          Ui4(kId, id),
                          Ui4(kClass, cls),
                          Ui4(kCause, cause),
                          Blob(kMessage, message),
                          Ui4(kRetries, 0)};
    CEOID oid = CeWriteRecordProps(h, 0, 6, props);
    EXPECT_NE(oid, 0u) << GetLastError();
    return oid;
  }

  // The next record through one shared growing buffer, as a walk of the store reads.
  CEOID Next(HANDLE h, Read* out) {
    WORD count = 0;
    CEOID oid = CeReadRecordPropsEx(h, CEDB_ALLOWREALLOC, &count, nullptr, &buffer_, &buffer_bytes_, GetProcessHeap());
    if (oid) *out = Capture(oid, count, buffer_);
    return oid;
  }

  // A whole walk from the first record; the message identifiers in walk order.
  std::vector<DWORD> WalkIds(HANDLE h) {
    std::vector<DWORD> ids;
    if (!CeSeekDatabaseEx(h, CEDB_SEEK_BEGINNING, 0, 0, nullptr)) return ids;
    Read r;
    for (int guard = 0; guard < 100000 && Next(h, &r); ++guard) ids.push_back(r.Ui4Of(kId));
    return ids;
  }

  void TearDown() override {
    if (buffer_) LocalFree(buffer_);
    buffer_ = nullptr;
    dev_.reset();
  }

  std::unique_ptr<sim::Device> dev_;
  LPBYTE buffer_ = nullptr;
  DWORD buffer_bytes_ = 0;
};

}  // namespace dbtest
