// The one door from a platform call into the simulated handset.
#pragma once

#include <windows.h>

namespace sim {

class Device;

// Every platform function starts with this. It returns the calling sim thread's device
// after the scheduler's preemption point. A host thread that is not a sim thread calling
// the platform is a programming error: the program stops with a message naming the call.
Device& ApiEnter(const char* function);

// The running thread's last error.
void SetError(DWORD error);

}  // namespace sim
