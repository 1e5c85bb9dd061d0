// Which trace areas a run or the console prints. The trace itself, its file (--trace)
// and its digest stay whole: the areas choose only the lines a person reads.
//
// How to use it:
//  1) --areas shell,radio prints only those; --hide kernel prints all but those; the
//     console's `trace areas` changes it as it goes. Without either, every area prints.
//  2) Shows(line) takes a trace line as Trace::FormatText writes it.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace scenario {

class TraceAreas {
 public:
  // Every area the device traces, in the order help lists them.
  static const std::vector<std::string>& Known();

  // "shell,radio" (only those), "all"; Hide: all but those. False with why when a name
  // is not an area.
  bool Only(std::string_view list, std::string* why);
  bool Hide(std::string_view list, std::string* why);
  void All() { only_ = false, names_.clear(); }

  bool ShowsArea(std::string_view area) const { return (names_.count(std::string(area)) != 0) == only_; }
  // The area of a formatted trace line ("[00:00:01.000] shell      ..."); a line of any
  // other form shows.
  bool Shows(std::string_view line) const;
  bool all() const { return !only_ && names_.empty(); }
  // "all areas", "only shell, radio", "all but kernel".
  std::string Describe() const;

 private:
  bool Parse(std::string_view list, std::set<std::string>* names, std::string* why) const;

  bool only_ = false;             // true: names_ are the shown ones; false: the hidden ones
  std::set<std::string> names_;
};

// main's options: --areas LIST and --hide LIST. Returns 0 when args[*i] is neither, 1 when
// it was taken (with its value; *i moved past it), -1 when it was wrong (a line on err).
int ParseTraceAreaOption(const std::vector<std::string>& args, size_t* i, TraceAreas* areas, std::string* why);
// Their lines in the options' help.
extern const char kTraceAreaOptionsHelp[];

}  // namespace scenario
