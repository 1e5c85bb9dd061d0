// Power manager notifications.
#pragma once

#include <windef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PPN_REEVALUATESTATE 0x0001
#define PPN_POWERCHANGE 0x0002
#define PPN_UNATTENDEDMODE 0x0003
#define PPN_SUSPENDKEYPRESSED 0x0004
#define PPN_POWERBUTTONPRESSED 0x0004
#define PPN_SUSPENDKEYRELEASED 0x0005
#define PPN_APPBUTTONPRESSED 0x0006
#define PPN_OEMBASE 0x10000

BOOL WINAPI PowerPolicyNotify(DWORD dwMessage, DWORD dwData);

#ifdef __cplusplus
}
#endif
