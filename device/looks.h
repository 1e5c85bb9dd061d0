// The looks (screen, trace, reg show, log show, db show) print what the handset shows
// and never power it on: before the first command that uses it, a look says so, and a
// setup line (device, clock, seed) may still follow.
#pragma once

#include "session.h"

namespace scenario {

inline constexpr char kHandsetOff[] = "the handset is off: no command has powered it on yet (looking does not)";

// True, having said so, when the handset is off.
inline bool SaidHandsetOff(Session& s) {
  if (s.powered()) return false;
  s.Say(kHandsetOff);
  return true;
}

}  // namespace scenario
