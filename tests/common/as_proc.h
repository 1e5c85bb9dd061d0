// A module's export as its real type, through the generic function pointer type.
#pragma once

#include <windows.h>

template <class Fn>
Fn As(FARPROC p) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(p));
}
