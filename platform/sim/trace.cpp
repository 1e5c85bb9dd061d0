#include "trace.h"

#include <cstdio>

namespace sim {

const std::string* TraceEvent::Field(std::string_view key) const {
  for (const auto& f : fields)
    if (f.key == key) return &f.value;
  return nullptr;
}

Trace::Trace(std::function<uint64_t()> clock_ms) : clock_ms_(std::move(clock_ms)) {}

void Trace::Add(std::string_view area, std::string_view event, std::string text, TraceFields fields) {
  TraceEvent e;
  e.tick_ms = clock_ms_ ? clock_ms_() : 0;
  e.seq = next_seq_++;
  e.area = area;
  e.event = event;
  e.text = std::move(text);
  e.fields = std::move(fields);
  if (text_sink_) text_sink_(FormatText(e));
  if (json_sink_) json_sink_(FormatJson(e));
  if (events_.size() >= kMaxKept) events_.erase(events_.begin(), events_.begin() + kMaxKept / 2);
  events_.push_back(std::move(e));
}

std::vector<const TraceEvent*> Trace::Find(std::string_view area, std::string_view event) const {
  std::vector<const TraceEvent*> out;
  for (const auto& e : events_)
    if (e.area == area && (event.empty() || e.event == event)) out.push_back(&e);
  return out;
}

size_t Trace::Count(std::string_view area, std::string_view event) const { return Find(area, event).size(); }

std::string Trace::Stamp(uint64_t tick_ms) {
  char buf[48];
  uint64_t s = tick_ms / 1000;
  std::snprintf(buf, sizeof buf, "%02llu:%02llu:%02llu.%03llu", static_cast<unsigned long long>(s / 3600),
                static_cast<unsigned long long>(s / 60 % 60), static_cast<unsigned long long>(s % 60),
                static_cast<unsigned long long>(tick_ms % 1000));
  return buf;
}

// The area is a field of its own after the stamp: a stamp that grows past 99 hours moves
// the whole line by its extra digits but never moves the text against the area. A text
// of several lines (a deadlock report) keeps its later lines under its first.
std::string Trace::FormatText(const TraceEvent& e) {
  std::string line = "[" + Stamp(e.tick_ms) + "] " + e.area;
  const size_t area_end = line.size() - e.area.size() + kAreaWidth;
  if (line.size() < area_end) line.append(area_end - line.size(), ' ');
  line += ' ';
  const size_t text_column = line.size();
  std::string_view text = e.text;
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  for (size_t from = 0;;) {
    const size_t end = text.find('\n', from);
    line += text.substr(from, end == std::string_view::npos ? end : end - from);
    if (end == std::string_view::npos) break;
    line += '\n';
    line.append(text_column, ' ');
    from = end + 1;
  }
  return line;
}

static void AppendJsonString(std::string& out, std::string_view s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

std::string JsonQuoted(std::string_view text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

std::string Trace::FormatJson(const TraceEvent& e) {
  std::string out = "{\"t\":" + std::to_string(e.tick_ms) + ",\"seq\":" + std::to_string(e.seq) + ",\"area\":";
  AppendJsonString(out, e.area);
  out += ",\"event\":";
  AppendJsonString(out, e.event);
  for (const auto& f : e.fields) {
    out += ',';
    AppendJsonString(out, f.key);
    out += ':';
    if (f.number) {
      out += f.value;
    } else {
      AppendJsonString(out, f.value);
    }
  }
  out += ",\"text\":";
  AppendJsonString(out, e.text);
  out += '}';
  return out;
}

std::string Trace::Text() const {
  std::string out;
  for (const auto& e : events_) out += FormatText(e) + "\n";
  return out;
}

std::string Trace::Json() const {
  std::string out;
  for (const auto& e : events_) out += FormatJson(e) + "\n";
  return out;
}

}  // namespace sim
