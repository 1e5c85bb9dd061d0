// The Radio Interface Layer's calls, on the device's simulated radio.
#include <ril.h>
#include <windows.h>

#include "api.h"
#include "device.h"
#include "radio/radio.h"

namespace {

// A device without a radio refuses every call, as a handset whose radio driver is missing.
sim::Radio* RadioFor(const char* function) { return sim::RadioOf(sim::ApiEnter(function)); }

}  // namespace

extern "C" {

HRESULT WINAPI RIL_Initialize(DWORD dwIndex, RILRESULTCALLBACK pfnResult, RILNOTIFYCALLBACK pfnNotify,
                              DWORD dwNotificationClasses, DWORD_PTR dwParam, HRIL* lphRil) {
  sim::Radio* radio = RadioFor("RIL_Initialize");
  if (!radio) {
    if (lphRil) *lphRil = NULL;
    return E_FAIL;
  }
  return radio->Initialize(dwIndex, pfnResult, pfnNotify, dwNotificationClasses, dwParam, lphRil);
}

HRESULT WINAPI RIL_Deinitialize(HRIL hRil) {
  sim::Radio* radio = RadioFor("RIL_Deinitialize");
  return radio ? radio->Deinitialize(hRil) : E_HANDLE;
}

HRESULT WINAPI RIL_GetRadioPresence(HRIL hRil, DWORD* lpdwPresence) {
  sim::Radio* radio = RadioFor("RIL_GetRadioPresence");
  return radio ? radio->GetPresence(hRil, lpdwPresence) : E_HANDLE;
}

HRESULT WINAPI RIL_SendMsg(HRIL hRil, const RILMESSAGE* lpMessage, DWORD dwOptions) {
  sim::Radio* radio = RadioFor("RIL_SendMsg");
  if (!radio) return E_HANDLE;
  return radio->Request(hRil, sim::RadioRequest::Send, lpMessage ? lpMessage->rgbData : nullptr,
                        lpMessage ? sizeof *lpMessage : 0, dwOptions);
}

HRESULT WINAPI RIL_GetEquipmentState(HRIL hRil) {
  sim::Radio* radio = RadioFor("RIL_GetEquipmentState");
  return radio ? radio->Request(hRil, sim::RadioRequest::Equipment, nullptr, 0) : E_HANDLE;
}

HRESULT WINAPI RIL_GetSystemTime(HRIL hRil) {
  sim::Radio* radio = RadioFor("RIL_GetSystemTime");
  return radio ? radio->Request(hRil, sim::RadioRequest::Time, nullptr, 0) : E_HANDLE;
}

HRESULT WINAPI RIL_GetRoamingMode(HRIL hRil) {
  sim::Radio* radio = RadioFor("RIL_GetRoamingMode");
  return radio ? radio->Request(hRil, sim::RadioRequest::Roaming, nullptr, 0) : E_HANDLE;
}

HRESULT WINAPI RIL_DevSpecific(HRIL hRil, const BYTE* lpParams, DWORD dwSize) {
  sim::Radio* radio = RadioFor("RIL_DevSpecific");
  return radio ? radio->Request(hRil, sim::RadioRequest::DevSpecific, lpParams, dwSize) : E_HANDLE;
}

}  // extern "C"
