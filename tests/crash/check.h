// What the harness's parent makes of a child's run: the log it read from the pipe, the
// store the acknowledged reports must have left, and the volume as the next boot finds it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace crash {

struct Report {
  uint32_t n = 0;
  bool sent = false;  // a success report; else a failure of class and cause
  uint32_t id = 0, error_class = 0, cause = 0;
};

struct Stored {
  uint32_t error_class = 0, cause = 0, retries = 0;
  bool operator==(const Stored&) const = default;
};
using StoreState = std::map<uint32_t, Stored>;  // by message id

// Applies a report the store acknowledged (ok) or refused, as the store changes itself.
void Apply(const Report& report, bool ok, StoreState* state);

struct ChildLog {
  bool ready = false, done = false, cut = false;
  std::vector<std::pair<Report, bool>> acknowledged;  // with the call's result
  std::optional<Report> in_flight;                    // begun, not returned
  uint64_t writes = 0;                                // from "done writes=W"
};
ChildLog ParseLog(const std::string& text);

// The volume as the platform mounts it after the child died: "PRAGMA integrity_check"
// first, then its records read through the simulated handset. corrupt: the check or the
// read failed (why says how).
struct Observed {
  bool corrupt = false;
  std::string why;
  StoreState state;
  size_t duplicates = 0;  // records of an id already seen
};
Observed ReadVolume(const std::string& state_dir);

// The marks the child kept (child.h) as the next boot finds them: the registry must load
// whole and hold the service's registration, and the log's last whole line is its mark.
// lost: the registry cannot be loaded or lacks the registration (why says how).
struct Marks {
  bool lost = false;
  std::string why;
  uint32_t registry = 0, log = 0;  // 0: none kept yet
};
Marks ReadMarks(const std::string& state_dir);

// "id 3: class 2 cause 0x8001 retries 1" / "id 3: none"; one per id that differs.
std::vector<std::string> Differences(const StoreState& expected, const StoreState& found);

}  // namespace crash
