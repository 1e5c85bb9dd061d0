// The simulated radio behind the Radio Interface Layer (<ril.h>).
//
// Models: registrations, each with a callback thread of its own (a sim thread) that
// delivers command results and notifications one at a time, in the order they fall due
// on the virtual clock; per request kind a latency, a result code or no answer at all, and
// one-shot refusals; the answers a radio gives (presence, equipment state, network time,
// roaming mode, device-specific replies); notifications injected by the driver, delivered
// only to registrations that asked for their class. Every registration, request, reply
// and notification goes into the trace (area "radio"); the reply to request 3046 only
// redacted (secret.h).
// Leaves out: calls, the SIM, phone book and every request the service does not make;
// judging a text message (a send is answered as the driver says, whatever it holds; its
// trace line shows it decoded, sms_message.h: `request send to="5551234" text="Hi" id=1`);
// several radio ports (only index 1).
//
// Replies carry data only with result 1 (RIL_RESULT_OK): the equipment state as a
// RILEQUIPMENTSTATE, the network time as a SYSTEMTIME (16 bytes, or its first 12), the
// roaming mode as two 32-bit values, a device-specific request the bytes set for its
// request code (for 3046, the key: a 32-bit byte count, then narrow text). A send's
// reply has no data. SetReplyData replaces the data of a kind outright.
//
// A new radio is present, at full functionality, answers every request with result 1
// after 0 ms (as soon as the callback thread runs), gives the device's own UTC time as
// network time, roaming mode (0, 0), and no data to device-specific requests. Command ids
// start at 1 per registration. RIL_Deinitialize waits for its callback thread to end
// (unless called on it), so no callback runs after it returns.
//
// How a driver uses it (a test, or the device program's `radio ...` commands):
//  1) The Device owns one (until then: construct `Radio radio(dev)` after the Device and
//     before any RIL call; RadioOf(dev) finds it). Set answers before or between requests.
//  2) Commands map onto it like this:
//       radio present 1               SetPresent(1)            (answer only)
//       radio present 0 notify        NotifyPresence(0)        (answer and 0x00800002)
//       radio equipment full|off      NotifyEquipment(RIL_EQSTATE_FULL | RIL_EQSTATE_MINIMUM)
//                                     (EquipmentFromName parses the word)
//       radio register home|roaming|none
//                                     NotifyRegistration(*RegistrationFromName(word))
//       radio time 2026-12-22 10:00:00
//                                     SetNetworkTime(st); `radio time form 12` SetTimeForm(12)
//       radio roaming 1 3             SetRoamingMode(1, 3)
//       radio akey "..." [count 600]  SetAKey(text, count)
//       radio reply send 3|none       SetResult(*KindFromName("send"), 3 | std::nullopt)
//       radio reply roaming data hex:01000000
//                                     SetReplyData(kind, bytes)  (ParseBytes parses them)
//       radio latency send 200ms      SetLatency(kind, 200); `radio latency notify 50ms`
//                                     SetNotifyLatency(50)
//       radio refuse roaming          Refuse(kind)  (E_FAIL, or a given negative HRESULT)
//       radio notify 0x800007E4 hex:00000000 43000000
//                                     Notify(code, *ParseBytes(...))
//       expect radio request send count=1
//                                     RequestCount(kind) == 1
//       expect radio sent to="555" text~"late"
//                                     Requests(Send), each input read with DecodeSmsMessage
//       radio ask send to="555" text="Hi" type=0x20001
//                                     the stand-in program sends BuildSmsMessage(...)
//     Setters return false (and say why in *error when given) for a value out of range.
//  3) Advance the device's clock: replies and notifications fall due and are delivered.
#pragma once

#include <ril.h>
#include <windows.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class Device;
struct RadioRegistration;

enum class RadioRequest { Initialize, Presence, Send, Equipment, Time, Roaming, DevSpecific };
constexpr size_t kRadioRequestKinds = 7;

// The device-specific request that reads the authentication key with its checksum.
constexpr DWORD kDevSpecificAKey = 3046;

// One request as the radio saw it.
struct RadioRequestRecord {
  RadioRequest kind = RadioRequest::Send;
  uint64_t tick_ms = 0;
  int registration = 0;        // 1 for the first registration of this radio; 0 for a refused initialize
  HRESULT returned = 0;        // the command id, or the refusal
  std::vector<uint8_t> input;  // a send's message, a device-specific request's parameters
  DWORD options = 0;           // a send's options
};

