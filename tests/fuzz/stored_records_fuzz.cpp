// Stored records of any shape in the retry store's database (any of its properties or
// others, of any type, blobs of any length, properties missing or repeated), then a
// start of the loaded service whose passes walk them and show their summaries. One
// device per process; each input writes its records, starts the service, lets a network
// registration start the passes, stops the service and empties the store again.
//
// The input: per record a count of properties; per property a byte choosing it (one of
// the store's six, or 0xFF and a raw identifier), then its value: a number's 4 or 8
// bytes, a blob's or text's length byte (or 0xFF and two more) and bytes.
#include <windbase.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "booted_service.h"
#include "database/database.h"
#include "fuzz_input.h"
#include "radio/radio.h"
#include "smsretrydb.h"

namespace {

// A fresh device after this many inputs; each start adds to the trace.
constexpr int kInputsPerDevice = 50;

constexpr CEPROPID kProps[] = {
    CSmsRetryDb::kPropStamp, CSmsRetryDb::kPropMsgId, CSmsRetryDb::kPropClass,
    CSmsRetryDb::kPropCause, CSmsRetryDb::kPropMessage, CSmsRetryDb::kPropRetries,
};
constexpr WORD kTypes[] = {CEVT_I2, CEVT_I4, CEVT_R8, CEVT_BOOL, CEVT_UI2, CEVT_UI4, CEVT_LPWSTR, CEVT_FILETIME, CEVT_BLOB};
constexpr char16_t kVolume[] = u"\\Windows\\VYX_SMS_RETRY_EDB_VOL";
constexpr char16_t kDatabase[] = u"VYX_SMS_RETRY_EDB_FILE";
constexpr int kMaxRecords = 4;
constexpr int kMaxProps = 8;


// Writes the input's records through a store handle of the driver's own.
void WriteRecords(FuzzInput& in) {
  CSmsRetryDb db;
  if (!db.CreateAndOpen()) fuzz::Broken("the store's database does not open");
  for (int r = 0, records = in.Byte() % (kMaxRecords + 1); r < records; ++r) {
    const int count = in.Byte() % (kMaxProps + 1);
    std::vector<CEPROPVAL> props(count);
    std::vector<std::vector<BYTE>> blobs(count);
    std::vector<std::u16string> texts(count);
    for (int i = 0; i < count; ++i) {
      CEPROPVAL& p = props[i];
      const uint8_t pick = in.Byte();
      p.propid = pick < 0xF0 ? kProps[pick % std::size(kProps)]
                             : (in.Dword() & 0xFFFF0000) | kTypes[in.Byte() % std::size(kTypes)];
      switch (LOWORD(p.propid)) {
        case CEVT_BLOB:
          blobs[i] = in.Bytes(8192);
          p.val.blob.dwCount = static_cast<DWORD>(blobs[i].size());
          p.val.blob.lpb = blobs[i].empty() ? nullptr : blobs[i].data();
          break;
        case CEVT_LPWSTR: {
          const std::vector<BYTE> b = in.Bytes(8192);
          texts[i] = fuzz::Utf16(b.data(), b.size());
          for (char16_t& c : texts[i])
            if (c == 0) c = u'?';
          p.val.lpwstr = texts[i].data();
          break;
        }
        case CEVT_FILETIME:
        case CEVT_R8:
          p.val.filetime.dwLowDateTime = in.Dword();
          p.val.filetime.dwHighDateTime = in.Dword();
          break;
        default:
          p.val.ulVal = in.Dword();
          break;
      }
    }
    CeWriteRecordProps(db.GetHandle(), 0, static_cast<WORD>(count), props.empty() ? nullptr : props.data());
  }
  db.Flush();
}

void EmptyStore(sim::Device& dev) {
  std::vector<sim::db::RecordView> records;
  std::string error;
  if (!sim::db::ListRecords(dev, kVolume, kDatabase, &records, &error)) return;
  CSmsRetryDb db;
  if (!db.CreateAndOpen()) fuzz::Broken("the store's database does not open");
  for (const sim::db::RecordView& r : records) db.DeleteRecord(r.oid);
  db.Flush();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::BootedService& booted = fuzz::Booted();
  scenario::Session& s = booted.session();
  booted.StopService();

  FuzzInput in(data, size);
  WriteRecords(in);
  s.Boot(true);
  booted.dev().Advance(fuzz::BootedService::kStartUpMs);
  booted.dev().radio().NotifyRegistration(RIL_REGSTAT_HOME);
  booted.dev().Advance(20000);
  booted.StopService();
  booted.Settle();
  EmptyStore(booted.dev());
  fuzz::RenewEvery(kInputsPerDevice);
  return 0;
}
