#include "hal_ril_vyx.h"

struct HAL_CRIL_VYX::DEVSPECIFIC {
  DWORD dwCode;
  DWORD cbMin;
  void (HAL_CRIL_VYX::*pfnValue)(DWORD, DWORD);  // exactly one of the two is set
  void (HAL_CRIL_VYX::*pfnData)(const void*, DWORD);
};

namespace {

typedef HAL_CRIL_VYX::DEVSPECIFIC DEVSPECIFIC;

constexpr DEVSPECIFIC Row(DWORD dwCode, DWORD cbMin, void (HAL_CRIL_VYX::*pfn)(DWORD, DWORD)) {
  return {dwCode, cbMin, pfn, nullptr};
}
constexpr DEVSPECIFIC Row(DWORD dwCode, DWORD cbMin, void (HAL_CRIL_VYX::*pfn)(const void*, DWORD)) {
  return {dwCode, cbMin, nullptr, pfn};
}

const DEVSPECIFIC kDevSpecific[] = {
    Row(HAL_CRIL_VYX::kNotify07D1, 4, &HAL_CRIL_VYX::On07D1),
    Row(HAL_CRIL_VYX::kNotify07D2, 4, &HAL_CRIL_VYX::On07D2),
    Row(HAL_CRIL_VYX::kNotify07D3, 4, &HAL_CRIL_VYX::On07D3),
    Row(HAL_CRIL_VYX::kNotify07D4, 516, &HAL_CRIL_VYX::On07D4),
    Row(HAL_CRIL_VYX::kNotify07E1, 520, &HAL_CRIL_VYX::On07D4),
    Row(HAL_CRIL_VYX::kNotify07D5, 4, &HAL_CRIL_VYX::On07D5),
    Row(HAL_CRIL_VYX::kNotify07D6, 4, &HAL_CRIL_VYX::On07D6),
    Row(HAL_CRIL_VYX::kNotify07E2, 552, &HAL_CRIL_VYX::On07E2),
    Row(HAL_CRIL_VYX::kNotify07D9, 4, &HAL_CRIL_VYX::On07D9),
    Row(HAL_CRIL_VYX::kNotifyMipError, 8, &HAL_CRIL_VYX::OnMipError),
    Row(HAL_CRIL_VYX::kNotifySignalFade, 4, &HAL_CRIL_VYX::OnSignalFade),
};

}  // namespace

void HAL_CRIL_VYX::OnDevSpecific(DWORD dwCode, const void* lpData, DWORD cbData) {
  for (DWORD i = 0; i < ARRAYSIZE(kDevSpecific); ++i) {
    const DEVSPECIFIC& row = kDevSpecific[i];
    if (row.dwCode != dwCode) continue;
    if (lpData == NULL || cbData < row.cbMin) return;
    if (row.pfnValue != nullptr) {
      (this->*row.pfnValue)(RilValue(lpData), cbData);
    } else {
      (this->*row.pfnData)(lpData, cbData);
    }
    return;
  }
}

void HAL_CRIL_VYX::On07D1(DWORD, DWORD) {}
void HAL_CRIL_VYX::On07D2(DWORD, DWORD) {}
void HAL_CRIL_VYX::On07D3(DWORD, DWORD) {}
void HAL_CRIL_VYX::On07D4(const void*, DWORD) {}
void HAL_CRIL_VYX::On07D5(DWORD, DWORD) {}
void HAL_CRIL_VYX::On07D6(DWORD, DWORD) {}
void HAL_CRIL_VYX::On07E2(const void*, DWORD) {}
void HAL_CRIL_VYX::On07D9(DWORD, DWORD) {}
void HAL_CRIL_VYX::OnMipError(const void*, DWORD) {}
void HAL_CRIL_VYX::OnSignalFade(const void*, DWORD) {}
