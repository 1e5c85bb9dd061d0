// The harness's child: the real Talvorin.dll in a simulated handset on a state directory,
// fed random reports through its store control code by a client program, one at a time.
// Each report is logged on fd 1 before it is made ("begin N fail ID CLASS CAUSE" or
// "begin N sent ID") and when the call returned ("ack N 1|0"), one write(2) a line, so
// that a parent reading the pipe knows what was acknowledged whenever the child dies.
// "ready" follows the boot; "done writes=W" a run that ended by itself, after the
// device's shutdown (W: the changes it made, cut_vfs.h).
//
// Beside each report the child keeps a mark, as the handset's other components keep
// their settings and logs: once the report returned it sets HKLM\Software\Crash
// "Mark" = RUN * 1000 + N and flushes the registry, and appends the same number as a
// line to \crash.log and flushes the file; then it says "ack". A mark acknowledged must
// survive a kill or a cut in both.
//
// The clock stands still once the service is up: no question is answered or times out,
// so the reports are the store's only changes.
#pragma once

#include <cstdint>
#include <string>

#include "cut_vfs.h"

namespace crash {

struct ChildOptions {
  std::string state_dir;
  uint64_t seed = 1;
  uint32_t ops = 40;
  uint64_t cut_at = 0;  // the write at which the power goes; 0: no cut
  uint64_t hold_at = 0;  // the change at which the child stops to be killed; 0: none
  uint32_t run = 0;      // the marks' thousands
  LastWrite last = LastWrite::Drop;
};

// The ids the reports name: few, so that most reports update or delete a stored record.
constexpr uint32_t kIds = 6;
// The report's error classes, and a success report's cause, as the SMS program sends them.
constexpr uint32_t kClassNone = 0;
constexpr uint32_t kClassTemporary = 2;
constexpr uint32_t kClassPermanent = 3;
constexpr uint32_t kCauseSent = 0x8000;
constexpr uint32_t kMarksPerRun = 1000;

int RunChild(const ChildOptions& options);

}  // namespace crash
