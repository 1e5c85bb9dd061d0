// A session of the device program with the service and Kestrane this build made (the
// including target defines TALVORIN_SERVICE_MODULE and TALVORIN_KESTRANE_MODULE).
#pragma once

#include "session.h"

inline scenario::SessionOptions WithBuiltModules() {
  scenario::SessionOptions options;
  options.service_module = TALVORIN_SERVICE_MODULE;
  options.kestrane_module = TALVORIN_KESTRANE_MODULE;
  return options;
}

// The same, printing only failures and the summary, and no line echoed: for a driver that
// plays many stories and reads the outcome.
inline scenario::SessionOptions QuietWithBuiltModules() {
  scenario::SessionOptions options = WithBuiltModules();
  options.quiet = true;
  options.echo = false;
  return options;
}
