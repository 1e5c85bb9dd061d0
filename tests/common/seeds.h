// The seeds a race test plays, and what the seed explorer (scripts/explore) reads back.
//
// A race test instantiates its cases with seeds::Range(first, last): its own seeds in an
// ordinary run; with TALVORIN_SEEDS=A..B in the environment, A..B instead. Its fixture's
// TearDown calls seeds::NoteDigest(device), which under TALVORIN_SEEDS prints the trace
// digest, so that the explorer can count the distinct interleavings the seeds gave.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device.h"
#include "kernel/kernel.h"
#include "trace.h"

namespace seeds {

inline constexpr char kVariable[] = "TALVORIN_SEEDS";

inline bool Explored() { return std::getenv(kVariable) != nullptr; }

// A device's options under one seed, for the suites the explorer runs.
inline sim::DeviceOptions Seeded(uint64_t seed) {
  sim::DeviceOptions options;
  options.seed = seed;
  return options;
}

inline std::vector<uint64_t> Range(uint64_t first, uint64_t last) {
  if (const char* range = std::getenv(kVariable)) {
    unsigned long long a = 0, b = 0;
    char rest = 0;
    // A range the explorer cannot have meant is an error, never a silent fallback.
    if (std::sscanf(range, "%llu..%llu%c", &a, &b, &rest) != 2 || a > b) {
      std::fprintf(stderr, "%s=%s: expected A..B with A <= B\n", kVariable, range);
      std::exit(2);
    }
    first = a;
    last = b;
  }
  std::vector<uint64_t> out;
  for (uint64_t s = first;; ++s) {
    out.push_back(s);
    if (s == last) break;
  }
  return out;
}

// A test's own list of seeds, or the explorer's range.
inline std::vector<uint64_t> List(std::vector<uint64_t> own) {
  if (Explored()) return Range(0, 0);
  return own;
}

// FNV-1a over the trace's text and the number of scheduling choices.
inline uint64_t Digest(sim::Device& dev) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](const std::string& text) {
    for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
  };
  mix(dev.trace().Text());
  mix(std::to_string(dev.kernel().choices()));
  return h;
}

inline void NoteDigest(sim::Device& dev) {
  if (!Explored()) return;
  std::printf("trace digest %016llx\n", static_cast<unsigned long long>(Digest(dev)));
  std::fflush(stdout);
}

}  // namespace seeds
