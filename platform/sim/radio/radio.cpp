#include "radio.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "device.h"
#include "kernel/kernel.h"
#include "kernel/timeconv.h"
#include "radio/sms_message.h"
#include "secret.h"
#include "util/code_text.h"
#include "util/utf.h"

namespace sim {

// One result or notification on its way to a registration's callbacks.
struct RadioDelivery {
  // Picks the callback in Deliver: true goes to on_result together with id, false goes to
  // on_notify, which is given no id.
  bool result = false;
  DWORD code = 0;  // the result code, or the notification code
  HRESULT id = 0;
  std::vector<uint8_t> data;
  std::string text;  // a result's trace line, written when it is delivered
  // Built with text in Request, where the kind and id are at hand. A notification leaves both
  // empty, because Broadcast traces it when it is queued.
  TraceFields fields;
  bool secret = false;  // data shown only redacted (secret.h)
};

// Shared by the radio and the registration's callback thread, so that either may go first.
struct RadioRegistration {
  int number = 0;
  uintptr_t handle = 0;
  DWORD classes = 0;
  RILRESULTCALLBACK on_result = nullptr;
  RILNOTIFYCALLBACK on_notify = nullptr;
  DWORD_PTR param = 0;
  HRESULT next_id = 0;  // under the radio's lock
  // Set after the queue gains an item or the registration closes, so that the thread leaves its
  // wait and looks at both again.
  std::shared_ptr<EventObject> wake;
  // Kept as an object after its handle is closed, so that Deinitialize can wait for the thread's
  // end and IsSecretResult can compare it with the caller.
  std::shared_ptr<ThreadObject> thread;
  DWORD thread_id = 0;

