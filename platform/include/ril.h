// The Radio Interface Layer: registration with the radio, asynchronous requests whose
// results come back through a callback, and notifications by class.
//
// How a client uses it:
//  1) RIL_Initialize with a result callback, a notification callback, the notification
//     classes wanted and a parameter that both callbacks receive back.
//  2) An asynchronous request returns at once a command id (zero or positive) or a
//     negative HRESULT; its outcome arrives later at the result callback with that id.
//  3) Both callbacks run on a thread of the layer's own, one per registration, one call
//     at a time; the data they receive is valid only during the call.
//  4) RIL_Deinitialize: no callback runs after it returns.
#pragma once

#include <stddef.h>
#include <windef.h>
#include <winerror.h>

#ifdef __cplusplus
extern "C" {
#endif

DECLARE_HANDLE(HRIL);
typedef HRIL* LPHRIL;

/* ---- result codes, as the result callback's first argument ---- */
#define RIL_RESULT_OK 0x00000001
#define RIL_RESULT_NOCARRIER 0x00000002
#define RIL_RESULT_ERROR 0x00000003
#define RIL_RESULT_NODIALTONE 0x00000004
#define RIL_RESULT_BUSY 0x00000005
#define RIL_RESULT_NOANSWER 0x00000006
#define RIL_RESULT_CALLABORTED 0x00000007

/* ---- notification classes: a code is its class (high 16 bits) plus a number ---- */
#define RIL_NCLASS_FUNCRESULT 0x00000000
#define RIL_NCLASS_CALLCTRL 0x00010000
#define RIL_NCLASS_MESSAGE 0x00020000
#define RIL_NCLASS_NETWORK 0x00040000
#define RIL_NCLASS_SUPSERVICE 0x00080000
#define RIL_NCLASS_PHONEBOOK 0x00100000
#define RIL_NCLASS_SIMTOOLKIT 0x00200000
#define RIL_NCLASS_MISC 0x00400000
#define RIL_NCLASS_RADIOSTATE 0x00800000
#define RIL_NCLASS_DEVSPECIFIC 0x80000000
#define RIL_NCLASS_ALL 0x00FF0000
#define RIL_NCLASS_MASK 0xFFFF0000

/* ---- notification codes ---- */
#define RIL_NOTIFY_REGSTATUSCHANGED (RIL_NCLASS_NETWORK | 0x00000001)              /* DWORD status */
#define RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED (RIL_NCLASS_RADIOSTATE | 0x00000001) /* RILEQUIPMENTSTATE */
#define RIL_NOTIFY_RADIOPRESENCECHANGED (RIL_NCLASS_RADIOSTATE | 0x00000002)       /* DWORD presence */

/* ---- registration status ---- */
#define RIL_REGSTAT_UNREGISTERED 0x00000001
#define RIL_REGSTAT_HOME 0x00000002
#define RIL_REGSTAT_ROAMING 0x00000005

/* ---- radio presence ---- */
#define RIL_RADIOPRESENCE_NOTPRESENT 0x00000000
#define RIL_RADIOPRESENCE_PRESENT 0x00000001

/* ---- equipment state ---- */
#define RIL_EQSTATE_MINIMUM 0x00000001
#define RIL_EQSTATE_FULL 0x00000002

/* valid-parameter bits of RILEQUIPMENTSTATE::dwParams */
#define RIL_PARAM_EQUIPMENTSTATE_EQSTATE 0x00000001
#define RIL_PARAM_EQUIPMENTSTATE_READYSTATE 0x00000002
#define RIL_PARAM_EQUIPMENTSTATE_RADIOSUPPORT 0x00000004
#define RIL_PARAM_EQUIPMENTSTATE_ALL 0x00000007

typedef struct rilequipmentstate_tag {
  DWORD cbSize;    /* sizeof(RILEQUIPMENTSTATE) */
  DWORD dwParams;  /* RIL_PARAM_EQUIPMENTSTATE_* bits: which fields below hold a value */
  DWORD dwEqState; /* RIL_EQSTATE_* */
  DWORD dwReadyState;
  DWORD dwRadioSupport;
} RILEQUIPMENTSTATE, *LPRILEQUIPMENTSTATE;

/* A text message as handed to RIL_SendMsg: an opaque block of fixed size that senders
   fill and stores keep byte for byte. */
#define RILMESSAGE_SIZE 2756
typedef struct rilmessage_tag {
  BYTE rgbData[RILMESSAGE_SIZE];
} RILMESSAGE, *LPRILMESSAGE;

/* ---- callbacks; dwParam is what RIL_Initialize was given ---- */
typedef void(CALLBACK* RILRESULTCALLBACK)(DWORD dwCode, HRESULT hrCmdID, const void* lpData, DWORD cbData,
                                          DWORD_PTR dwParam);
typedef void(CALLBACK* RILNOTIFYCALLBACK)(DWORD dwCode, const void* lpData, DWORD cbData, DWORD_PTR dwParam);

/* dwIndex: the radio port, 1. Either callback may be null. Only notifications whose class
   is in dwNotificationClasses are delivered; results always are. */
HRESULT WINAPI RIL_Initialize(DWORD dwIndex, RILRESULTCALLBACK pfnResult, RILNOTIFYCALLBACK pfnNotify,
                              DWORD dwNotificationClasses, DWORD_PTR dwParam, HRIL* lphRil);
/* Synchronous. On another thread than the callback thread it returns once that thread has
   ended, so a callback in progress finishes first: do not hold a lock a callback takes. */
HRESULT WINAPI RIL_Deinitialize(HRIL hRil);
/* Synchronous: S_OK with *lpdwPresence set to a RIL_RADIOPRESENCE_* value. */
HRESULT WINAPI RIL_GetRadioPresence(HRIL hRil, DWORD* lpdwPresence);

/* Asynchronous: a command id or a negative HRESULT. */
HRESULT WINAPI RIL_SendMsg(HRIL hRil, const RILMESSAGE* lpMessage, DWORD dwOptions);
HRESULT WINAPI RIL_GetEquipmentState(HRIL hRil);                               /* reply: RILEQUIPMENTSTATE */
HRESULT WINAPI RIL_GetSystemTime(HRIL hRil);                                   /* reply: SYSTEMTIME, UTC */
HRESULT WINAPI RIL_GetRoamingMode(HRIL hRil);                                  /* reply: two DWORDs */
HRESULT WINAPI RIL_DevSpecific(HRIL hRil, const BYTE* lpParams, DWORD dwSize); /* reply: per request */

#ifdef __cplusplus
}

static_assert(sizeof(RILMESSAGE) == 2756, "the radio message is a fixed wire format");
static_assert(sizeof(RILEQUIPMENTSTATE) == 20 && offsetof(RILEQUIPMENTSTATE, dwEqState) == 8 &&
                  offsetof(RILEQUIPMENTSTATE, dwRadioSupport) == 16,
              "five 32-bit fields, on every host");
#endif
