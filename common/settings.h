// The registry values the service reads, each written once.
//
// How to use it:
//  1) Each list holds one key's values; a row is X(name, ...), name spelt exactly as the
//     registry spells it. The service passes the names as kszReg<name> (below) and
//     expands TALVORIN_SETTINGS into its settings table, its members and their defaults.
//  2) A program that describes the values (the device program's `settings`) expands every
//     column. The meanings are narrow text: the service's expansions drop them, so they
//     never reach the service's module.
//  3) A new value the service reads is a new row here first; the service then names it
//     through its constant, so a row that is renamed or removed fails the build.
#pragma once

#include <windows.h>

// Keys, below their root.
#define TALVORIN_SERVICE_KEY "Services\\Talvorin"                 // HKEY_LOCAL_MACHINE
#define TALVORIN_USER_KEY "ControlPanel\\TalvorinFunction\\CDMA"  // HKEY_CURRENT_USER
#define TALVORIN_RADIO_STATE_KEY "System\\OEM_State\\RSSI"        // HKEY_LOCAL_MACHINE

// HKLM\Services\Talvorin, read by the framework. X(name, type, default, meaning)
#define TALVORIN_SERVICE_VALUES(X)                                                                               \
  X(Log, "REG_SZ or REG_EXPAND_SZ", "none",                                                                      \
    "the diagnostic log file's path (at most 259 characters), read once when the library loads; the file is "    \
    "started afresh at each load; without it nothing is logged")                                                 \
  X(InitDelay, "REG_DWORD", "5000",                                                                              \
    "milliseconds the initialisation thread pauses before the service starts up, read after the readiness wait") \
  X(Keep, "REG_DWORD", "0",                                                                                      \
    "read at each unload query: not 0, the service answers that it must stay loaded (stop is refused)")

// HKLM\Services\Talvorin, the eight feature settings: REG_DWORD values read once at
// start-up (a change counts from the next start); a value of another type or size keeps
// the default. In the order the service reads them. X(name, default, meaning)
#define TALVORIN_SETTINGS(X)                                                                                         \
  X(HiddenMIPError, 0,                                                                                               \
    "not 0: the data-call failure notice is not set up at start-up, and data-call failures reach it with showing "   \
    "off")                                                                                                           \
  X(ShowSignalFade, 0,                                                                                               \
    "not 0: the call-lost / signal-faded notice is set up at start-up and shown on the radio's signal-fade event; "  \
    "0: that event is ignored")                                                                                      \
  X(ShowHomeOnly, 0,                                                                                                 \
    "not 0: the \"Home only.\" notice is set up at start-up, and each provisioning run that the radio coming fully " \
    "on starts queries the roaming mode, whose reply may raise that notice")                                         \
  X(SMSRetryInterval, 0,                                                                                             \
    "the least time in milliseconds between two starts of the pass over the SMS retry store that a network "         \
    "registration triggers")                                                                                         \
  X(SMSRetryType, 0,                                                                                                 \
    "1: the text-message failure notices leave out the error class and cause code, in the bubble and in the "        \
    "dialog; other values show them")                                                                                \
  X(AutoDisableMIPError, 0,                                                                                          \
    "not 0: the dialog form of the data-call failure notice closes itself as soon as it loses activation")           \
  X(AutoDisableSignalFade, 0, "not 0: the same for the call-lost / signal-faded dialog")                             \
  X(EnableWriteNVReg, 0,                                                                                             \
    "not 0: at start-up the radio's identity items (the ESN, the authentication key with its checksum) are copied "  \
    "into the registry")

// Subkeys of HKLM\Services\Talvorin holding texts, one REG_SZ or REG_EXPAND_SZ value (at
// most 259 characters) per number, named by the number in decimal ("67").
// X(name, what the number is, meaning)
#define TALVORIN_TEXT_KEYS(X)                                                                                  \
  X(DataFailCode, "the data-call failure code",                                                                \
    "the message the data-call failure notice shows for the code; a code without one shows no notice")         \
  X(SignalFadeAlert, "the signal-fade reason",                                                                 \
    "replaces the built-in text shown for the reason (1 and 2 have one; another reason without a value shows " \
    "nothing)")

// HKCU\ControlPanel\TalvorinFunction\CDMA, the user's setting. X(name, type, default, meaning)
#define TALVORIN_USER_VALUES(X)       \
  X(SyncSystemTime, "REG_DWORD", "0", \
    "read at each network registration: not 0, the service asks the network for the time and sets the clock")

// HKLM\System\OEM_State\RSSI, written by another component of the device; read by the
// SMS retry passes. X(name, type, default, meaning)
#define TALVORIN_RADIO_STATE_VALUES(X)                                                                       \
  X(SysType, "REG_DWORD", "0",                                                                               \
    "with Hybrid_Ind: SysType 3 and Hybrid_Ind 0 mean no digital service, and the retry passes do not send " \
    "again; a value missing or of another type reads as 0, and without the key there is service")            \
  X(Hybrid_Ind, "REG_DWORD", "0", "see SysType")

// The names as the service passes them: kszRegLog, kszRegHiddenMIPError, ...
#define TALVORIN_NAME_CONSTANT(name, ...) inline constexpr WCHAR kszReg##name[] = TEXT(#name);
TALVORIN_SERVICE_VALUES(TALVORIN_NAME_CONSTANT)
TALVORIN_SETTINGS(TALVORIN_NAME_CONSTANT)
TALVORIN_TEXT_KEYS(TALVORIN_NAME_CONSTANT)
TALVORIN_USER_VALUES(TALVORIN_NAME_CONSTANT)
TALVORIN_RADIO_STATE_VALUES(TALVORIN_NAME_CONSTANT)
#undef TALVORIN_NAME_CONSTANT

inline constexpr WCHAR kszRegUserKey[] = TEXT(TALVORIN_USER_KEY);
inline constexpr WCHAR kszRegRadioStateKey[] = TEXT(TALVORIN_RADIO_STATE_KEY);

// How many rows a list has: TALVORIN_SETTINGS(TALVORIN_COUNT_ROW) 0.
#define TALVORIN_COUNT_ROW(...) 1 +
