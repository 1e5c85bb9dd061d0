// A handset for the store's tests: a device with its \Windows folder, the store's open
// database and the store on it, with the radio client it sends through; reports made the
// way the sending program makes them, and the records read back through the driver's
// view of the database (no handle of the service's is touched).
#pragma once

#include <gtest/gtest.h>
#include <windbase.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/database.h"
#include "device.h"
#include "hal_log.h"
#include "hal_ril.h"
#include "myril.h"
#include "radio/radio.h"
#include "smsretry.h"
#include "smsretrydb.h"
#include "smsretrywalk.h"

namespace storetest {

inline const char16_t kVolume[] = u"\\Windows\\VYX_SMS_RETRY_EDB_VOL";
inline const char16_t kDatabase[] = u"VYX_SMS_RETRY_EDB_FILE";

// A radio message whose bytes tell reports apart.
inline RILMESSAGE Message(DWORD seed) {
  RILMESSAGE m;
  for (size_t i = 0; i < sizeof m.rgbData; ++i)
    m.rgbData[i] = static_cast<BYTE>((i * 13 + seed * 101 + i / 251) & 0xFF);
  return m;
}

inline SmsRetryRecord Report(DWORD id, DWORD error_class, DWORD cause, DWORD seed = 0) {
  SmsRetryRecord r;
  r.dwMsgId = id;
  r.dwErrorClass = error_class;
  r.dwCauseCode = cause;
  r.rmMessage = Message(seed);
  return r;
}

// The service's log as the store writes into it, kept as lines in memory.
class KeptLog : public HAL_CLog {
 public:
  void WriteText(LPCWSTR pszText, BOOL) override { lines.push_back(pszText); }
  std::vector<std::u16string> lines;
};

// One stored record as the driver reads it; absent properties read as nullopt.
struct Stored {
  CEOID oid = 0;
  std::optional<int64_t> stamp, id, error_class, cause, retries;
  std::vector<uint8_t> message;
  bool has_message = false;
};

// The local time as the platform's FILETIME count.
inline uint64_t FileTimeOf(const SYSTEMTIME& st) {
  FILETIME ft;
  EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
  return uint64_t{ft.dwHighDateTime} << 32 | ft.dwLowDateTime;
}

class StoreTest : public ::testing::Test {
 protected:
  explicit StoreTest(sim::DeviceOptions options = {}) { Boot(std::move(options)); }
  ~StoreTest() override { PowerOff(); }

  // A device (its \Windows folder made, as a handset has it) with an unopened store.
  void Boot(sim::DeviceOptions options = {}) {
    PowerOff();
    dev_ = std::make_unique<sim::Device>(std::move(options));
    CreateDirectoryW(u"\\Windows", nullptr);
    ril_ = std::make_unique<CMyRil>();
    db_ = std::make_unique<CSmsRetryDb>();
    store_ = std::make_unique<CSmsRetry>(db_.get(), ril_.get());
  }
  void PowerOff() {
    store_.reset();
    db_.reset();
    ril_.reset();
    dev_.reset();
  }

  sim::Device& dev() { return *dev_; }
  sim::Radio& radio() { return dev_->radio(); }
  CMyRil& ril() { return *ril_; }
  CSmsRetryDb& db() { return *db_; }
  CSmsRetry& store() { return *store_; }

  void Open() { ASSERT_TRUE(store().OpenStore()) << GetLastError(); }

  // A store whose walks read at most max_records records; before Open.
  void BoundWalks(DWORD max_records) {
    store_.reset();
    store_ = std::make_unique<CSmsRetry>(db_.get(), ril_.get(), max_records);
  }

  // What the store control code does with a report: a success report deletes, any other
  // updates or else adds, in one operation.
  BOOL StoreReport(const SmsRetryRecord& r) {
    if (IsSmsSuccessReport(r.dwErrorClass, r.dwCauseCode)) return store().DeleteById(r.dwMsgId);
    return store().StoreReport(&r);
  }

  // A record of the given state, made by reports: added with class c, then further
  // reports until the retry count is n (class 2: n further temporary failures; class 3
  // with n = 1: a permanent failure after a permanent one).
  void Seed(DWORD id, DWORD error_class, DWORD retries, DWORD cause = 33, DWORD seed = 0) {
    const SmsRetryRecord r = Report(id, error_class, cause, seed);
    ASSERT_TRUE(store().AddRecord(&r));
    SetRetries(id, retries);
  }
  // Writes the retry count of the last record with the identifier straight into the
  // database, as a later pass would.
  void SetRetries(DWORD id, DWORD retries) {
    CEOID oid = 0;
    for (const Stored& s : Records())
      if (s.id == id) oid = s.oid;
    ASSERT_NE(oid, 0u);
    CEPROPVAL p{};
    p.propid = CSmsRetryDb::kPropRetries;
    p.val.ulVal = retries;
    ASSERT_NE(CeWriteRecordProps(db().GetHandle(), oid, 1, &p), 0u);
  }

  std::vector<Stored> Records() {
    std::vector<sim::db::RecordView> views;
    std::string error;
    std::vector<Stored> out;
    if (!sim::db::ListRecords(dev(), kVolume, kDatabase, &views, &error)) {
      ADD_FAILURE() << error;
      return out;
    }
    for (const auto& v : views) {
      Stored s;
      s.oid = v.oid;
      s.stamp = v.Number(CSmsRetryDb::kPropStamp);
      s.id = v.Number(CSmsRetryDb::kPropMsgId);
      s.error_class = v.Number(CSmsRetryDb::kPropClass);
      s.cause = v.Number(CSmsRetryDb::kPropCause);
      s.retries = v.Number(CSmsRetryDb::kPropRetries);
      if (const sim::db::Value* m = v.Find(CSmsRetryDb::kPropMessage)) {
        s.has_message = true;
        s.message = m->bytes;
      }
      out.push_back(std::move(s));
    }
    return out;
  }

  // Runs fn on a new sim thread, as a control code's caller would; done once it returned.
  struct Call {
    bool done = false;
    BOOL result = FALSE;
    DWORD error = 0;
    uint64_t ended_ms = 0;
  };
  std::shared_ptr<Call> OnThread(std::function<BOOL()> fn, const char* name = "client") {
    auto call = std::make_shared<Call>();
    HANDLE h = dev().Spawn(name, [this, call, fn] {
      call->result = fn();
      call->error = GetLastError();
      call->ended_ms = dev().kernel().NowMs();
      call->done = true;
      return DWORD{0};
    });
    CloseHandle(h);
    return call;
  }

 private:
  std::unique_ptr<sim::Device> dev_;
  std::unique_ptr<CMyRil> ril_;
  std::unique_ptr<CSmsRetryDb> db_;
  std::unique_ptr<CSmsRetry> store_;
};

inline std::vector<uint8_t> Bytes(const RILMESSAGE& m) {
  return std::vector<uint8_t>(m.rgbData, m.rgbData + sizeof m.rgbData);
}

}  // namespace storetest
