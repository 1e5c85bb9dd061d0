// A stand-in for the service under its own prefix (AP1), for the device program's tests:
// it keeps what the last control call handed it and answers as the test sets. A window
// registration is answered as the service does, with three posts (1, 2, 3 with 0).
#include <windows.h>

namespace {

constexpr DWORD kInitContext = 0x5A5A;
constexpr DWORD kOpenContext = 0x5A60;
constexpr DWORD kSetNotifyWindow = 0x8012A000;
constexpr DWORD kMaxBytes = 4096;

struct CaptureState {
  DWORD calls;
  DWORD code;
  BOOL had_in, had_out;
  DWORD in_len, out_len;
  BYTE in[kMaxBytes];
  BOOL answer;    // the result of every call
  DWORD error;    // the last error a FALSE answer sets
  BYTE out_byte;  // what a TRUE answer writes into the output buffer
};
CaptureState g_state = {0, 0, FALSE, FALSE, 0, 0, {}, TRUE, 0, 0x5D};

}  // namespace

extern "C" {

CaptureState* Capture_State() { return &g_state; }

DWORD AP1_Init(DWORD) { return kInitContext; }
BOOL AP1_Deinit(DWORD) { return TRUE; }
DWORD_PTR AP1_Open(DWORD_PTR, DWORD, DWORD) { return kOpenContext; }
BOOL AP1_Close(DWORD_PTR) { return TRUE; }
DWORD AP1_Read(DWORD_PTR, LPVOID, DWORD) { return 0; }
DWORD AP1_Write(DWORD_PTR, LPCVOID, DWORD) { return 0; }
DWORD AP1_Seek(DWORD_PTR, LONG, DWORD) { return 0; }

BOOL AP1_IOControl(DWORD_PTR, DWORD code, PBYTE in, DWORD in_len, PBYTE out, DWORD out_len, PDWORD) {
  ++g_state.calls;
  g_state.code = code;
  g_state.had_in = in != nullptr;
  g_state.had_out = out != nullptr;
  g_state.in_len = in_len;
  g_state.out_len = out_len;
  for (DWORD i = 0; in && i < in_len && i < kMaxBytes; ++i) g_state.in[i] = in[i];
  if (!g_state.answer) {
    SetLastError(g_state.error);
    return FALSE;
  }
  for (DWORD i = 0; out && i < out_len; ++i) out[i] = g_state.out_byte;
  if (code == kSetNotifyWindow && in && in_len >= 8) {
    const HWND hwnd = reinterpret_cast<HWND>(static_cast<UINT_PTR>(in[0] | in[1] << 8 | in[2] << 16 | in[3] << 24));
    const UINT msg = in[4] | in[5] << 8 | in[6] << 16 | static_cast<UINT>(in[7]) << 24;
    for (WPARAM i = 1; i <= 3; ++i) PostMessageW(hwnd, msg, i, 0);
  }
  return TRUE;
}

}  // extern "C"
