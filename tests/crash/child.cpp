#include "child.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <random>
#include <sstream>

#include "clients.h"
#include "session.h"
#include "sms_commands.h"

namespace crash {

namespace {

void Say(const std::string& line) {
  const std::string text = line + "\n";
  if (::write(1, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(4);
}

// Runs fn on a new sim thread, as a client program's call is made; true once it returned.
bool OnThread(sim::Device& dev, const std::function<void()>& fn) {
  auto done = std::make_shared<bool>(false);
  HANDLE h = dev.Spawn("SMS program", [fn, done] {
    fn();
    *done = true;
    return DWORD{0};
  });
  CloseHandle(h);
  dev.Settle();
  return *done;
}

}  // namespace

// The report's mark, kept in the registry and in a log file, each flushed.
bool KeepMark(DWORD mark) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, TEXT("Software\\Crash"), 0, nullptr, 0, 0, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  bool ok = RegSetValueExW(key, TEXT("Mark"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mark), sizeof mark) ==
                ERROR_SUCCESS &&
            RegFlushKey(key) == ERROR_SUCCESS;
  RegCloseKey(key);
  HANDLE file = CreateFileW(TEXT("\\crash.log"), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const std::string line = std::to_string(mark) + "\n";
  DWORD written = 0;
  ok = ok && SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
       WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
       written == line.size() && FlushFileBuffers(file);
  CloseHandle(file);
  return ok;
}

int RunChild(const ChildOptions& o) {
  InstallCutVfs(o.cut_at, o.last, o.seed);  // counts the writes even when it never cuts
  HoldAt(o.hold_at);
  scenario::SessionOptions so;
  so.service_module = TALVORIN_SERVICE_MODULE;
  so.state_dir = o.state_dir;
  so.quiet = true;
  so.echo = false;
  std::ostringstream out;
  auto owned = std::make_unique<scenario::Session>(out, so);
  scenario::Session& session = *owned;
  session.Boot(true);
  sim::Device& dev = session.dev();
  dev.Advance(10000);  // the service's start-up delay; the store is open after it

  HANDLE client = INVALID_HANDLE_VALUE;
  OnThread(dev, [&] {
    client = CreateFileW(TEXT("AP10:"), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  });
  if (client == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "talvorin-crash: the service did not open\n");
    return 2;
  }
  Say("ready");

  std::mt19937_64 random(o.seed);
  const DWORD kCauses[] = {0x8001, 0x8002, 0x8005, 0x8007, 33};
  for (uint32_t n = 1; n <= o.ops; ++n) {
    const DWORD id = 1 + static_cast<DWORD>(random() % kIds);
    const bool sent = random() % 3 == 0;
    const DWORD error_class = sent ? kClassNone : (random() % 4 == 0 ? kClassPermanent : kClassTemporary);
    const DWORD cause = sent ? kCauseSent : kCauses[random() % std::size(kCauses)];
    std::ostringstream begin;
    begin << "begin " << n << (sent ? " sent " : " fail ") << id;
    if (!sent) begin << " " << error_class << " " << cause;
    const std::u16string digit(1, static_cast<char16_t>(u'0' + id));
    const sim::SmsMessageSpec message(0x20002, u"555010" + digit, u"report " + digit);
    std::vector<uint8_t> record = scenario::SmsRetryRecordBytes(id, error_class, cause, message);
    Say(begin.str());
    BOOL ok = FALSE;
    if (!OnThread(dev, [&] {
          DWORD returned = 0;
          ok = DeviceIoControl(client, scenario::kIoctlSmsStore, record.data(), static_cast<DWORD>(record.size()),
                               nullptr, 0, &returned, nullptr);
        })) {
      std::fprintf(stderr, "talvorin-crash: report %u did not return\n", n);
      return 2;
    }
    bool kept = false;
    OnThread(dev, [&] { kept = KeepMark(o.run * kMarksPerRun + n); });
    if (!kept) {
      std::fprintf(stderr, "talvorin-crash: report %u's mark was not kept\n", n);
      return 2;
    }
    Say("ack " + std::to_string(n) + (ok ? " 1" : " 0"));
  }
  OnThread(dev, [&] { CloseHandle(client); });
  owned.reset();  // the shutdown saves the registry: a cut or a kill may land there too
  Say("done writes=" + std::to_string(WritesSoFar()));
  return 0;
}

}  // namespace crash