struct RadioRegistrationInfo {
  int number = 0;
  DWORD classes = 0;
  size_t queued = 0;  // deliveries not yet made
  DWORD thread_id = 0;                  // its callback thread
  const void* on_result = nullptr;      // the callbacks' addresses: which module registered it
  const void* on_notify = nullptr;
};

// How the radio answers one kind of request now (for a driver's status view).
struct RadioKindAnswer {
  uint64_t latency_ms = 0;
  std::optional<DWORD> result;             // none: no answer at all
  std::optional<size_t> reply_data_bytes;  // set by the driver; none: the kind's own data
  size_t refusals = 0;                     // queued one-shot refusals
  size_t requests = 0;                     // made so far, refused ones too
};

// Everything the driver has set or the radio has reported, as one snapshot.
struct RadioAnswers {
  std::array<RadioKindAnswer, kRadioRequestKinds> kinds;  // by RadioRequest
  uint64_t notify_latency_ms = 0;
  DWORD presence = 0;
  RILEQUIPMENTSTATE equipment = {};
  std::optional<uint64_t> network_utc;  // FILETIME units now, once the driver set it
  DWORD time_form = 16;
  DWORD roaming[2] = {0, 0};
  std::vector<DWORD> devspecific_codes;  // codes with a reply set
  std::optional<DWORD> registration;     // the last status notification 0x00040001 carried
};

class Radio {
 public:
  static constexpr size_t kMaxRegistrations = 64;   // open at once
  static constexpr size_t kMaxQueued = 4096;        // deliveries waiting, per registration
  static constexpr size_t kMaxPayload = 64 * 1024;  // bytes of one notification, reply or request
  static constexpr size_t kMaxRequestsKept = 4096;  // records; counts go on past it
  static constexpr size_t kMaxRefusals = 1024;      // queued per kind
  static constexpr uint64_t kMaxLatencyMs = 24ull * 60 * 60 * 1000;

  explicit Radio(Device& device);
  ~Radio();
  Radio(const Radio&) = delete;
  Radio& operator=(const Radio&) = delete;

  // ---- what the radio answers
  void SetPresent(DWORD presence);
  DWORD present() const;
  void SetEquipmentState(const RILEQUIPMENTSTATE& state);
  RILEQUIPMENTSTATE equipment_state() const;
  // From then on the network time runs with the virtual clock; until set it is the device's
  // own UTC time.
  bool SetNetworkTime(const SYSTEMTIME& utc, std::string* error = nullptr);
  bool SetTimeForm(DWORD bytes, std::string* error = nullptr);  // 16 or 12
  void SetRoamingMode(DWORD first, DWORD second);
  // Reply to request 3046: count (the text's length when not given), then the text's bytes.
  bool SetAKey(std::string_view text, std::optional<DWORD> count = std::nullopt, std::string* error = nullptr);
  // Reply data of a device-specific request code; a code without any answers no data.
  bool SetDevSpecificReply(DWORD code, std::vector<uint8_t> bytes, std::string* error = nullptr);
  // Replaces the data of every successful reply of a kind; nullopt: the kind's own again.
  bool SetReplyData(RadioRequest kind, std::optional<std::vector<uint8_t>> bytes, std::string* error = nullptr);
  // Result code of the kind's later requests (any value; 1 is success); nullopt: no answer.
  bool SetResult(RadioRequest kind, std::optional<DWORD> code, std::string* error = nullptr);
  bool SetLatency(RadioRequest kind, uint64_t ms, std::string* error = nullptr);
  bool SetNotifyLatency(uint64_t ms, std::string* error = nullptr);
  // The next request of the kind returns hr (negative) at once and is not answered.
  bool Refuse(RadioRequest kind, HRESULT hr = E_FAIL, std::string* error = nullptr);
  // Command ids of registrations made afterwards start here (zero or positive).
  bool SetFirstCommandId(HRESULT id, std::string* error = nullptr);

  // ---- notifications, to every open registration that asked for the code's class
  bool Notify(DWORD code, std::vector<uint8_t> payload, std::string* error = nullptr);
  void NotifyRegistration(DWORD status);
  // Sets the equipment state (answer) and reports it; params: the valid-field mask sent.
  void NotifyEquipment(DWORD eq_state, DWORD params = RIL_PARAM_EQUIPMENTSTATE_EQSTATE);
  void NotifyPresence(DWORD presence);

