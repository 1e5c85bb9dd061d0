// The fuzzer's bytes read as a series of choices. Past the end every read gives zeros, so
// any input, however short, is a whole series.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t Dword() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{Byte()} << (8 * i);
    return v;
  }
  // A length byte (0xFF: a 16-bit length follows, bounded by max), then that many bytes.
  std::vector<uint8_t> Bytes(size_t max) {
    size_t n = Byte();
    if (n == 0xFF) n = std::min<size_t>(Byte() | Byte() << 8, max);
    n = std::min(n, size_ - at_);
    std::vector<uint8_t> out(data_ + at_, data_ + at_ + n);
    at_ += n;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};
