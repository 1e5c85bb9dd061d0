/*
 * Turns a comma-separated list of area names into a filter over trace lines. Both setters have
 * Parse check the whole list before they change anything, so a rejected list leaves the previous
 * choice in force. What is kept is a set of names and one flag saying whether those names are
 * shown or hidden, and Shows applies it to the area word it cuts out of a line.
 */
#include "trace_areas.h"

namespace scenario {

const std::vector<std::string>& TraceAreas::Known() {
  static const std::vector<std::string> areas = {
      "device", "host", "debug", "radio", "shell", "windows", "database", "registry",
      "files", "loader", "resources", "process", "client", "power", "kernel",
  };
  return areas;
}

bool TraceAreas::Parse(std::string_view list, std::set<std::string>* names, std::string* why) const {
  size_t from = 0;
  while (from <= list.size()) {
    size_t end = list.find(',', from);
    if (end == std::string_view::npos) end = list.size();
    const std::string name(list.substr(from, end - from));
    from = end + 1;
    // Empty items are skipped, so "shell,,radio" and a trailing comma pass, while a list of
    // nothing but commas is refused below.
    if (name.empty()) continue;
    bool known = false;
    for (const std::string& k : Known()) known = known || k == name;
    if (!known) {
      *why = "no trace area \"" + name + "\"; the areas:";
      for (const std::string& k : Known()) *why += " " + k;
      return false;
    }
    names->insert(name);
  }
  if (names->empty()) {
    *why = "name the areas, comma-separated (e.g. shell,radio,database)";
    return false;
  }
  return true;
}

bool TraceAreas::Only(std::string_view list, std::string* why) {
  // "all" counts only as the entire argument; inside a list, or given to Hide, it fails as an
  // unknown area.
  if (list == "all") {
    All();
    return true;
  }
  std::set<std::string> names;
  if (!Parse(list, &names, why)) return false;
  only_ = true;
  names_ = std::move(names);
  return true;
}

bool TraceAreas::Hide(std::string_view list, std::string* why) {
  std::set<std::string> names;
  if (!Parse(list, &names, why)) return false;
  only_ = false;
  names_ = std::move(names);
  return true;
}

bool TraceAreas::Shows(std::string_view line) const {
  if (all()) return true;
  const size_t stamp_end = line.find("] ");
  if (line.empty() || line[0] != '[' || stamp_end == std::string_view::npos) return true;
  // For "[00:00:01.000] shell  x" the bracket is at 13, so the area starts at 15, ends before the
  // space at 20 and reads "shell".
  const size_t from = stamp_end + 2;
  const size_t end = line.find(' ', from);
  return ShowsArea(line.substr(from, end == std::string_view::npos ? end : end - from));
}

std::string TraceAreas::Describe() const {
  if (all()) return "all areas";
  std::string out = only_ ? "only " : "all but ";
  bool first = true;
  // Walks Known rather than the set, so the names come in help order, not alphabetical order.
  for (const std::string& k : Known()) {
    if (!names_.count(k)) continue;
    out += (first ? "" : ", ") + k;
    first = false;
  }
  return out;
}

const char kTraceAreaOptionsHelp[] =
    "  --areas LIST        print only the trace lines of these areas (comma-separated: device, host,\n"
    "                      debug, radio, shell, windows, database, registry, files, loader,\n"
    "                      resources, process, client, power, kernel; all: every one, the default)\n"
    "  --hide LIST         print every area but these (--hide kernel: no thread or event lines);\n"
    "                      --trace files and the trace digest stay whole either way\n";

int ParseTraceAreaOption(const std::vector<std::string>& args, size_t* i, TraceAreas* areas, std::string* why) {
  const std::string& a = args[*i];
  if (a != "--areas" && a != "--hide") return 0;
  if (*i + 1 >= args.size()) {
    *why = a + " needs a list of trace areas (e.g. shell,radio,database)";
    return -1;
  }
  // Leaves *i on the value itself, even when the list is then rejected.
  const std::string& list = args[++*i];
  const bool ok = a == "--areas" ? areas->Only(list, why) : areas->Hide(list, why);
  if (!ok) *why = a + ": " + *why;
  return ok ? 1 : -1;
}

}  // namespace scenario
