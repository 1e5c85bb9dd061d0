// The notification dispatch: every class and number to its handler, what is dropped (codes
// outside a class, unknown classes, value notifications without 4 bytes, device-specific
// codes below their minimum), and the same through the simulated radio's callback thread.
#include <gmock/gmock.h>

#include "hal_ril_vyx.h"
#include "ril_fixture.h"

namespace riltest {
namespace {

// Every handler records its name and what it received.
class RecordingRil : public HAL_CRIL_VYX {
 public:
#define DATA_HANDLER(name) \
  void name(const void* p, DWORD cb) override { Record(#name, 0, p, cb); }
#define VALUE_HANDLER(name) \
  void name(DWORD v, DWORD cb) override { Record(#name, v, nullptr, cb); }
  DATA_HANDLER(OnRing)
  DATA_HANDLER(OnConnect)
  VALUE_HANDLER(OnDisconnect)
  DATA_HANDLER(OnDataSvcNegotiated)
  void OnCallStateChanged() override { Record("OnCallStateChanged", 0, nullptr, 0); }
  DATA_HANDLER(OnEmergencyModeEntered)
  DATA_HANDLER(OnEmergencyModeExited)
  DATA_HANDLER(OnEmergencyHangup)
  DATA_HANDLER(OnHscsdParamsNegotiated)
  DATA_HANDLER(OnDial)
  DATA_HANDLER(OnCallProgressInfo)
  VALUE_HANDLER(OnCurrentLineChanged)
  DATA_HANDLER(OnNewMessage)
  DATA_HANDLER(OnBcMessage)
  DATA_HANDLER(OnStatusMessage)
  DATA_HANDLER(OnMsgStored)
  DATA_HANDLER(OnMsgDeleted)
  DATA_HANDLER(OnMsgStorageChanged)
  DATA_HANDLER(OnMessageInSim)
  DATA_HANDLER(OnBcMessageInSim)
  DATA_HANDLER(OnStatusMessageInSim)
  VALUE_HANDLER(OnRegStatusChanged)
  VALUE_HANDLER(OnCallMeter)
  DATA_HANDLER(OnCallMeterMaxReached)
  VALUE_HANDLER(OnGprsRegStatusChanged)
  DATA_HANDLER(OnCallerId)
  DATA_HANDLER(OnDialedId)
  DATA_HANDLER(OnCallWaiting)
  DATA_HANDLER(OnSupServiceData)
  DATA_HANDLER(OnPhonebookEntryStored)
  DATA_HANDLER(OnPhonebookEntryDeleted)
  VALUE_HANDLER(OnPhonebookStorageChanged)
  DATA_HANDLER(OnSimToolkitCmd)
  VALUE_HANDLER(OnSimToolkitCallSetup)
  DATA_HANDLER(OnSimToolkitEvent)
  DATA_HANDLER(OnSimToolkitSessionEnd)
  DATA_HANDLER(OnSimNotAccessible)
  void OnDtmfSignal(signed char c, DWORD cb) override {
    Record("OnDtmfSignal", static_cast<DWORD>(static_cast<LONG>(c)), nullptr, cb);
  }
  VALUE_HANDLER(OnGprsClassNetworkChanged)
  VALUE_HANDLER(OnGprsClassRadioChanged)
  DATA_HANDLER(OnSignalQuality)
  DATA_HANDLER(OnEquipmentStateChanged)
  VALUE_HANDLER(OnRadioPresenceChanged)
  VALUE_HANDLER(On07D1)
  VALUE_HANDLER(On07D2)
  VALUE_HANDLER(On07D3)
  DATA_HANDLER(On07D4)
  VALUE_HANDLER(On07D5)
  VALUE_HANDLER(On07D6)
  DATA_HANDLER(On07E2)
  VALUE_HANDLER(On07D9)
  DATA_HANDLER(OnMipError)
  DATA_HANDLER(OnSignalFade)
#undef DATA_HANDLER
#undef VALUE_HANDLER

  struct Call {
    std::string handler;
    DWORD value;
    const void* data;
    DWORD size;
  };
  std::vector<Call> calls;

 private:
  void Record(const char* name, DWORD value, const void* data, DWORD size) {
    calls.push_back({name, value, data, size});
  }
};

enum class Form { Data, Value, None };

struct DispatchCase {
  DWORD code;
  DWORD size;                     // bytes handed over (from a buffer of 0x11 0x22 0x33 0x44 0x55 ...)
  bool null = false;              // the data pointer is null (size as given)
  const char* handler = nullptr;  // null: dropped
  Form form = Form::Data;
};

std::string Name(const ::testing::TestParamInfo<DispatchCase>& info) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "code_%08X_size_%u%s", static_cast<unsigned>(info.param.code),
                static_cast<unsigned>(info.param.size), info.param.null ? "_null" : "");
  return buf;
}

void PrintTo(const DispatchCase& c, std::ostream* os) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "0x%08X with %u bytes%s", static_cast<unsigned>(c.code), static_cast<unsigned>(c.size),
                c.null ? " at null" : "");
  *os << buf;
}

const DispatchCase kCases[] = {
    // call control: twelve codes; 3 and 12 are values, 5 takes nothing
    {0x00010001, 4, false, "OnRing"},
    {0x00010002, 4, false, "OnConnect"},
    {0x00010003, 4, false, "OnDisconnect", Form::Value},
    {0x00010004, 4, false, "OnDataSvcNegotiated"},
    {0x00010005, 4, false, "OnCallStateChanged", Form::None},
    {0x00010005, 0, true, "OnCallStateChanged", Form::None},
    {0x00010006, 4, false, "OnEmergencyModeEntered"},
    {0x00010007, 4, false, "OnEmergencyModeExited"},
    {0x00010008, 4, false, "OnEmergencyHangup"},
    {0x00010009, 4, false, "OnHscsdParamsNegotiated"},
    {0x0001000A, 4, false, "OnDial"},
    {0x0001000B, 4, false, "OnCallProgressInfo"},
    {0x0001000C, 4, false, "OnCurrentLineChanged", Form::Value},
    {0x0001000D, 4},
    {0x00010000, 4},
    // messages: nine, none a value
    {0x00020001, 4, false, "OnNewMessage"},
    {0x00020002, 4, false, "OnBcMessage"},
    {0x00020003, 4, false, "OnStatusMessage"},
    {0x00020004, 4, false, "OnMsgStored"},
    {0x00020005, 4, false, "OnMsgDeleted"},
    {0x00020006, 4, false, "OnMsgStorageChanged"},
    {0x00020007, 4, false, "OnMessageInSim"},
    {0x00020008, 4, false, "OnBcMessageInSim"},
    {0x00020009, 0, true, "OnStatusMessageInSim"},
    {0x0002000A, 4},
    // network: four; 1, 2 and 4 are values
    {0x00040001, 4, false, "OnRegStatusChanged", Form::Value},
    {0x00040001, 0, true},
    {0x00040001, 4, true},
    {0x00040001, 3},
    {0x00040001, 40, false, "OnRegStatusChanged", Form::Value},
    {0x00040002, 4, false, "OnCallMeter", Form::Value},
    {0x00040003, 0, true, "OnCallMeterMaxReached"},
    {0x00040004, 4, false, "OnGprsRegStatusChanged", Form::Value},
    {0x00040005, 4},
    // supplementary services: four
    {0x00080001, 4, false, "OnCallerId"},
    {0x00080002, 4, false, "OnDialedId"},
    {0x00080003, 4, false, "OnCallWaiting"},
    {0x00080004, 2, false, "OnSupServiceData"},
    {0x00080005, 4},
    // phone book: three; 3 is a value
    {0x00100001, 4, false, "OnPhonebookEntryStored"},
    {0x00100002, 4, false, "OnPhonebookEntryDeleted"},
    {0x00100003, 4, false, "OnPhonebookStorageChanged", Form::Value},
    {0x00100003, 2},
    {0x00100004, 4},
    // SIM toolkit: four; 2 is a value
    {0x00200001, 4, false, "OnSimToolkitCmd"},
    {0x00200002, 4, false, "OnSimToolkitCallSetup", Form::Value},
    {0x00200002, 0, true},
    {0x00200003, 4, false, "OnSimToolkitEvent"},
    {0x00200004, 4, false, "OnSimToolkitSessionEnd"},
    {0x00200005, 4},
    // miscellaneous: five; 3 and 4 are values, 2 a character from one byte
    {0x00400001, 4, false, "OnSimNotAccessible"},
    {0x00400002, 1, false, "OnDtmfSignal", Form::Value},
    {0x00400002, 0},
    {0x00400002, 1, true},
    {0x00400003, 4, false, "OnGprsClassNetworkChanged", Form::Value},
    {0x00400004, 4, false, "OnGprsClassRadioChanged", Form::Value},
    {0x00400004, 3},
    {0x00400005, 4, false, "OnSignalQuality"},
    {0x00400006, 4},
    // radio state: two; presence is a value
    {0x00800001, 20, false, "OnEquipmentStateChanged"},
    {0x00800001, 0, true, "OnEquipmentStateChanged"},
    {0x00800002, 4, false, "OnRadioPresenceChanged", Form::Value},
    {0x00800002, 0, true},
    {0x00800003, 4},
    // no such class
    {0x00030001, 4},
    {0x01000001, 4},
    {0x00000001, 4},
    {0x40000001, 4},
    // device-specific: each at its minimum and one byte below it
    {0x800007D1, 4, false, "On07D1", Form::Value},
    {0x800007D1, 3},
    {0x800007D1, 4, true},
    {0x800007D2, 4, false, "On07D2", Form::Value},
    {0x800007D3, 4, false, "On07D3", Form::Value},
    {0x800007D3, 3},
    {0x800007D4, 516, false, "On07D4"},
    {0x800007D4, 515},
    {0x800007D4, 516, true},
    {0x800007E1, 520, false, "On07D4"},
    {0x800007E1, 519},
    {0x800007E1, 516},
    {0x800007D5, 4, false, "On07D5", Form::Value},
    {0x800007D6, 4, false, "On07D6", Form::Value},
    {0x800007D6, 3},
    {0x800007E2, 552, false, "On07E2"},
    {0x800007E2, 551},
    {0x800007D9, 4, false, "On07D9", Form::Value},
    {0x800007D9, 0, true},
    {0x800007E4, 8, false, "OnMipError"},
    {0x800007E4, 7},
    {0x800007E5, 4, false, "OnSignalFade"},
    {0x800007E5, 3},
    {0x800007D7, 600},
    {0x800007D8, 600},
    {0x800007E3, 600},
    {0x800007E6, 600},
    {0x80000000, 600},
};

class Dispatch : public RilTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(Dispatch, ReachesItsHandlerWithWhatItTakesOrIsDropped) {
  const DispatchCase& c = GetParam();
  uint8_t buffer[600];
  for (size_t i = 0; i < sizeof buffer; ++i) buffer[i] = static_cast<uint8_t>(0x11 * (i % 15 + 1));
  const void* data = c.null ? nullptr : buffer;

