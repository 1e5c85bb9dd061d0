// A loadable module that registers with the radio using callbacks of its own code, so
// that a test can unload it while the registration is still open.
#include <ril.h>
#include <windows.h>

namespace {

void CALLBACK OnResult(DWORD, HRESULT, const void*, DWORD, DWORD_PTR param) { ++*reinterpret_cast<int*>(param); }
void CALLBACK OnNotify(DWORD, const void*, DWORD, DWORD_PTR param) { ++*reinterpret_cast<int*>(param); }

}  // namespace

// Counts every callback into *calls; returns RIL_Initialize's result.
extern "C" HRESULT RegisterWithRadio(int* calls, HRIL* out) {
  return RIL_Initialize(1, OnResult, OnNotify, 0x80FF0000, reinterpret_cast<DWORD_PTR>(calls), out);
}
