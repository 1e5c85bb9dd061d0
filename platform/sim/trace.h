// The device's trace: every observable effect, stamped with virtual time. It is
// the ground truth for tests; the same inputs and seed give the same trace, byte
// for byte, both as text for people and as JSON lines for tools.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

struct TraceField {
  std::string key;
  std::string value;
  bool number = false;  // written bare in JSON rather than as a string
};
using TraceFields = std::vector<TraceField>;

struct TraceEvent {
  uint64_t tick_ms = 0;
  uint64_t seq = 0;
  std::string area;   // "kernel", "registry", "files", ...
  std::string event;  // "thread.start", "value.set", ...
  std::string text;   // the readable line, without the stamp
  TraceFields fields;

  const std::string* Field(std::string_view key) const;
};

// text as a JSON string, in its quotes.
std::string JsonQuoted(std::string_view text);

class Trace {
 public:
  // Bound on the events kept in memory; sinks see every event.
  static constexpr size_t kMaxKept = 1u << 20;

  explicit Trace(std::function<uint64_t()> clock_ms);

  void Add(std::string_view area, std::string_view event, std::string text, TraceFields fields = {});

  const std::vector<TraceEvent>& events() const { return events_; }
  std::vector<const TraceEvent*> Find(std::string_view area, std::string_view event = {}) const;
  size_t Count(std::string_view area, std::string_view event = {}) const;

  // The text line's area field: the longest area ("resources") and one. A longer area is
  // followed by one space only.
  static constexpr size_t kAreaWidth = 10;

  // "hh:mm:ss.mmm", the hours widening past 99.
  static std::string Stamp(uint64_t tick_ms);
  static std::string FormatText(const TraceEvent& e);
  static std::string FormatJson(const TraceEvent& e);
  std::string Text() const;
  std::string Json() const;

  using Sink = std::function<void(const std::string& line)>;
  void SetTextSink(Sink sink) { text_sink_ = std::move(sink); }
  void SetJsonSink(Sink sink) { json_sink_ = std::move(sink); }

 private:
  std::function<uint64_t()> clock_ms_;
  std::vector<TraceEvent> events_;
  uint64_t next_seq_ = 1;
  Sink text_sink_;
  Sink json_sink_;
};

}  // namespace sim
