// The services host's interface to the stream services it loads.
#pragma once

#include <windef.h>

// Asked before the host unloads a service: a service that answers TRUE with a zero in
// its output DWORD must stay loaded. Device type 0x104 (services), function 15, buffered.
#define IOCTL_SERVICE_QUERY_CAN_DEINIT 0x0104003C