  std::mutex mu;                    // guards the queue; never held across a callback or a wait
  std::atomic<bool> closed{false};  // set under mu; read without it to skip a closed one
  // The id of the secret result whose callback runs now, or -1: the device program's own
  // listener asks before it prints what reached it.
  std::atomic<HRESULT> secret_result{-1};
  std::map<std::pair<uint64_t, uint64_t>, RadioDelivery> queue;  // by (due tick, sequence)
};

namespace {

// RIL handles are not kernel handles; a range of their own keeps a mix-up from
// naming some kernel object by chance.
constexpr uintptr_t kHandleBase = 0x52490000;
// Bytes of a payload shown in a trace event's data field.
constexpr size_t kTraceDataLimit = 256;

// Guards the map below. A function-local static is built on first use, so the lock exists however
// early the first radio is constructed.
std::mutex& RadiosLock() {
  static std::mutex mu;
  return mu;
}

std::map<Device*, Radio*>& Radios() {
  static std::map<Device*, Radio*> radios;
  return radios;
}

std::string Hex32(uint32_t value) { return CodeText(value); }

// A status without a name is shown by its number, since NotifyRegistration passes on whatever
// value it is given.
std::string RegistrationText(DWORD status) {
  switch (status) {
    case RIL_REGSTAT_UNREGISTERED:
      return "none";
    case RIL_REGSTAT_HOME:
      return "home";
    case RIL_REGSTAT_ROAMING:
      return "roaming";
    default:
      return "status " + std::to_string(status);
  }
}

std::string EquipmentText(DWORD state) {
  switch (state) {
    case RIL_EQSTATE_MINIMUM:
      return "off";
    case RIL_EQSTATE_FULL:
      return "full";
    default:
      return "state " + std::to_string(state);
  }
}

// Copies the bytes as they lie in memory, so a struct goes out in the host's own layout and byte
// order.
std::vector<uint8_t> Bytes(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(p, p + size);
}

std::vector<uint8_t> U32Bytes(DWORD value) { return Bytes(&value, sizeof value); }

// Returns false in every case, so that a setter can report and leave in one statement. With a null
// error the message is dropped.
bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// Whether code at this address is still mapped: a module unloaded without deinitializing
// leaves callbacks that would jump into nothing.
template <class Fn>
bool Mapped(Fn fn) {
  // dladdr returns 0 for an address in no loaded object. A null callback counts as mapped, because
  // a registration may leave either one out.
  Dl_info info;
  return !fn || dladdr(reinterpret_cast<void*>(fn), &info) != 0;
}

// False when the registration had to be closed instead.
bool Deliver(Device& dev, RadioRegistration& reg, const RadioDelivery& d) {
  // Both callbacks are checked, whichever one this item needs, so losing either closes the whole
  // registration.
  if (!Mapped(reg.on_result) || !Mapped(reg.on_notify)) {
    {
      std::lock_guard<std::mutex> lk(reg.mu);
      // The entry stays in open_ until Initialize, Deinitialize or Shutdown removes it; Find
      // already treats its handle as not open.
      reg.closed = true;
      reg.queue.clear();
    }
    dev.trace().Add("radio", "callback.lost",
                    "registration " + std::to_string(reg.number) +
                        " closed: its callbacks lie in no loaded module (unloaded without RIL_Deinitialize)",
                    {{"registration", std::to_string(reg.number), true}});
    return false;
  }
  // The client gets a null pointer with size 0 for an empty payload, not a pointer to nothing.
  const void* data = d.data.empty() ? nullptr : d.data.data();
  const DWORD size = static_cast<DWORD>(d.data.size());
  if (d.result) {
    // Traced before the callback runs, so that requests made inside the callback appear after the
    // reply that led to them.
    dev.trace().Add("radio", "reply", d.text, d.fields);
    // Holds the id just for the length of the callback. The value -1 matches no command id, since
    // those are zero or positive.
    if (d.secret) reg.secret_result = d.id;
    if (reg.on_result) reg.on_result(d.code, d.id, data, size, reg.param);
    reg.secret_result = -1;
  } else if (reg.on_notify) {
    reg.on_notify(d.code, data, size, reg.param);
  }
  return true;
}

// The body of a registration's callback thread: it runs until the registration closes;
// each turn delivers the next item that is due, or waits for it (or for a new one).
DWORD RunCallbacks(Device& dev, const std::shared_ptr<RadioRegistration>& reg) {
  Kernel& kernel = dev.kernel();
  for (;;) {
    std::optional<RadioDelivery> next;
    DWORD timeout_ms = INFINITE;
    {
      std::lock_guard<std::mutex> lk(reg->mu);
      if (reg->closed) return 0;
      if (!reg->queue.empty()) {
        // Keys sort by due tick, then by sequence, so the first entry is the earliest and equal
        // ticks keep their queueing order. With (120, 7), (120, 9) and (150, 8) queued and the
        // clock standing at 120, item 7 goes out, then 9, and then the thread waits 30 ms.
        auto it = reg->queue.begin();
        const uint64_t now = kernel.NowMs();
        if (it->first.first <= now) {
          // Moved out under the lock but delivered after its release, so that the callback can
          // call Request or Deinitialize, which take the same lock.
          next = std::move(it->second);
          reg->queue.erase(it);
        } else {
          // Capped one below INFINITE, so that a very distant item does not become an endless
          // wait. After a capped wait the loop works out the remainder.
          timeout_ms = static_cast<DWORD>(std::min<uint64_t>(it->first.first - now, INFINITE - 1));
        }
      }
    }
    if (next) {
      // The data lives until the next turn: a client that keeps the pointer reads freed memory.
      if (!Deliver(dev, *reg, *next)) return 0;
      // Looks at the queue again without waiting, so that items due at the same tick follow one
      // another directly.
      continue;
    }
    // With an empty queue the timeout is INFINITE and only a wake ends the wait. Whatever ends it,
    // the next turn checks closed and the queue afresh, so a wake without a due item does no harm.
    Waitable* wake = reg->wake.get();
    kernel.Wait(&wake, 1, timeout_ms);
  }
}

}  // namespace

// The lock covers the lookup alone, so the caller must make sure that the radio outlives its use
// of the pointer.
Radio* RadioOf(Device& device) {
  std::lock_guard<std::mutex> lk(RadiosLock());
  auto it = Radios().find(&device);
  return it == Radios().end() ? nullptr : it->second;
}

Radio::Radio(Device& device) : device_(device) {
  std::lock_guard<std::mutex> lk(RadiosLock());
  // emplace leaves an existing entry untouched and reports false. The destructor does not run for
  // an object whose constructor threw, so the first radio's entry stays in place.
  if (!Radios().emplace(&device, this).second) throw std::logic_error("this device has a radio already");
}

Radio::~Radio() {
  // Comes first because it still uses the device for waking and tracing. It does not wait for the
  // callback threads: they hold their registration by shared_ptr and refer to the device, not to
  // this object, so the device must outlive them.
  Shutdown();
  std::lock_guard<std::mutex> lk(RadiosLock());
  Radios().erase(&device_);
}

// Callers release mu_ and the registration's lock first, so that the woken thread does not block
// on them at once.
void Radio::Wake(RadioRegistration& reg) { device_.kernel().SetEvent(reg.wake.get()); }

// ---------------------------------------------------------------- what the radio answers

void Radio::SetPresent(DWORD presence) {
  std::lock_guard<std::mutex> lk(mu_);
  presence_ = presence;
}

DWORD Radio::present() const {
  std::lock_guard<std::mutex> lk(mu_);
  return presence_;
}

// Takes the struct as given, cbSize and dwParams included, and sends no notification;
// NotifyEquipment changes the state and reports it.
void Radio::SetEquipmentState(const RILEQUIPMENTSTATE& state) {
  std::lock_guard<std::mutex> lk(mu_);
  equipment_ = state;
}

RILEQUIPMENTSTATE Radio::equipment_state() const {
  std::lock_guard<std::mutex> lk(mu_);
  return equipment_;
}

bool Radio::SetNetworkTime(const SYSTEMTIME& utc, std::string* error) {
  uint64_t filetime = 0;
  // Checked before anything changes, so an invalid date leaves the earlier network time in force.
  if (!SystemTimeToTicks(utc, &filetime)) return Fail(error, "not a valid date and time");
  std::lock_guard<std::mutex> lk(mu_);
  network_utc_ = filetime;
  // Time and tick together form an anchor, and later readings add the milliseconds passed since. A
  // time of 10:00:00 set at tick 5000 reads 10:00:02.500 at tick 7500.
  network_set_tick_ms_ = device_.kernel().NowMs();
  return true;
}

bool Radio::SetTimeForm(DWORD bytes, std::string* error) {
  // ReplyData copies this many bytes of a SYSTEMTIME. The 12-byte form ends after wMinute and so
  // leaves out the seconds and milliseconds.
  if (bytes != 16 && bytes != 12) return Fail(error, "the time reply is 16 or 12 bytes");
  std::lock_guard<std::mutex> lk(mu_);
  time_form_ = bytes;
  return true;
}

void Radio::SetRoamingMode(DWORD first, DWORD second) {
  std::lock_guard<std::mutex> lk(mu_);
  roaming_[0] = first;
  roaming_[1] = second;
}

bool Radio::SetAKey(std::string_view text, std::optional<DWORD> count, std::string* error) {
  // Counts the leading four-byte length too: with a limit of 65536 bytes the text may have 65532.
  if (text.size() + sizeof(DWORD) > kMaxPayload) return Fail(error, "the key text is too long");
  // A given count is sent unchanged even if it differs from the text's length. Count 600 with a
  // text of 10 bytes makes a reply of 14 bytes whose first word says 600.
  std::vector<uint8_t> reply = U32Bytes(count ? *count : static_cast<DWORD>(text.size()));
  reply.insert(reply.end(), text.begin(), text.end());
  return SetDevSpecificReply(kDevSpecificAKey, std::move(reply), error);
}

bool Radio::SetDevSpecificReply(DWORD code, std::vector<uint8_t> bytes, std::string* error) {
  if (bytes.size() > kMaxPayload) return Fail(error, "a reply holds at most " + std::to_string(kMaxPayload) + " bytes");
  std::lock_guard<std::mutex> lk(mu_);
  // An empty vector is stored as well: the reply then has no data, just as without an entry, but
  // Answers lists the code.
  devspecific_replies_[code] = std::move(bytes);
  return true;
}

bool Radio::SetReplyData(RadioRequest kind, std::optional<std::vector<uint8_t>> bytes, std::string* error) {
  if (kind == RadioRequest::Initialize || kind == RadioRequest::Presence)
    return Fail(error, std::string(KindName(kind)) + " is answered at once, without reply data");
  if (bytes && bytes->size() > kMaxPayload)
    return Fail(error, "a reply holds at most " + std::to_string(kMaxPayload) + " bytes");
  std::lock_guard<std::mutex> lk(mu_);
  // An empty vector and nullopt differ here: the first makes replies carry no data, the second
  // brings back the kind's own data.
  State(kind).reply_data = std::move(bytes);
  return true;
}

bool Radio::SetResult(RadioRequest kind, std::optional<DWORD> code, std::string* error) {
  if (kind == RadioRequest::Initialize || kind == RadioRequest::Presence)
    return Fail(error, std::string(KindName(kind)) + " is answered at once, without a result code");
  std::lock_guard<std::mutex> lk(mu_);
  State(kind).result = code;
  return true;
}

bool Radio::SetLatency(RadioRequest kind, uint64_t ms, std::string* error) {
  if (kind == RadioRequest::Initialize || kind == RadioRequest::Presence)
    return Fail(error, std::string(KindName(kind)) + " is answered at once");
  if (ms > kMaxLatencyMs) return Fail(error, "a latency is at most a day");
  std::lock_guard<std::mutex> lk(mu_);
  // Answers already queued keep their due tick, so lowering the latency can reverse the order.
  // With 500 ms a request at tick 100 is due at 600; after a change to 0 a request at tick 200 is
  // due at 200 and is answered first.
  State(kind).latency_ms = ms;
  return true;
}

bool Radio::SetNotifyLatency(uint64_t ms, std::string* error) {
  if (ms > kMaxLatencyMs) return Fail(error, "a latency is at most a day");
  std::lock_guard<std::mutex> lk(mu_);
  notify_latency_ms_ = ms;
  return true;
}

bool Radio::Refuse(RadioRequest kind, HRESULT hr, std::string* error) {
  // Zero and positive values are turned away, because Request returns them as command ids and the
  // client would take the refusal for an accepted command.
  if (!FAILED(hr)) return Fail(error, "a refusal is a negative HRESULT");
  std::lock_guard<std::mutex> lk(mu_);
  KindState& k = State(kind);
  if (k.refusals.size() >= kMaxRefusals) return Fail(error, "too many refusals queued");
  // Used from the front, one per call, in the order queued. A call that fails for an earlier
  // reason, such as an unknown handle, leaves the queue as it is.
  k.refusals.push_back(hr);
  return true;
}

bool Radio::SetFirstCommandId(HRESULT id, std::string* error) {
  if (id < 0) return Fail(error, "a command id is zero or positive");
  std::lock_guard<std::mutex> lk(mu_);
  first_command_id_ = id;
  return true;
}

// ---------------------------------------------------------------- notifications

bool Radio::Notify(DWORD code, std::vector<uint8_t> payload, std::string* error) {
  if (payload.size() > kMaxPayload)
    return Fail(error, "a notification holds at most " + std::to_string(kMaxPayload) + " bytes");
  std::string text = "notify " + Hex32(code);
  // Formatted here because the next statement moves the payload away.
  text += payload.empty() ? " no data" : " hex:" + FormatBytes(payload.data(), payload.size());
  Broadcast(code, std::move(payload), std::move(text));
  return true;
}

void Radio::NotifyRegistration(DWORD status) {
  Broadcast(RIL_NOTIFY_REGSTATUSCHANGED, U32Bytes(status),
            "notify " + Hex32(RIL_NOTIFY_REGSTATUSCHANGED) + " registration " + RegistrationText(status));
}

void Radio::NotifyEquipment(DWORD eq_state, DWORD params) {
  RILEQUIPMENTSTATE state;
  {
    std::lock_guard<std::mutex> lk(mu_);
    equipment_.cbSize = sizeof equipment_;
    equipment_.dwParams = params;
    equipment_.dwEqState = eq_state;
    // The copy is taken under the lock, and the lock is released before Broadcast, which locks mu_
    // itself; std::mutex is not recursive. Fields other than the three above stay as
    // SetEquipmentState left them.
    state = equipment_;
  }
  std::string text = "notify " + Hex32(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED) + " equipment " + EquipmentText(eq_state);
  if (params != RIL_PARAM_EQUIPMENTSTATE_EQSTATE) text += " params=" + Hex32(params);
  Broadcast(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED, Bytes(&state, sizeof state), std::move(text));
}

void Radio::NotifyPresence(DWORD presence) {
  // The answer changes before the notification is queued, so a client that asks for the presence
  // from its callback already gets the new value.
  SetPresent(presence);
  Broadcast(RIL_NOTIFY_RADIOPRESENCECHANGED, U32Bytes(presence),
            "notify " + Hex32(RIL_NOTIFY_RADIOPRESENCECHANGED) + " presence " + std::to_string(presence));
}

// Queues a copy for each matching registration under mu_ and collects those registrations in
// woken; tracing and waking follow after the lock is released. The shared pointers keep a
// registration alive if it is deinitialized in between.
void Radio::Broadcast(DWORD code, std::vector<uint8_t> payload, std::string text) {
  std::vector<std::shared_ptr<RadioRegistration>> woken;
  size_t full = 0;
  {
    std::lock_guard<std::mutex> lk(mu_);
    const uint64_t due = device_.kernel().NowMs() + notify_latency_ms_;
    // Noted even when no registration takes the notification, and also for a raw Notify with this
    // code. A payload shorter than four bytes leaves the earlier value.
    if (code == RIL_NOTIFY_REGSTATUSCHANGED && payload.size() >= sizeof(DWORD))
      std::memcpy(&registration_.emplace(), payload.data(), sizeof(DWORD));
    for (auto& [handle, reg] : open_) {
      // Reduces the code to its class bits and requires an overlap with the classes given to
      // Initialize. Without the mask, the other bits of the code could match by chance.
      if (reg->closed || !reg->on_notify || (code & RIL_NCLASS_MASK & reg->classes) == 0) continue;
      std::lock_guard<std::mutex> rlk(reg->mu);
      // A full queue loses this new notification and keeps the waiting ones; other registrations
      // still get theirs.
      if (reg->queue.size() >= kMaxQueued) {
        ++full;
        continue;
      }
      RadioDelivery d;
      d.code = code;
      // Copied, not moved, because further registrations and the trace below need the payload too.
      d.data = payload;
      // The sequence number is shared by the radio's registrations and changes under mu_. It keeps
      // keys distinct, which matters because emplace drops an item whose key is already present.
      reg->queue.emplace(std::make_pair(due, ++delivery_seq_), std::move(d));
      woken.push_back(reg);
    }
  }
  if (woken.empty()) text += ", delivered to none";
  if (full) text += ", " + std::to_string(full) + " full queue(s) skipped";
  device_.trace().Add("radio", "notify", std::move(text),
                      {{"code", Hex32(code)},
                       {"size", std::to_string(payload.size()), true},
                       {"data", FormatBytes(payload.data(), payload.size(), kTraceDataLimit)},
                       {"delivered", std::to_string(woken.size()), true}});
  for (auto& reg : woken) Wake(*reg);
}

// ---------------------------------------------------------------- what was asked

size_t Radio::RequestCount(RadioRequest kind) const {
  std::lock_guard<std::mutex> lk(mu_);
  return kinds_[static_cast<size_t>(kind)].count;
}

std::vector<RadioRequestRecord> Radio::Requests(RadioRequest kind) const {
  std::lock_guard<std::mutex> lk(mu_);
  std::vector<RadioRequestRecord> out;
  for (const auto& r : requests_)
    if (r.kind == kind) out.push_back(r);
  return out;
}

bool Radio::IsSecretResult(HRESULT id) const {
  // A negative id must not reach the comparison, because -1 is the idle value of secret_result and
  // would match.
  if (id < 0) return false;
  std::lock_guard<std::mutex> lk(mu_);
  // Registrations count their ids separately, so two of them can both have an id 5 in use. The id
  // is therefore matched together with the thread: the caller must be that registration's own
  // callback thread.
  for (const auto& [handle, reg] : open_)
    if (reg->secret_result == id && reg->thread && reg->thread->thread() == Kernel::Self()) return true;
  return false;
}

std::vector<RadioRegistrationInfo> Radio::Registrations() const {
  std::lock_guard<std::mutex> lk(mu_);
  std::vector<RadioRegistrationInfo> out;
  for (const auto& [handle, reg] : open_) {
    if (reg->closed) continue;
    // Taken inside mu_, the same order as in Request and Broadcast. The opposite order elsewhere
    // could deadlock with them.
    std::lock_guard<std::mutex> rlk(reg->mu);
    out.push_back({reg->number, reg->classes, reg->queue.size(), reg->thread_id,
                   reinterpret_cast<const void*>(reg->on_result), reinterpret_cast<const void*>(reg->on_notify)});
  }
  return out;
}

RadioAnswers Radio::Answers() const {
  std::lock_guard<std::mutex> lk(mu_);
  RadioAnswers a;
  for (size_t i = 0; i < kRadioRequestKinds; ++i) {
    const KindState& k = kinds_[i];
    // Fills RadioKindAnswer by position, so its members must stay in this order. The nullopt
    // stands until the next line finds data set by the driver.
    a.kinds[i] = {k.latency_ms, k.result, std::nullopt, k.refusals.size(), k.count};
    if (k.reply_data) a.kinds[i].reply_data_bytes = k.reply_data->size();
  }
  a.notify_latency_ms = notify_latency_ms_;
  a.presence = presence_;
  a.equipment = equipment_;
  // The anchor plus the time passed since, in FILETIME units of 100 ns: 2500 ms add 25,000,000.
  if (network_utc_) a.network_utc = *network_utc_ + (device_.kernel().NowMs() - network_set_tick_ms_) * kFileTimePerMs;
  a.time_form = time_form_;
  a.roaming[0] = roaming_[0];
  a.roaming[1] = roaming_[1];
  for (const auto& [code, bytes] : devspecific_replies_) a.devspecific_codes.push_back(code);
  a.registration = registration_;
  return a;
}

void Radio::Record(RadioRequest kind, int registration, HRESULT returned, const uint8_t* input, size_t input_size,
                   DWORD options) {
  // The kinds share this limit, so a long run of sends can push out an older roaming request.
  // Requests may then return fewer entries than RequestCount reports.
  if (requests_.size() >= kMaxRequestsKept) requests_.pop_front();
  RadioRequestRecord r;
  r.kind = kind;
  r.tick_ms = device_.kernel().NowMs();
  r.registration = registration;
  r.returned = returned;
  if (input) r.input.assign(input, input + input_size);
  r.options = options;
  requests_.push_back(std::move(r));
}

// ---------------------------------------------------------------- the platform calls

std::shared_ptr<RadioRegistration> Radio::Find(HRIL handle) const {
  // The caller holds mu_. The check of closed hides a registration that Deliver has closed but
  // that is still in the map.
  auto it = open_.find(reinterpret_cast<uintptr_t>(handle));
  return it == open_.end() || it->second->closed ? nullptr : it->second;
}

HRESULT Radio::Initialize(DWORD index, RILRESULTCALLBACK on_result, RILNOTIFYCALLBACK on_notify, DWORD classes,
                          DWORD_PTR param, HRIL* out) {
  auto reg = std::make_shared<RadioRegistration>();
  {
    std::lock_guard<std::mutex> lk(mu_);
    KindState& k = State(RadioRequest::Initialize);
    ++k.count;
    // Registrations whose callbacks were lost hold no slot: nobody is left to close them.
    std::erase_if(open_, [](const auto& entry) { return entry.second->closed.load(); });
    // The first failing check decides. A queued refusal is used up only if there is a place for
    // the handle and the radio is not shut down, but before the port index is looked at.
    HRESULT refused = S_OK;
    std::string why;
    if (!out) {
      refused = E_INVALIDARG;
      why = "no place for the handle";
    } else if (shut_down_) {
      refused = E_FAIL;
      why = "the radio is shut down";
    } else if (!k.refusals.empty()) {
      refused = k.refusals.front();
      k.refusals.pop_front();
      why = "as the driver asked";
    } else if (index != 1) {
      refused = E_INVALIDARG;
      why = "no radio port " + std::to_string(index);
    } else if (open_.size() >= kMaxRegistrations) {
      refused = E_OUTOFMEMORY;
      why = "too many registrations";
    }
    // Cleared before a refusal returns, so that a client that ignores the result is left with a
    // null handle and not a stale value.
    if (out) *out = nullptr;
    if (FAILED(refused)) {
      Record(RadioRequest::Initialize, 0, refused, nullptr, 0);
      device_.trace().Add("radio", "init.refused", "initialize refused " + Hex32(refused) + " (" + why + ")",
                          {{"hr", Hex32(refused)}});
      return refused;
    }
    // Refused calls use up no number. The first success gets number 1 and handle 0x52490001, the
    // second 0x52490002.
    reg->number = ++registrations_made_;
    reg->handle = kHandleBase + static_cast<uintptr_t>(reg->number);
    reg->classes = classes;
    reg->on_result = on_result;
    reg->on_notify = on_notify;
    reg->param = param;
    // Copied, so a later SetFirstCommandId does not disturb the counting of this registration.
    reg->next_id = first_command_id_;
  }
  // The event and the thread are made with mu_ released. The registration is not in open_ yet, so
  // requests and notifications cannot reach it while wake and thread are unset. The event must
  // come before Spawn, because the new thread waits on it.
  Kernel& kernel = device_.kernel();
  bool existed = false;
  reg->wake = kernel.CreateEvent(false, false, std::u16string(), &existed);
  HANDLE thread = kernel.Spawn(
      "radio callbacks " + std::to_string(reg->number), [&dev = device_, reg] { return RunCallbacks(dev, reg); }, false,
      &reg->thread_id);
  reg->thread = kernel.handles().GetAs<ThreadObject>(thread);
  kernel.handles().Close(thread);
  {
    std::lock_guard<std::mutex> lk(mu_);
    open_.emplace(reg->handle, reg);
    Record(RadioRequest::Initialize, reg->number, S_OK, nullptr, 0);
  }
  device_.trace().Add("radio", "init",
                      "initialize registration=" + std::to_string(reg->number) + " classes=" + Hex32(classes),
                      {{"registration", std::to_string(reg->number), true}, {"classes", Hex32(classes)}});
  *out = reinterpret_cast<HRIL>(reg->handle);
  return S_OK;
}

HRESULT Radio::Deinitialize(HRIL handle) {
  std::shared_ptr<RadioRegistration> reg;
  {
    std::lock_guard<std::mutex> lk(mu_);
    const auto value = reinterpret_cast<uintptr_t>(handle);
    auto it = open_.find(value);
    if (it == open_.end()) return closed_at_shutdown_.count(value) ? S_OK : E_HANDLE;
    reg = it->second;
    // Erased under mu_, so of two concurrent calls with one handle just one goes on and the other
    // gets E_HANDLE. New requests and notifications no longer find the registration.
    open_.erase(it);
  }
  size_t dropped = 0;
  {
    std::lock_guard<std::mutex> lk(reg->mu);
    // closed and the queue change in one hold of the lock, so the thread sees either the old state
    // or a closed registration with nothing left to deliver.
    reg->closed = true;
    dropped = reg->queue.size();
    reg->queue.clear();
  }
  std::string text = "deinitialize registration=" + std::to_string(reg->number);
  if (dropped) text += ", " + std::to_string(dropped) + " undelivered dropped";
  device_.trace().Add(
      "radio", "deinit", std::move(text),
      {{"registration", std::to_string(reg->number), true}, {"dropped", std::to_string(dropped), true}});
  // A thread waiting on an empty queue has no timeout; without this wake it would not notice the
  // close and the wait below would not end.
  Wake(*reg);
  // Synchronous: a callback in progress on the callback thread finishes before we return,
  // unless that callback is the caller (then the thread ends when it returns).
  if (Kernel::Self() != reg->thread->thread()) {
    // No lock is held here, because the callback being waited for may itself call Request or
    // GetPresence, which need mu_.
    Waitable* end = reg->thread.get();
    device_.kernel().Wait(&end, 1, INFINITE);
  }
  return S_OK;
}

// Answers directly from presence_: nothing is queued and no command id is used up, so latency and
// result code play no part.
HRESULT Radio::GetPresence(HRIL handle, DWORD* presence) {
  std::lock_guard<std::mutex> lk(mu_);
  KindState& k = State(RadioRequest::Presence);
  ++k.count;
  auto reg = Find(handle);
  HRESULT hr = S_OK;
  std::string why;
  if (!reg) {
    hr = E_HANDLE;
    why = "not an open registration";
  } else if (!presence) {
    hr = E_INVALIDARG;
    why = "no place for the answer";
  } else if (!k.refusals.empty()) {
    hr = k.refusals.front();
    k.refusals.pop_front();
    why = "as the driver asked";
  }
  const int number = reg ? reg->number : 0;
  Record(RadioRequest::Presence, number, hr, nullptr, 0);
  if (FAILED(hr)) {
    device_.trace().Add("radio", "request.refused", "request presence refused " + Hex32(hr) + " (" + why + ")",
                        {{"kind", "presence"}, {"registration", std::to_string(number), true}, {"hr", Hex32(hr)}});
    return hr;
  }
  *presence = presence_;
  device_.trace().Add("radio", "request", "request presence answer=" + std::to_string(presence_),
                      {{"kind", "presence"},
                       {"registration", std::to_string(number), true},
                       {"answer", std::to_string(presence_), true}});
  return S_OK;
}

std::vector<uint8_t> Radio::ReplyData(RadioRequest kind, const uint8_t* input, size_t input_size,
                                      uint64_t due_ms) const {
  const KindState& k = kinds_[static_cast<size_t>(kind)];
  // Data set by the driver wins over the kind's own, even if it is empty. The caller holds mu_.
  if (k.reply_data) return *k.reply_data;
  switch (kind) {
    case RadioRequest::Equipment:
      return Bytes(&equipment_, sizeof equipment_);
    // A request at tick 1000 with 200 ms latency is due at 1200, so the reply holds the time of
    // tick 1200 although its bytes are made at tick 1000.
    case RadioRequest::Time: {
      // The network's clock as it reads when the answer comes.
      uint64_t utc = network_utc_ ? *network_utc_ + (due_ms - network_set_tick_ms_) * kFileTimePerMs
                                  : device_.UtcNow() + (due_ms - device_.kernel().NowMs()) * kFileTimePerMs;
      SYSTEMTIME st{};
      TicksToSystemTime(utc, &st);
      return Bytes(&st, time_form_);
    }
    case RadioRequest::Roaming:
      return Bytes(roaming_, sizeof roaming_);
    case RadioRequest::DevSpecific: {
      if (input_size < sizeof(DWORD)) return {};
      DWORD code = 0;
      // memcpy because the client's buffer need not be aligned for a DWORD. Inputs under four
      // bytes hold no whole code and have already been answered with no data.
      std::memcpy(&code, input, sizeof code);
      auto it = devspecific_replies_.find(code);
      return it == devspecific_replies_.end() ? std::vector<uint8_t>() : it->second;
    }
    // Send ends here, so its reply is empty unless SetReplyData has set something.
    default:
      return {};
  }
}

// Checks, records and queues in one hold of mu_, so that ids, records and trace lines of
// concurrent callers keep the same order. The return value is the command id or a negative
// refusal; the answer itself comes later through the callback.
HRESULT Radio::Request(HRIL handle, RadioRequest kind, const uint8_t* input, size_t input_size, DWORD options) {
  std::shared_ptr<RadioRegistration> reg;
  HRESULT id = 0;
  {
    std::lock_guard<std::mutex> lk(mu_);
    KindState& k = State(kind);
    ++k.count;
    reg = Find(handle);
    const std::string name = KindName(kind);
    HRESULT hr = S_OK;
    std::string why;
    if (!reg) {
      hr = E_HANDLE;
      why = "not an open registration";
    } else if ((!input && input_size) || (kind == RadioRequest::Send && !input) ||
               (kind == RadioRequest::DevSpecific && (!input || input_size == 0)) || input_size > kMaxPayload) {
      hr = E_INVALIDARG;
      why = "bad parameters";
    } else if (!k.refusals.empty()) {
      hr = k.refusals.front();
      k.refusals.pop_front();
      why = "as the driver asked";
    } else {
      // The room found here lasts until the item is queued below, although this lock is released
      // in between: adding to a queue takes mu_, which is held throughout, and the callback thread
      // only removes items.
      std::lock_guard<std::mutex> rlk(reg->mu);
      if (reg->queue.size() >= kMaxQueued) {
        hr = E_OUTOFMEMORY;
        why = "too many answers pending";
      }
    }
    const int number = reg ? reg->number : 0;
    // Drivers check what was sent by recipient and text, not by 2756 bytes of hex.
    std::string summary;
    TraceFields message_fields;
    // Done before the refusal is handled, so the trace also shows what a refused send contained. A
    // send with null input gets this far on its way to being refused, hence the test.
    if (kind == RadioRequest::Send && input) {
      const SmsDecoded message = DecodeSmsMessage(input, input_size);
      summary = SmsSummary(message);
      if (!summary.empty()) summary.insert(0, " ");
      message_fields.push_back({"type", Hex32(message.type)});
      if (message.has_recipient) message_fields.push_back({"to", ToUtf8(message.to)});
      if (message.has_text) message_fields.push_back({"text", ToUtf8(message.text)});
    }
    if (FAILED(hr)) {
      Record(kind, number, hr, input, input_size, options);
      TraceFields fields = {{"kind", name}, {"registration", std::to_string(number), true}, {"hr", Hex32(hr)}};
      fields.insert(fields.end(), message_fields.begin(), message_fields.end());
      device_.trace().Add("radio", "request.refused",
                          "request " + name + summary + " refused " + Hex32(hr) + " (" + why + ")", std::move(fields));
      return hr;
    }

    // Only accepted requests advance the counter: ids 1 and 2, then a refusal, then 3.
    id = reg->next_id;
    // Ids stay zero or positive; two thousand million requests later they start again at 0.
    reg->next_id = id == INT32_MAX ? 0 : id + 1;
    Record(kind, number, id, input, input_size, options);
    std::string text = "request " + name + summary + " id=" + std::to_string(id);
    TraceFields fields = {
        {"kind", name}, {"registration", std::to_string(number), true}, {"id", std::to_string(id), true}};
    fields.insert(fields.end(), message_fields.begin(), message_fields.end());
    DWORD words[2] = {0, 0};
    if (kind == RadioRequest::DevSpecific) {
      // Copies at most eight bytes and leaves missing ones zero. An input of 6 bytes gives a full
      // code and half an argument, and the argument is then not traced.
      std::memcpy(words, input, std::min(input_size, sizeof words));
      text += " code=" + std::to_string(words[0]);
      fields.push_back({"code", std::to_string(words[0]), true});
      if (input_size >= sizeof words) {
        text += " arg=" + std::to_string(words[1]);
        fields.push_back({"arg", std::to_string(words[1]), true});
      }
    }
    if (options) {
      text += " options=" + Hex32(options);
      fields.push_back({"options", Hex32(options)});
    }
    if (!k.result) {
      text += ", no answer";
      fields.push_back({"answer", "none"});
    }
    device_.trace().Add("radio", "request", std::move(text), std::move(fields));
    // The client still holds a valid id, but nothing is queued, so no callback follows for it.
    if (!k.result) return id;

    // The whole reply is made now, so setters called before it falls due do not change its code,
    // its data or its tick.
    const uint64_t due = device_.kernel().NowMs() + k.latency_ms;
    RadioDelivery d;
    d.result = true;
    d.code = *k.result;
    d.id = id;
    // With another code the reply has no data, even if SetReplyData has set some for the kind.
    if (d.code == RIL_RESULT_OK) d.data = ReplyData(kind, input, input_size, due);
    // Whatever data the driver set for the kind: the request decides what the reply carries.
    d.secret = kind == RadioRequest::DevSpecific && IsSecretReply(words[0]) && !d.data.empty();
    // Text and fields below both take the data from this string alone; the callback still receives
    // the real bytes from d.data.
    const std::string shown = d.secret ? Redacted(d.data.data(), d.data.size())
                                       : FormatBytes(d.data.data(), d.data.size(), kTraceDataLimit);
    d.text = "reply id=" + std::to_string(id) + " result=" + std::to_string(d.code);
    if (!d.data.empty()) d.text += " size=" + std::to_string(d.data.size());
    if (d.secret) d.text += " data=" + shown;
    d.fields = {{"kind", name},
                {"registration", std::to_string(number), true},
                {"id", std::to_string(id), true},
                {"result", std::to_string(d.code), true},
                {"size", std::to_string(d.data.size()), true},
                {"data", shown}};
    std::lock_guard<std::mutex> rlk(reg->mu);
    reg->queue.emplace(std::make_pair(due, ++delivery_seq_), std::move(d));
  }
  // Needed even for an answer due later: a thread waiting without a timeout, or for a later item,
  // must work out a new one.
  Wake(*reg);
  return id;
}

void Radio::Shutdown() {
  std::vector<std::shared_ptr<RadioRegistration>> closing;
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (shut_down_) return;
    shut_down_ = true;
    for (auto& [handle, reg] : open_) {
      closed_at_shutdown_.insert(handle);
      // Keeps the registration alive after open_ is cleared, so that closing and waking can happen
      // with mu_ released.
      closing.push_back(reg);
    }
    open_.clear();
  }
  for (auto& reg : closing) {
    {
      std::lock_guard<std::mutex> lk(reg->mu);
      reg->closed = true;
      reg->queue.clear();
    }
    Wake(*reg);
  }
  // A radio without registrations in open_ shuts down without a trace line.
  if (!closing.empty())
    device_.trace().Add("radio", "shutdown",
                        "radio shut down, " + std::to_string(closing.size()) + " registration(s) closed",
                        {{"closed", std::to_string(closing.size()), true}});
}

}  // namespace sim
