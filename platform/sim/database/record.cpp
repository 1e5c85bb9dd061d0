#include "database/record.h"

#include <cstdio>
#include <cstring>

#include "kernel/timeconv.h"
#include "util/utf.h"

namespace sim::db {

namespace {

size_t FixedSize(WORD type) {
  switch (type) {
    case CEVT_I2:
    case CEVT_UI2:
      return 2;
    case CEVT_I4:
    case CEVT_UI4:
    case CEVT_BOOL:
      return 4;
    case CEVT_R8:
    case CEVT_FILETIME:
      return 8;
    default:
      return 0;  // variable: LPWSTR, BLOB
  }
}

void PutLe(std::string* out, uint64_t v, size_t n) {
  for (size_t i = 0; i < n; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutBe(std::string* out, uint64_t v, size_t n) {
  for (size_t i = n; i-- > 0;) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

class Reader {
 public:
  Reader(const void* data, size_t size) : p_(static_cast<const uint8_t*>(data)), left_(size) {}
  bool Le(size_t n, uint64_t* v) {
    if (left_ < n) return false;
    *v = 0;
    for (size_t i = 0; i < n; ++i) *v |= uint64_t{p_[i]} << (8 * i);
    p_ += n;
    left_ -= n;
    return true;
  }
  bool Bytes(size_t n, const uint8_t** at) {
    if (left_ < n) return false;
    *at = p_;
    p_ += n;
    left_ -= n;
    return true;
  }
  bool done() const { return left_ == 0; }

 private:
  const uint8_t* p_;
  size_t left_;
};

// Bits of a number whose unsigned big-endian order is the number's order.
uint64_t OrderedBits(const Value& v) {
  switch (v.type()) {
    case CEVT_I2:
      return (v.bits & 0xFFFF) ^ 0x8000;
    case CEVT_I4:
    case CEVT_BOOL:
      return (v.bits & 0xFFFFFFFF) ^ 0x80000000u;
    case CEVT_R8:  // IEEE order: negatives inverted, positives above them
      return (v.bits & (uint64_t{1} << 63)) ? ~v.bits : v.bits | (uint64_t{1} << 63);
    default:
      return v.bits;
  }
}

const Value* FindValue(const Record& record, CEPROPID propid) {
  for (const Value& v : record)
    if (v.propid == propid) return &v;
  return nullptr;
}

}  // namespace

bool IsKnownType(WORD type) {
  switch (type) {
    case CEVT_I2:
    case CEVT_UI2:
    case CEVT_I4:
    case CEVT_UI4:
    case CEVT_BOOL:
    case CEVT_R8:
    case CEVT_FILETIME:
    case CEVT_LPWSTR:
    case CEVT_BLOB:
      return true;
    default:
      return false;
  }
}

bool IsSortableType(WORD type) { return IsKnownType(type) && type != CEVT_BLOB; }

DWORD FromPropVal(const CEPROPVAL& pv, Value* out) {
  Value v;
  v.propid = pv.propid;
  switch (v.type()) {
    case CEVT_I2:
      v.bits = static_cast<uint16_t>(pv.val.iVal);
      break;
    case CEVT_UI2:
      v.bits = pv.val.uiVal;
      break;
    case CEVT_I4:
      v.bits = static_cast<uint32_t>(pv.val.lVal);
      break;
    case CEVT_UI4:
      v.bits = pv.val.ulVal;
      break;
    case CEVT_BOOL:
      v.bits = static_cast<uint32_t>(pv.val.boolVal);
      break;
    case CEVT_R8:
      std::memcpy(&v.bits, &pv.val.dblVal, sizeof v.bits);
      break;
    case CEVT_FILETIME:
      v.bits = (uint64_t{pv.val.filetime.dwHighDateTime} << 32) | pv.val.filetime.dwLowDateTime;
      break;
    case CEVT_LPWSTR: {
      if (!pv.val.lpwstr) return ERROR_INVALID_PARAMETER;
      size_t n = 0;
      while (pv.val.lpwstr[n] != 0) {
        if (++n > kMaxRecordBytes) return ERROR_BAD_LENGTH;  // bounds the scan of an unended string
      }
      v.text.assign(pv.val.lpwstr, n);
      break;
    }
    case CEVT_BLOB:
      if (pv.val.blob.dwCount > kMaxRecordBytes) return ERROR_BAD_LENGTH;
      if (pv.val.blob.dwCount > 0 && !pv.val.blob.lpb) return ERROR_INVALID_PARAMETER;
      v.bytes.assign(pv.val.blob.lpb, pv.val.blob.lpb + pv.val.blob.dwCount);
      break;
    default:
      return ERROR_INVALID_PARAMETER;
  }
  *out = std::move(v);
  return 0;
}

std::string Encode(const Record& record) {
  std::string out;
  PutLe(&out, record.size(), 2);
  for (const Value& v : record) {
    PutLe(&out, v.propid, 4);
    if (size_t n = FixedSize(v.type())) {
      PutLe(&out, v.bits, n);
    } else if (v.type() == CEVT_LPWSTR) {
      PutLe(&out, v.text.size(), 4);
      for (char16_t c : v.text) PutLe(&out, c, 2);
    } else {
      PutLe(&out, v.bytes.size(), 4);
      out.append(reinterpret_cast<const char*>(v.bytes.data()), v.bytes.size());
    }
  }
  return out;
}

bool Parse(const void* data, size_t size, std::vector<StoredValue>* out) {
  Reader r(data, size);
  uint64_t count;
  out->clear();
  if (!r.Le(2, &count)) return false;
  out->reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    StoredValue v;
    uint64_t propid;
    if (!r.Le(4, &propid)) return false;
    v.propid = static_cast<CEPROPID>(propid);
    if (!IsKnownType(v.type())) return false;
    if (size_t n = FixedSize(v.type())) {
      if (!r.Le(n, &v.bits)) return false;
    } else {
      uint64_t length;
      if (!r.Le(4, &length)) return false;
      const size_t unit = v.type() == CEVT_LPWSTR ? 2 : 1;
      if (length > size / unit || !r.Bytes(length * unit, &v.data)) return false;
      v.length = static_cast<uint32_t>(length);
    }
    out->push_back(v);
  }
  return r.done();
}

bool Decode(const void* data, size_t size, Record* out) {
  std::vector<StoredValue> stored;
  if (!Parse(data, size, &stored)) return false;
  Record record(stored.size());
  for (size_t i = 0; i < stored.size(); ++i) {
    const StoredValue& s = stored[i];
    Value& v = record[i];
    v.propid = s.propid;
    v.bits = s.bits;
    if (s.type() == CEVT_LPWSTR) {
      v.text.resize(s.length);
      for (size_t k = 0; k < s.length; ++k) v.text[k] = static_cast<char16_t>(s.data[2 * k] | (s.data[2 * k + 1] << 8));
    } else if (s.type() == CEVT_BLOB) {
      v.bytes.assign(s.data, s.data + s.length);
    }
  }
  *out = std::move(record);
  return true;
}

std::string MakeSortKey(const Record& record, const SortOrder& order) {
  std::string key;
  for (const SortKey& k : order.keys) {
    const Value* v = FindValue(record, k.propid);
    if (!v) {
      key.push_back((k.flags & CEDB_SORT_UNKNOWNFIRST) ? 0 : 2);
      continue;
    }
    key.push_back(1);
    std::string bytes;
    if (v->type() == CEVT_LPWSTR) {
      for (char16_t c : v->text) PutBe(&bytes, (k.flags & CEDB_SORT_CASEINSENSITIVE) ? FoldCase(c) : c, 2);
      PutBe(&bytes, 0, 2);  // the end sorts below every unit, so a prefix comes first
    } else {
      const size_t n = FixedSize(v->type());
      PutBe(&bytes, OrderedBits(*v), n);
    }
    if (k.flags & CEDB_SORT_DESCENDING)
      for (char& c : bytes) c = static_cast<char>(~static_cast<unsigned char>(c));
    key += bytes;
  }
  return key;
}

bool LacksRequiredKey(const Record& record, const SortOrder& order) {
  for (const SortKey& k : order.keys)
    if ((k.flags & CEDB_SORT_NONNULL) && !FindValue(record, k.propid)) return true;
  return false;
}

std::string EncodeSortOrders(const std::vector<SortOrder>& orders) {
  std::string out;
  PutLe(&out, orders.size(), 2);
  for (const SortOrder& o : orders) {
    PutLe(&out, o.key_flags, 2);
    PutLe(&out, o.keys.size(), 2);
    for (const SortKey& k : o.keys) {
      PutLe(&out, k.propid, 4);
      PutLe(&out, k.flags, 4);
    }
  }
  return out;
}

bool DecodeSortOrders(const void* data, size_t size, std::vector<SortOrder>* out) {
  Reader r(data, size);
  uint64_t count;
  if (!r.Le(2, &count) || count > CEDB_MAXSORTORDER) return false;
  std::vector<SortOrder> orders(count);
  for (SortOrder& o : orders) {
    uint64_t flags, keys;
    if (!r.Le(2, &flags) || !r.Le(2, &keys) || keys > CEDB_MAXSORTPROP) return false;
    o.key_flags = static_cast<WORD>(flags);
    o.keys.resize(keys);
    for (SortKey& k : o.keys) {
      uint64_t propid, kflags;
      if (!r.Le(4, &propid) || !r.Le(4, &kflags)) return false;
      k.propid = static_cast<CEPROPID>(propid);
      k.flags = static_cast<DWORD>(kflags);
    }
  }
  if (!r.done()) return false;
  *out = std::move(orders);
  return true;
}

std::string FormatPropId(CEPROPID propid) {
  // By hand: every traced write names each of its properties, and a format call cost a
  // thousand instructions each.
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x00000000";
  for (size_t i = 0; i < 8; ++i) text[9 - i] = kDigits[(propid >> (4 * i)) & 0xF];
  return text;
}

const char* TypeName(WORD type) {
  switch (type) {
    case CEVT_I2:
      return "I2";
    case CEVT_UI2:
      return "UI2";
    case CEVT_I4:
      return "I4";
    case CEVT_UI4:
      return "UI4";
    case CEVT_BOOL:
      return "BOOL";
    case CEVT_R8:
      return "R8";
    case CEVT_FILETIME:
      return "FILETIME";
    case CEVT_LPWSTR:
      return "LPWSTR";
    case CEVT_BLOB:
      return "BLOB";
    default:
      return "?";
  }
}

std::string FormatValue(const Value& v) {
  char buf[64];
  switch (v.type()) {
    case CEVT_I2:
      return std::to_string(static_cast<int16_t>(v.bits));
    case CEVT_I4:
      return std::to_string(static_cast<int32_t>(v.bits));
    case CEVT_UI2:
    case CEVT_UI4:
      return std::to_string(v.bits);
    case CEVT_BOOL:
      return v.bits ? "TRUE" : "FALSE";
    case CEVT_R8: {
      double d;
      std::memcpy(&d, &v.bits, sizeof d);
      std::snprintf(buf, sizeof buf, "%.17g", d);
      return buf;
    }
    case CEVT_FILETIME: {
      SYSTEMTIME st;
      if (!TicksToSystemTime(v.bits, &st)) {
        std::snprintf(buf, sizeof buf, "filetime 0x%016llX", static_cast<unsigned long long>(v.bits));
        return buf;
      }
      std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", st.wYear, st.wMonth, st.wDay, st.wHour,
                    st.wMinute, st.wSecond, st.wMilliseconds);
      return buf;
    }
    case CEVT_LPWSTR:
      return Quoted(v.text);
    case CEVT_BLOB:
      return "blob[" + std::to_string(v.bytes.size()) + "]";
    default:
      return "?";
  }
}

}  // namespace sim::db

namespace sim::db {

CEPROPVAL ImageOf(const StoredValue& v) {
  CEPROPVAL pv{};
  pv.propid = v.propid;
  switch (v.type()) {
    case CEVT_I2:
      pv.val.iVal = static_cast<SHORT>(static_cast<uint16_t>(v.bits));
      break;
    case CEVT_UI2:
      pv.val.uiVal = static_cast<USHORT>(v.bits);
      break;
    case CEVT_I4:
      pv.val.lVal = static_cast<LONG>(static_cast<uint32_t>(v.bits));
      break;
    case CEVT_UI4:
      pv.val.ulVal = static_cast<ULONG>(v.bits);
      break;
    case CEVT_BOOL:
      pv.val.boolVal = static_cast<BOOL>(static_cast<uint32_t>(v.bits));
      break;
    case CEVT_R8:
      std::memcpy(&pv.val.dblVal, &v.bits, sizeof pv.val.dblVal);
      break;
    case CEVT_FILETIME:
      pv.val.filetime.dwLowDateTime = static_cast<DWORD>(v.bits);
      pv.val.filetime.dwHighDateTime = static_cast<DWORD>(v.bits >> 32);
      break;
    default:
      break;
  }
  return pv;
}

}  // namespace sim::db
