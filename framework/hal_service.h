// HAL_CService: the root of the service class chain, the stream interface that the
// services host drives through the library's entry points.
//
// How to use it:
//  1) Derive from HAL_CServiceEx (which gives every operation a default), not from this.
//  2) The library's entry points forward to the one global service object.
#pragma once

#include <windows.h>

class HAL_CService {
 public:
  virtual DWORD Init(DWORD dwData) = 0;
  virtual BOOL Deinit(DWORD dwData) = 0;
  // The open handle, or 0 when the service cannot be opened.
  virtual DWORD_PTR Open(DWORD_PTR dwData, DWORD dwAccess, DWORD dwShareMode) = 0;
  virtual BOOL Close(DWORD_PTR dwHandle) = 0;
  virtual DWORD Read(DWORD_PTR dwHandle, LPVOID pBuf, DWORD dwLen) = 0;
  virtual DWORD Write(DWORD_PTR dwHandle, LPCVOID pInBuf, DWORD dwInLen) = 0;
  virtual DWORD Seek(DWORD_PTR dwHandle, LONG lPos, DWORD dwType) = 0;
  virtual BOOL IOControl(DWORD_PTR dwHandle, DWORD dwCode, PBYTE pBufIn, DWORD dwLenIn, PBYTE pBufOut, DWORD dwLenOut,
                         PDWORD pdwActualOut) = 0;

 protected:
  HAL_CService() {}
  // Not virtual: the one object is global and never deleted through this class.
  ~HAL_CService() {}
};
