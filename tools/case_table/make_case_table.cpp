// Writes platform/sim/util/case_table.inc from ICU: the simple case folding and the simple
// upper case of every code point, as runs, so that the simulator need not load ICU.
//   c++ -O2 tools/case_table/make_case_table.cpp $(pkg-config --cflags --libs icu-uc) -o make_case_table
//   ./make_case_table > platform/sim/util/case_table.inc
// tests/platform/util/case_table_test.cpp compares the table with ICU code point by code point.
#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

struct Run {
  uint32_t first, last;
  int32_t delta;
  uint32_t step;
};

// Mapped code points in order; a run takes the next one while its distance and delta hold,
// so the code points a run of step 2 passes over are never mapped.
std::vector<Run> Runs(UChar32 (*map)(UChar32)) {
  std::vector<Run> runs;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    UChar32 to = map(c);
    // Kept to its plane, as the simulator keeps a folded name's length.
    if (to == c || (c > 0xFFFF) != (to > 0xFFFF)) continue;
    const int32_t delta = to - c;
    const uint32_t cp = static_cast<uint32_t>(c);
    if (!runs.empty()) {
      Run& r = runs.back();
      const uint32_t gap = cp - r.last;
      if (r.delta == delta && ((r.first == r.last && gap <= 2) || gap == r.step)) {
        if (r.first == r.last) r.step = gap;
        r.last = cp;
        continue;
      }
    }
    runs.push_back({cp, cp, delta, 1});
  }
  return runs;
}

UChar32 Fold(UChar32 c) { return u_foldCase(c, U_FOLD_CASE_DEFAULT); }
UChar32 Upper(UChar32 c) { return u_toupper(c); }

void Print(const char* name, const std::vector<Run>& runs) {
  std::printf("const CaseRun %s[] = {\n", name);
  for (size_t i = 0; i < runs.size(); ++i) {
    const Run& r = runs[i];
    std::printf("%s{0x%04X, 0x%04X, %d, %u},", i % 3 == 0 ? "    " : " ", r.first, r.last, r.delta, r.step);
    if (i % 3 == 2 || i + 1 == runs.size()) std::printf("\n");
  }
  std::printf("};\n");
}

}  // namespace

int main() {
  char version[U_MAX_VERSION_STRING_LENGTH];
  UVersionInfo unicode;
  u_getUnicodeVersion(unicode);
  u_versionToString(unicode, version);
  std::printf("// Made by tools/case_table/make_case_table.cpp from ICU %s (Unicode %s); do not edit.\n",
              U_ICU_VERSION, version);
  std::printf("// {first, last, delta, step}: every step-th code point from first to last maps to itself + delta.\n");
  Print("kFoldRuns", Runs(Fold));
  Print("kUpperRuns", Runs(Upper));
  return 0;
}