  // ---- what was asked
  size_t RequestCount(RadioRequest kind) const;                       // every call of the kind, refused ones too
  std::vector<RadioRequestRecord> Requests(RadioRequest kind) const;  // the kept ones, oldest first
  std::vector<RadioRegistrationInfo> Registrations() const;           // the open ones
  RadioAnswers Answers() const;
  // Inside a result callback: whether the result being delivered is secret (secret.h), so
  // that a program that prints what reached it prints it redacted.
  // Asked on the callback thread itself, so it needs no handle.
  bool IsSecretResult(HRESULT id) const;

  // ---- text
  static std::optional<RadioRequest> KindFromName(std::string_view name);
  static const char* KindName(RadioRequest kind);
  static std::optional<DWORD> RegistrationFromName(std::string_view name);  // home, roaming, none
  static std::optional<DWORD> EquipmentFromName(std::string_view name);     // full, off
  // "hex:0102 0304" (bytes in order, spaces anywhere between pairs) or "u32:1 67"
  // (little-endian 32-bit values, decimal or 0x-hex, spaces or commas between).
  static std::optional<std::vector<uint8_t>> ParseBytes(std::string_view text, std::string* error = nullptr);
  static std::string FormatBytes(const uint8_t* data, size_t size, size_t limit = 64);

  // ---- the platform calls (ril_api.cpp), on the calling sim thread
  HRESULT Initialize(DWORD index, RILRESULTCALLBACK on_result, RILNOTIFYCALLBACK on_notify, DWORD classes,
                     DWORD_PTR param, HRIL* out);
  HRESULT Deinitialize(HRIL handle);
  HRESULT GetPresence(HRIL handle, DWORD* presence);
  HRESULT Request(HRIL handle, RadioRequest kind, const uint8_t* input, size_t input_size, DWORD options = 0);

  // Closes every registration without waiting: nothing is delivered afterwards and their
  // threads end when they next run (or are unwound by the kernel's stop). Later calls fail,
  // except RIL_Deinitialize of a handle closed here, which succeeds. Idempotent.
  void Shutdown();

 private:
  struct KindState {
    uint64_t latency_ms = 0;
    std::optional<DWORD> result = RIL_RESULT_OK;
    std::optional<std::vector<uint8_t>> reply_data;
    std::deque<HRESULT> refusals;
    size_t count = 0;
  };

  KindState& State(RadioRequest kind) { return kinds_[static_cast<size_t>(kind)]; }
  std::shared_ptr<RadioRegistration> Find(HRIL handle) const;  // open ones only
  std::vector<uint8_t> ReplyData(RadioRequest kind, const uint8_t* input, size_t input_size, uint64_t due_ms) const;
  void Record(RadioRequest kind, int registration, HRESULT returned, const uint8_t* input, size_t input_size,
              DWORD options = 0);
  void Broadcast(DWORD code, std::vector<uint8_t> payload, std::string text);
  void Wake(RadioRegistration& reg);

  Device& device_;
  mutable std::mutex mu_;  // never held across a blocking kernel call or a callback
  bool shut_down_ = false;
  std::map<uintptr_t, std::shared_ptr<RadioRegistration>> open_;  // by handle value: in registration order
  std::set<uintptr_t> closed_at_shutdown_;
  int registrations_made_ = 0;
  HRESULT first_command_id_ = 1;
  std::array<KindState, kRadioRequestKinds> kinds_;
  std::deque<RadioRequestRecord> requests_;
  uint64_t notify_latency_ms_ = 0;
  uint64_t delivery_seq_ = 0;
  std::optional<DWORD> registration_;  // read only by Answers(): nothing the radio answers depends on it

  DWORD presence_ = RIL_RADIOPRESENCE_PRESENT;
  RILEQUIPMENTSTATE equipment_ = {sizeof(RILEQUIPMENTSTATE), RIL_PARAM_EQUIPMENTSTATE_EQSTATE, RIL_EQSTATE_FULL, 0, 0};
  std::optional<uint64_t> network_utc_;  // FILETIME units at network_set_tick_ms_
  uint64_t network_set_tick_ms_ = 0;
  DWORD time_form_ = 16;
  DWORD roaming_[2] = {0, 0};
  std::map<DWORD, std::vector<uint8_t>> devspecific_replies_;
};

// The radio of a device, or null when it has none.
Radio* RadioOf(Device& device);

}  // namespace sim
