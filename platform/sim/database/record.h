// A record as the simulator holds it: typed property values, their stored bytes, and
// the byte strings that order records in a sort order.
//
// Stored form (little-endian): a 16-bit count, then per property its 32-bit identifier
// and its value: 2 bytes for CEVT_I2/UI2, 4 for CEVT_I4/UI4/BOOL, 8 for CEVT_R8/FILETIME,
// a 32-bit length and the data for CEVT_LPWSTR (UTF-16 units, no terminator) and
// CEVT_BLOB (bytes). Properties keep the order in which they were first written.
//
// Sort keys: each key property becomes a marker byte (0 unknown-first, 1 present,
// 2 unknown-last) and, when present, bytes whose unsigned byte order is the value's
// order (big-endian, sign bit flipped, inverted when descending, strings folded when
// case-insensitive and ended by a 0x0000 unit). Keys of one sort order are then ordered
// by plain byte comparison, which is how SQLite compares BLOBs.
#pragma once

#include <windbase.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::db {

// CEDB documents 128 KB as a record's largest size; EDB's own limit is not stated.
constexpr size_t kMaxRecordBytes = size_t{128} << 10;

struct Value {
  CEPROPID propid = 0;
  uint64_t bits = 0;           // numbers: their own bits, zero-extended; FILETIME high << 32 | low
  std::u16string text;         // CEVT_LPWSTR
  std::vector<uint8_t> bytes;  // CEVT_BLOB

  WORD type() const { return TypeFromPropID(propid); }
  bool operator==(const Value&) const = default;
};
using Record = std::vector<Value>;

bool IsKnownType(WORD type);
bool IsSortableType(WORD type);  // every known type but blobs

// A caller's CEPROPVAL as a value; 0 or ERROR_INVALID_PARAMETER (unknown type, a null
// string, a blob with bytes but no pointer).
DWORD FromPropVal(const CEPROPVAL& pv, Value* out);

std::string Encode(const Record& record);
bool Decode(const void* data, size_t size, Record* out);

// A stored property read in place: numbers in bits; text (UTF-16LE units) and blob bytes
// as a span of the stored form, valid while that form is.
struct StoredValue {
  uint64_t bits = 0;
  const uint8_t* data = nullptr;
  CEPROPID propid = 0;
  uint32_t length = 0;  // text: units; blob: bytes
  WORD type() const { return TypeFromPropID(propid); }
};
bool Parse(const void* data, size_t size, std::vector<StoredValue>* out);
// The value as a read hands it out; a text or blob without its data (no pointer, no count).
CEPROPVAL ImageOf(const StoredValue& v);

struct SortKey {
  CEPROPID propid = 0;
  DWORD flags = 0;  // CEDB_SORT_*
  bool operator==(const SortKey&) const = default;
};
struct SortOrder {
  std::vector<SortKey> keys;
  WORD key_flags = 0;  // CEDB_SORT_UNIQUE
  bool operator==(const SortOrder&) const = default;
};

// The record's place in the order; empty for an order with no keys.
std::string MakeSortKey(const Record& record, const SortOrder& order);
// A key property flagged CEDB_SORT_NONNULL that the record lacks.
bool LacksRequiredKey(const Record& record, const SortOrder& order);

std::string EncodeSortOrders(const std::vector<SortOrder>& orders);
bool DecodeSortOrders(const void* data, size_t size, std::vector<SortOrder>* out);

// For people: "0x00660013", "7", "2026-12-02 22:09:00.000", "\"text\"", "blob[2756]".
std::string FormatPropId(CEPROPID propid);
std::string FormatValue(const Value& value);
const char* TypeName(WORD type);

}  // namespace sim::db