  RecordingRil ril;
  ril.OnNotify(c.code, data, c.size);

  if (!c.handler) {
    EXPECT_TRUE(ril.calls.empty()) << "delivered to " << ril.calls[0].handler;
    return;
  }
  ASSERT_EQ(ril.calls.size(), 1u);
  const RecordingRil::Call& call = ril.calls[0];
  EXPECT_EQ(call.handler, c.handler);
  switch (c.form) {
    case Form::Data:
      EXPECT_EQ(call.data, data) << "a data handler gets the layer's own pointer";
      EXPECT_EQ(call.size, c.size);
      break;
    case Form::Value:
      if (std::string(c.handler) == "OnDtmfSignal") {
        EXPECT_EQ(call.value, 0x11u);
      } else {
        EXPECT_EQ(call.value, 0x44332211u) << "the first 32-bit value, little-endian";
      }
      EXPECT_EQ(call.size, c.size);
      break;
    case Form::None:
      EXPECT_EQ(call.size, 0u);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryClassAndNumber, Dispatch, ::testing::ValuesIn(kCases), Name);

TEST_F(RilTest, TheDtmfCharacterIsSignedAndAnUnalignedValueIsReadWhole) {
  RecordingRil ril;
  const uint8_t dtmf[] = {0xFF};
  ril.OnNotify(0x00400002, dtmf, 1);
  const uint8_t unaligned[] = {0, 5, 0, 0, 0};
  ril.OnNotify(RIL_NOTIFY_REGSTATUSCHANGED, unaligned + 1, 4);
  ASSERT_EQ(ril.calls.size(), 2u);
  EXPECT_EQ(static_cast<LONG>(ril.calls[0].value), -1);
  EXPECT_EQ(ril.calls[1].value, 5u);
}

TEST_F(RilTest, ThePlainClientIgnoresDeviceSpecificCodes) {
  class Plain : public HAL_CRIL {
   public:
    void OnDevSpecific(DWORD code, const void* data, DWORD size) override {
      seen = code;
      HAL_CRIL::OnDevSpecific(code, data, size);
    }
    DWORD seen = 0;
  } plain;
  const uint8_t data[8] = {};
  plain.OnNotify(0x800007E4, data, sizeof data);
  EXPECT_EQ(plain.seen, 0x800007E4u) << "the class dispatch reaches the device-specific dispatcher";
}

TEST_F(RilTest, NotificationsOfTheRegisteredClassesArriveOnTheCallbackThread) {
  RecordingRil ril;
  ASSERT_EQ(ril.Initialize(RIL_NCLASS_NETWORK | RIL_NCLASS_DEVSPECIFIC), S_OK);
  radio_.NotifyRegistration(RIL_REGSTAT_ROAMING);
  radio_.NotifyEquipment(RIL_EQSTATE_FULL);  // a class not asked for
  ASSERT_TRUE(radio_.Notify(0x800007E4, U32s({0, 0x43})));
  EXPECT_TRUE(ril.calls.empty()) << "nothing runs before the callback thread does";
  dev_.Settle();
  ASSERT_EQ(ril.calls.size(), 2u);
  EXPECT_EQ(ril.calls[0].handler, "OnRegStatusChanged");
  EXPECT_EQ(ril.calls[0].value, 5u);
  EXPECT_EQ(ril.calls[1].handler, "OnMipError");
  EXPECT_EQ(ril.calls[1].size, 8u);
}

}  // namespace
}  // namespace riltest
