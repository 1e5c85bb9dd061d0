// The error object that the service's helpers raise when they cannot go on.
//
// How to use it:
//  1) A helper that fails where its caller cannot be told through a result (a copy made
//     by an assignment) throws CError with the HRESULT of the failure.
//  2) The code that owns the operation catches CError by reference and reads Error().
#pragma once

#include <windows.h>

class CError {
 public:
  explicit CError(HRESULT hr) : m_hr(hr) {}
  HRESULT Error() const { return m_hr; }

 private:
  HRESULT m_hr;
};
