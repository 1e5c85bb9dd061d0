// Which trace areas are printed, chosen as a run or a console session goes. The trace,
// its file and its digest keep every area.
#include "commands.h"
#include "session.h"
#include "trace_areas.h"

namespace scenario {

namespace {

// trace areas [all | LIST | hide LIST]
Action CompileTraceAreas(const Args& args, ScriptContext&) {
  args.Count(0, 2);
  if (args.size() == 0) {
    return [](Session& s) { s.Say("trace lines printed: " + s.trace_areas().Describe()); };
  }
  TraceAreas areas;
  std::string why;
  if (args.Is(0, "hide")) {
    if (args.size() != 2) args.Fail("hide takes the areas to leave out, comma-separated (e.g. hide kernel)");
    if (!areas.Hide(args.Word(1, "the areas"), &why)) args.Fail(why);
  } else {
    if (args.size() != 1) args.Fail("one list of areas, comma-separated (or all, or hide LIST)");
    if (!areas.Only(args.Word(0, "the areas"), &why)) args.Fail(why);
  }
  return [areas](Session& s) {
    s.SetTraceAreas(areas);
    s.Say("trace lines printed: " + areas.Describe());
  };
}

const CommandRows kTraceRows({
    {"trace areas", "trace areas [all | LIST | hide LIST]",
     "choose the trace lines printed from here on, by area (as --areas and --hide do); without a word, say which "
     "are printed. The trace, its --trace file and its digest keep every area",
     false, &CompileTraceAreas, "device",
     "all: every area (the default)\n"
     "LIST: only these areas, comma-separated: device, host, debug, radio, shell, windows, database, registry, "
     "files, loader, resources, process, client, power, kernel\n"
     "hide LIST: every area but these",
     "trace areas hide kernel", false},
});

}  // namespace

}  // namespace scenario
