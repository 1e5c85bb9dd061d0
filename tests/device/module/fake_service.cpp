// A small stream service for the services host's tests, prefix TST. Its state is a
// global struct the tests read through an export, so each load starts afresh.
#include <windows.h>

namespace {

struct FakeState {
  DWORD attaches, detaches, inits, deinits, opens, closes, reads, writes, seeks, ioctls;
  DWORD keep;           // answer of the unload query: nonzero = must stay loaded
  DWORD max_opens;      // opens beyond this are refused
  DWORD open_now;
  DWORD_PTR last_context;
};
FakeState g_state = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0};
constexpr DWORD kInitContext = 0x1234;
constexpr DWORD kQueryCanDeinit = 0x0104003C;
constexpr DWORD kEcho = 0x100;
constexpr DWORD kFailWith87 = 0x200;

}  // namespace

extern "C" {

BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) ++g_state.attaches;
  if (reason == DLL_PROCESS_DETACH) ++g_state.detaches;
  return TRUE;
}

FakeState* Fake_State() { return &g_state; }

DWORD TST_Init(DWORD) {
  ++g_state.inits;
  return kInitContext;
}

BOOL TST_Deinit(DWORD) {
  ++g_state.deinits;
  return TRUE;
}

DWORD_PTR TST_Open(DWORD_PTR context, DWORD, DWORD) {
  ++g_state.opens;
  if (context != kInitContext || g_state.open_now >= g_state.max_opens) return 0;
  ++g_state.open_now;
  g_state.last_context = 0x100 + g_state.opens;
  return g_state.last_context;
}

BOOL TST_Close(DWORD_PTR handle) {
  ++g_state.closes;
  if (handle < 0x100 || g_state.open_now == 0) return FALSE;
  --g_state.open_now;
  return TRUE;
}

DWORD TST_Read(DWORD_PTR, LPVOID buffer, DWORD len) {
  ++g_state.reads;
  for (DWORD i = 0; i < len; ++i) static_cast<BYTE*>(buffer)[i] = 'r';
  return len;
}

DWORD TST_Write(DWORD_PTR, LPCVOID, DWORD len) {
  ++g_state.writes;
  return len / 2;
}

DWORD TST_Seek(DWORD_PTR, LONG pos, DWORD) {
  ++g_state.seeks;
  return static_cast<DWORD>(pos);
}

BOOL TST_IOControl(DWORD_PTR, DWORD code, PBYTE in, DWORD in_len, PBYTE out, DWORD out_len, PDWORD) {
  ++g_state.ioctls;
  if (code == kQueryCanDeinit) {
    if (!g_state.keep) return FALSE;
    for (DWORD i = 0; out && i < out_len; ++i) out[i] = 0;
    return TRUE;
  }
  if (code == kEcho) {
    for (DWORD i = 0; i < in_len && i < out_len; ++i) out[i] = in[i];
    return TRUE;
  }
  if (code == kFailWith87) SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

}  // extern "C"
