// Radio notifications and replies of any class and payload into the loaded service's
// radio client, on one device booted once. An input is a run of steps: a notification
// (a code the client handles, or any code), the radio's answer to a kind of request (its
// result and reply data), registration, equipment and presence changes, and time passing.
// After the run the radio answers as a new one does again, so inputs do not carry over.
//
// A step: a byte naming it, then its fields; a payload is a length byte, then that many
// bytes (up to 255, or a length byte of 255 followed by two more for up to 4 KB).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "booted_service.h"
#include "fuzz_input.h"
#include "radio/radio.h"

namespace {

// A fresh device after this many inputs, before its trace grows large.
constexpr int kInputsPerDevice = 2000;

constexpr DWORD kCodes[] = {
    RIL_NOTIFY_REGSTATUSCHANGED, RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED, RIL_NOTIFY_RADIOPRESENCECHANGED,
    0x800007D1, 0x800007D2, 0x800007D3, 0x800007D4, 0x800007E1, 0x800007D5, 0x800007D6, 0x800007E2, 0x800007D9,
    0x800007E4, 0x800007E5, RIL_NCLASS_MESSAGE | 1, RIL_NCLASS_MISC | 1,
};
constexpr sim::RadioRequest kKinds[] = {
    sim::RadioRequest::Initialize, sim::RadioRequest::Presence, sim::RadioRequest::Send,
    sim::RadioRequest::Equipment,  sim::RadioRequest::Time,     sim::RadioRequest::Roaming,
    sim::RadioRequest::DevSpecific,
};


constexpr int kMaxSteps = 32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::BootedService& booted = fuzz::Booted();
  sim::Radio& radio = booted.dev().radio();
  FuzzInput in(data, size);
  std::vector<DWORD> dev_codes;
  for (int step = 0; step < kMaxSteps && in.more(); ++step) {
    const uint8_t op = in.Byte();
    switch (op % 8) {
      case 0: {
        const uint8_t pick = in.Byte();
        const DWORD code = pick < 2 * std::size(kCodes) ? kCodes[pick % std::size(kCodes)] : in.Dword();
        radio.Notify(code, in.Bytes(4096));
        break;
      }
      case 1: {
        const sim::RadioRequest kind = kKinds[in.Byte() % std::size(kKinds)];
        std::vector<uint8_t> bytes = in.Bytes(4096);
        radio.SetReplyData(kind, std::move(bytes));
        break;
      }
      case 2: {
        const sim::RadioRequest kind = kKinds[in.Byte() % std::size(kKinds)];
        const uint8_t how = in.Byte();
        radio.SetResult(kind, how == 0xFF ? std::nullopt : std::optional<DWORD>(how < 8 ? how : in.Dword()));
        break;
      }
      case 3:
        radio.NotifyRegistration(in.Byte() < 0xF0 ? in.Byte() % 8 : in.Dword());
        break;
      case 4: {
        const DWORD state = in.Byte() % 8;
        radio.NotifyEquipment(state, in.Byte() & 1 ? RIL_PARAM_EQUIPMENTSTATE_EQSTATE : in.Dword());
        break;
      }
      case 5:
        radio.NotifyPresence(in.Byte() % 3);
        break;
      case 6: {
        const DWORD code = in.Byte() & 1 ? sim::kDevSpecificAKey : in.Dword();
        radio.SetDevSpecificReply(code, in.Bytes(4096));
        dev_codes.push_back(code);
        break;
      }
      case 7:
        booted.dev().Advance(in.Byte() * 100ull);
        break;
    }
    booted.Settle();
  }
  booted.dev().Advance(30000);
  // A new radio's answers again.
  for (sim::RadioRequest kind : kKinds) {
    radio.SetReplyData(kind, std::nullopt);
    radio.SetResult(kind, 1);
  }
  for (DWORD code : dev_codes) radio.SetDevSpecificReply(code, {});
  radio.SetPresent(1);
  booted.Settle();
  fuzz::RenewEvery(kInputsPerDevice);
  return 0;
}
