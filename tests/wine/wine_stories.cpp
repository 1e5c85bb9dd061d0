// The real Talvorin.dll under Wine, driven by the host as CE's services host drives it,
// on the stand-ins for coredll, ril and aygshell. One story per run, named on the command
// line; the process exits 0 when every check of it held. Every wait has a deadline.
#include <windows.h>
#include <tlhelp32.h>

#include <stdio.h>
#include <string.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "redirect.h"
#include "services_host.h"
#include "standins.h"

namespace {

constexpr DWORD kStartMs = 20000;
constexpr DWORD kStepMs = 20000;
constexpr DWORD kSmsStore = 0x80122194;
constexpr DWORD kGetStatus1 = 0x80126004;
constexpr DWORD kGetStatus2 = 0x80126008;
constexpr DWORD kGetStatus3 = 0x8012600C;
constexpr DWORD kSmsResend = 0x80122198;
constexpr DWORD kSetNotifyWindow = 0x8012A000;
// A report is three DWORDs (message id, error class, cause) and then the radio message, so 12 +
// 2756 = 2768. Report() and the blob comparison in ReportFailure() rely on that 12-byte head.
constexpr DWORD kRecordSize = 2768;
constexpr DWORD kMessageSize = 2756;
const wchar_t kVolume[] = L"\\Windows\\VYX_SMS_RETRY_EDB_VOL";
const wchar_t kDatabase[] = L"VYX_SMS_RETRY_EDB_FILE";

// Failed checks so far. A failed CHECK counts and goes on, a failed REQUIRE counts and leaves the
// story, and main() turns a count above zero into exit code 1.
int g_failures = 0;
std::wstring g_log;

// For printing, not for comparing: each UTF-16 unit from 0x80 up becomes one '?', so different
// texts can come out alike. The checks compare the wide strings themselves.
std::string Narrow(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w) s += c < 0x80 ? static_cast<char>(c) : '?';
  return s;
}

// The message's arguments are evaluated after the condition has failed, so a count printed there
// is read anew and can be later than the one tested. The do/while makes the macro one statement,
// so it can stand under an if without braces.
#define CHECK(cond, ...)                                        \
  do {                                                          \
    if (!(cond)) {                                              \
      ++g_failures;                                             \
      printf("FAIL %s:%d: %s: ", __FILE__, __LINE__, #cond);    \
      printf(__VA_ARGS__);                                      \
      printf("\n");                                             \
    }                                                           \
  } while (0)
// Once: the condition may act (start the service, wait for something).
#define REQUIRE(cond, ...)                                      \
  do {                                                          \
    const bool held_ = (cond);                                  \
    CHECK(held_, "%s: " #cond, "required");                     \
    if (!held_) {                                               \
      printf(__VA_ARGS__);                                      \
      printf("\n");                                             \
      return;                                                   \
    }                                                           \
  } while (0)

// ---- the sending program's side: a failed text message, as it reports it

struct Sms {
  DWORD id;
  std::wstring to;
  std::string text;  // code page 1252
};

// Builds the message by byte offsets into a zeroed buffer, so bytes not set here compare as zero
// later. There is room for 286 UTF-16 units between 560 and 1132, and for 1364 text bytes from
// 1392 to the end; the caller must keep within both, as nothing here cuts a longer one.
std::vector<BYTE> RadioMessage(const Sms& sms) {
  std::vector<BYTE> m(kMessageSize, 0);
  auto put32 = [&](size_t at, DWORD v) {
    // Low byte first, whatever the alignment: 0x20001 is stored as 01 00 02 00.
    for (int i = 0; i < 4; ++i) m[at + i] = static_cast<BYTE>(v >> (8 * i));
  };
  put32(536, 0x20001);  // type; recipient UTF-16 at 560, length at 1132, 8-bit text at 1392
  for (size_t i = 0; i < sms.to.size(); ++i) {
    m[560 + 2 * i] = static_cast<BYTE>(sms.to[i]);
    m[561 + 2 * i] = static_cast<BYTE>(sms.to[i] >> 8);
  }
  // The length counts bytes without a terminator: 18 for the text of kSms. The recipient has no
  // length field here; the zeros left after it end it.
  put32(1132, static_cast<DWORD>(sms.text.size()));
  memcpy(&m[1392], sms.text.data(), sms.text.size());
  return m;
}

// The stories use two kinds: class 2 with cause 3 is a temporary failure, which stores a record
// and raises the question; class 0 with cause 0x8000 is the success report, after which the record
// must go.
std::vector<BYTE> Report(const Sms& sms, DWORD error_class, DWORD cause) {
  std::vector<BYTE> r(kRecordSize, 0);
  memcpy(&r[0], &sms.id, 4);
  memcpy(&r[4], &error_class, 4);
  memcpy(&r[8], &cause, 4);
  std::vector<BYTE> m = RadioMessage(sms);
  memcpy(&r[12], m.data(), kMessageSize);
  return r;
}

// The text holds &, < and > so that the two ways of asking can be told apart: the bubble's HTML
// body must show them escaped, the dialog's line as they are.
const Sms kSms{7, L"5551234", "Late & <back> soon"};

// ---- what the handset shows and keeps

std::vector<STANDIN_BUBBLE> Bubbles() {
  static STANDIN_BUBBLE buf[8];
  const int n = Standin_TrayBubbles(buf, 8);
  return std::vector<STANDIN_BUBBLE>(buf, buf + (n < 8 ? n : 8));
}

int StoredCount() {
  static STANDIN_RECORD recs[4];
  return Standin_DbRecords(kVolume, kDatabase, recs, 4);
}

// The pointer leads into this function's static array and holds until the next StoredFirst().
// StoredCount() fills an array of its own, so ReportFailure() can call it while it still uses the
// record.
const STANDIN_RECORD* StoredFirst() {
  static STANDIN_RECORD recs[4];
  return Standin_DbRecords(kVolume, kDatabase, recs, 4) >= 1 ? &recs[0] : nullptr;
}

// A property the record lacks gives 0xFFFFFFFF. None of the values the stories expect (7, 2 and 3)
// equals that, so a missing property fails its check.
DWORD PropOf(const STANDIN_RECORD& r, DWORD propid) {
  for (DWORD i = 0; i < r.cProps; ++i)
    if (r.rgPropId[i] == propid) return r.rgdwValue[i];
  return 0xFFFFFFFF;
}

// A thread snapshot covers the whole system, whatever process id is passed, hence the filter by
// owner. Thread32First fails unless dwSize is set beforehand.
std::set<DWORD> ProcessThreads() {
  std::set<DWORD> ids;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return ids;
  THREADENTRY32 te;
  te.dwSize = sizeof te;
  for (BOOL more = Thread32First(snap, &te); more; more = Thread32Next(snap, &te))
    if (te.th32OwnerProcessID == GetCurrentProcessId()) ids.insert(te.th32ThreadID);
  CloseHandle(snap);
  return ids;
}

// The zeroed buffer makes a missing control read as an empty text. A text longer than 511
// characters is cut.
std::wstring DlgText(HWND dlg, int id) {
  wchar_t buf[512] = {0};
  GetDlgItemTextW(dlg, id, buf, 512);
  return buf;
}

// ---- the stories

// The record reported, kept, and asked about: the first half of every question story.
// The service started, logging where every story logs, and at its message loop.
bool Started(host::ServicesHost& h, std::string* why) {
  h.log_path = g_log;
  if (!h.Start(why)) return false;
  // Start() returning true is not enough: the message loop is reached later, on the service's
  // side, so it gets a wait with a deadline of its own.
  if (h.WaitStarted(kStartMs)) return true;
  *why = "the service did not reach its message loop";
  return false;
}

// Sends the failure report and compares the stored record with it field by field. False means the
// report was refused or there is no record to look at; a field that differs is counted as a
// failure, but the story goes on with the question.
bool ReportFailure(host::ServicesHost& h, DWORD_PTR client) {
  std::vector<BYTE> report = Report(kSms, 2, 3);
  // Cleared first, so that an error printed for a refused report does not come from an earlier
  // call.
  SetLastError(0);
  const BOOL stored = h.IoControl(client, kSmsStore, report.data(), kRecordSize, nullptr, 0, nullptr);
  CHECK(stored, "the failure report was refused (error %lu)", GetLastError());
  // Read without waiting: the record must be in the database by the time the control call returns.
  const STANDIN_RECORD* rec = StoredFirst();
  CHECK(StoredCount() == 1, "records stored: %d", StoredCount());
  if (!rec) return false;
  CHECK(PropOf(*rec, 0x00660013) == kSms.id, "stored id %lu", PropOf(*rec, 0x00660013));
  CHECK(PropOf(*rec, 0x00670013) == 2, "stored class %lu", PropOf(*rec, 0x00670013));
  CHECK(PropOf(*rec, 0x00680013) == 3, "stored cause %lu", PropOf(*rec, 0x00680013));
  CHECK(memcmp(rec->rgbFirstBlob, report.data() + 12, kMessageSize) == 0, "the stored radio message differs");
  return stored != FALSE;
}

// The failure is asked about in a tray bubble. Yes must send the stored message again and keep its
// record until the success report; No must delete the record and send nothing.
void PocketPcQuestion(bool yes) {
  // Set before the service starts, so that the platform type is in place whenever the DLL asks for
  // it.
  host::SetPlatformType(L"PocketPC");
  host::ServicesHost h;
  std::string why;
  REQUIRE(Started(h, &why), "%s", why.c_str());
  const DWORD_PTR client = h.Open();
  REQUIRE(client != 0, "AP1_Open failed");
  REQUIRE(ReportFailure(h, client), "no record");

  // The control call returns once the record is stored; the question comes up on its own time, so
  // it is waited for.
  REQUIRE(host::WaitUntil(kStepMs, [] { return !Bubbles().empty(); }), "no bubble");
  const STANDIN_BUBBLE b = Bubbles()[0];
  const std::wstring html = b.szHTML;
  printf("bubble %lu \"%s\": %s [%s|%s]\n", b.dwID, Narrow(b.szTitle).c_str(), Narrow(html).c_str(),
         Narrow(b.rgszKey[0]).c_str(), Narrow(b.rgszKey[1]).c_str());
  CHECK(html.find(L"5551234") != std::wstring::npos, "no recipient in the body");
  CHECK(html.find(L"Late &amp; &lt;back&gt; soon") != std::wstring::npos, "no escaped excerpt in the body");
  CHECK(html.find(L"Message failed would you like to retry ?") != std::wstring::npos, "no question in the body");
  CHECK(html.find(L"Temporary") != std::wstring::npos, "no error class text in the body");
  CHECK(std::wstring(b.rgszKey[0]) == L"Yes" && std::wstring(b.rgszKey[1]) == L"No", "soft keys");
  CHECK(b.hwndSink == FindWindowW(L"BB_CNotification", nullptr), "the sink is not the notices' window");

  // The shell's press: WM_COMMAND to the sink, the key's command, the bubble's id.
  CHECK(Standin_TrayPress(b.dwID, yes ? 0 : 1), "the press was not posted");
  if (yes) {
    REQUIRE(host::WaitUntil(kStepMs, [] { return Standin_RilRequests(STANDIN_RIL_SEND) >= 1; }), "nothing sent");
    BYTE sent[kMessageSize];
    REQUIRE(Standin_RilSent(0, sent), "no sent message");
    const std::vector<BYTE> expected = RadioMessage(kSms);
    // The whole message is compared, not just recipient and text, so a byte changed on its way
    // through the database or the resend shows up.
    CHECK(memcmp(sent, expected.data(), kMessageSize) == 0, "the radio was asked to send another message");
    CHECK(StoredCount() == 1, "the record went before the success report: %d", StoredCount());
    // The sending program reports that it went.
    std::vector<BYTE> success = Report(kSms, 0, 0x8000);
    CHECK(h.IoControl(client, kSmsStore, success.data(), kRecordSize, nullptr, 0, nullptr),
          "the success report failed (error %lu)", GetLastError());
  }
  // The press was only posted, so after No the record goes some time later, and the count is
  // polled.
  CHECK(host::WaitUntil(kStepMs, [] { return StoredCount() == 0; }), "records left: %d", StoredCount());
  // Checked after the record has gone, which shows that the press was handled. Checked earlier, it
  // would hold simply because nothing had happened yet.
  if (!yes) CHECK(Standin_RilRequests(STANDIN_RIL_SEND) == 0, "No sent the message");
  CHECK(h.Close(client), "AP1_Close failed");
  CHECK(h.Stop(&why), "%s", why.c_str());
  for (const std::wstring& load : host::Guards().loads) printf("the DLL loaded %s\n", Narrow(load).c_str());
  CHECK(h.Unloaded(), "Talvorin.dll is still loaded");
}

// The same question as a dialog: five text lines and a Yes/No soft-key bar in place of the bubble.
// What follows the answer must be the same as on a Pocket PC.
void SmartphoneQuestion(bool yes) {
  host::SetPlatformType(L"Smartphone");
  host::ServicesHost h;
  std::string why;
  REQUIRE(Started(h, &why), "%s", why.c_str());
  const DWORD_PTR client = h.Open();
  REQUIRE(client != 0, "AP1_Open failed");
  REQUIRE(ReportFailure(h, client), "no record");

  DWORD dialogs = 0;
  REQUIRE(host::WaitUntil(kStepMs,
                          [&] {
                            HWND d = Standin_LastDialog(&dialogs, nullptr);
                            return d && IsWindow(d) && IsWindowVisible(d);
                          }),
          "no dialog");
  HWND dlg = Standin_LastDialog(&dialogs, nullptr);
  wchar_t caption[260] = {0};
  GetWindowTextW(dlg, caption, 260);
  printf("dialog \"%s\": \"%s\" / \"%s\" / \"%s\" / \"%s\" / \"%s\"\n", Narrow(caption).c_str(),
         Narrow(DlgText(dlg, 110)).c_str(), Narrow(DlgText(dlg, 111)).c_str(), Narrow(DlgText(dlg, 112)).c_str(),
         Narrow(DlgText(dlg, 113)).c_str(), Narrow(DlgText(dlg, 115)).c_str());
  CHECK(Bubbles().empty(), "a bubble on a Smartphone");
  CHECK(std::wstring(caption) == L"Text Messages Retry", "caption");
  CHECK(DlgText(dlg, 110) == L"5551234", "recipient line");
  CHECK(DlgText(dlg, 111) == L"Late & <back> soon", "message line");
  CHECK(DlgText(dlg, 112).find(L"Temporary") != std::wstring::npos, "error class line");
  CHECK(DlgText(dlg, 115) == L"Message failed would you like to retry ?", "prompt line");
  HWND bar = nullptr;
  wchar_t labels[2][32];
  UINT commands[2] = {0, 0};
  int keys = 0;
  // The order of the conditions matters: the bar, labels, commands and key count are filled by the
  // first call, and && keeps them from being read when there is no bar.
  CHECK(Standin_MenuBar(dlg, &bar, labels, commands, &keys) && keys == 2 && commands[0] == 40001 &&
            commands[1] == 40002 && std::wstring(labels[0]) == L"Yes" && std::wstring(labels[1]) == L"No",
        "the soft-key bar is not Yes/No from the menu resource");

  // The action key as the shell's bar sends it.
  CHECK(PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(yes ? 40001 : 40002, 0), reinterpret_cast<LPARAM>(bar)),
        "cannot post the key");
  // The key was posted, and the thread that owns the dialog closes it in its own time. Both
  // answers must close it.
  CHECK(host::WaitUntil(kStepMs, [&] { return !IsWindow(dlg); }), "the dialog stayed");
  if (yes) {
    REQUIRE(host::WaitUntil(kStepMs, [] { return Standin_RilRequests(STANDIN_RIL_SEND) >= 1; }), "nothing sent");
    BYTE sent[kMessageSize];
    REQUIRE(Standin_RilSent(0, sent), "no sent message");
    CHECK(memcmp(sent, RadioMessage(kSms).data(), kMessageSize) == 0, "another message was sent");
    std::vector<BYTE> success = Report(kSms, 0, 0x8000);
    CHECK(h.IoControl(client, kSmsStore, success.data(), kRecordSize, nullptr, 0, nullptr), "the success report");
  }
  CHECK(host::WaitUntil(kStepMs, [] { return StoredCount() == 0; }), "records left: %d", StoredCount());
  if (!yes) CHECK(Standin_RilRequests(STANDIN_RIL_SEND) == 0, "No sent the message");
  CHECK(h.Close(client), "AP1_Close failed");
  CHECK(h.Stop(&why), "%s", why.c_str());
  CHECK(h.Unloaded(), "Talvorin.dll is still loaded");
}

// Seconds, milliseconds and the day of the week are left out. The fields are compared as they
// stand, so 10:00:59 and 10:01:00 are different minutes although one second apart.
bool SameMinute(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
         a.wMinute == b.wMinute;
}

// FILETIME counts units of 100 ns, so 10000 of them make a millisecond. Two results are meant to
// be subtracted; one second apart gives 1000.
ULONGLONG Ms(const SYSTEMTIME& st) {
  FILETIME ft;
  SystemTimeToFileTime(&st, &ft);
  return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) / 10000;
}

void NetworkTime() {
  host::SetPlatformType(L"PocketPC");
  SYSTEMTIME network = {};
  network.wYear = 2026;
  network.wMonth = 12;
  network.wDay = 22;
  network.wDayOfWeek = 2;
  network.wHour = 10;
  Standin_RilSetNetworkTime(&network);
  SYSTEMTIME before;
  // Clock and tick count are read together here and again at the end. Any difference in how far
  // they moved would come from somebody setting the clock.
  GetSystemTime(&before);
  const DWORD tick_before = GetTickCount();

  host::ServicesHost h;
  std::string why;
  REQUIRE(Started(h, &why), "%s", why.c_str());
  // Only now, with the redirection read back: the clock's setter is the host's.
  REQUIRE(h.EnableNetworkTime(&why), "%s", why.c_str());
  const DWORD_PTR client = h.Open();
  REQUIRE(client != 0, "AP1_Open failed");

  const DWORD home = 2;
  CHECK(Standin_RilNotify(0x00040001, &home, sizeof home), "no registration took the notice");
  CHECK(host::WaitUntil(kStepMs, [] { return host::Guards().clock_sets >= 2; }), "clock set %lu times",
        host::Guards().clock_sets);
  // Kept as it is now, since the control code below adds two further sets and changes the last
  // one.
  const host::GuardRecord g = host::Guards();
  CHECK(Standin_RilRequests(STANDIN_RIL_TIME) == 1, "network time asked %lu times", Standin_RilRequests(STANDIN_RIL_TIME));
  CHECK(SameMinute(g.first_set, network) && g.first_set.wSecond == 0 && g.first_set.wMilliseconds == 0,
        "first set %04u-%02u-%02u %02u:%02u:%02u", g.first_set.wYear, g.first_set.wMonth, g.first_set.wDay,
        g.first_set.wHour, g.first_set.wMinute, g.first_set.wSecond);
  // The second set makes up for the second it waited.
  const ULONGLONG gap = Ms(g.last_set) - Ms(g.first_set);
  // Expected is about 1000 ms: a first set at 10:00:00 and a second at 10:00:01. The lower bound
  // leaves room for rounding, the upper one for a slow machine. The subtraction is unsigned, so a
  // second set earlier than the first wraps to a huge value and fails too.
  CHECK(gap >= 900 && gap <= 5000, "the second set is %llu ms after the first", gap);

  // The client's own request for network time takes the same way to the clock stand-in.
  network.wHour = 11;
  Standin_RilSetNetworkTime(&network);
  CHECK(h.IoControl(client, host::ServicesHost::kSyncTime, nullptr, 0, nullptr, 0, nullptr),
        "the time control code failed (error %lu)", GetLastError());
  // No wait here: both sets must be done when the control call returns, 2 + 2 = 4. The first set
  // on record is still the registration's at 10 h; the last must show the new 11 h.
  CHECK(host::Guards().clock_sets == 4 && host::Guards().first_set.wHour == 10 && host::Guards().last_set.wHour == 11,
        "the control code's sync: %lu sets, last at %u h", host::Guards().clock_sets, host::Guards().last_set.wHour);

  // The phone status a client reads, after the radio's status notice.
  const DWORD status_value = 1;
  CHECK(Standin_RilNotify(0x800007D2, &status_value, sizeof status_value), "status notice not taken");
  // Starts at a value that is not expected as a status, so an output left unwritten cannot pass.
  // The notice's value 1 is read back by the client as 2, and the call is repeated because the
  // notice may still be on its way.
  DWORD status = 0xFFFFFFFF;
  CHECK(host::WaitUntil(kStepMs,
                        [&] {
                          return h.IoControl(client, kGetStatus1, nullptr, 0, &status, sizeof status, nullptr) &&
                                 status == 2;
                        }),
        "status %lu", status);
  DWORD other = 0xFFFFFFFF;
  CHECK(h.IoControl(client, kGetStatus2, nullptr, 0, &other, sizeof other, nullptr) && other == 0, "status 2: %lu",
        other);

  // The machine's clock went on by itself, untouched.
  SYSTEMTIME after;
  GetSystemTime(&after);
  // Time passed by the clock less time passed by the ticks, near 0 if nobody set the clock. The
  // tick difference is taken in DWORDs, so it stays right when the counter wraps; the cast to
  // signed lets a clock moved back show as a negative drift.
  const long long drift = static_cast<long long>(Ms(after) - Ms(before)) - static_cast<long long>(GetTickCount() - tick_before);
  CHECK(drift > -2000 && drift < 2000, "the machine's clock moved by %lld ms", drift);
  // The second half excuses a run that happens to start in the very minute used as network time.
  CHECK(!SameMinute(after, network) || SameMinute(before, network), "the machine's clock shows the network time");
  CHECK(h.Close(client), "AP1_Close failed");
  CHECK(h.Stop(&why), "%s", why.c_str());
}

// The control codes' buffers, as the simulated handset answers them.
void BufferChecks() {
  host::SetPlatformType(L"PocketPC");
  host::ServicesHost h;
  std::string why;
  REQUIRE(Started(h, &why), "%s", why.c_str());
  const DWORD_PTR client = h.Open();
  // Opened only to be closed: its value is then a handle that was once good, for the cases that
  // must be refused while the other client stays open.
  const DWORD_PTR closed = h.Open();
  REQUIRE(client != 0 && closed != 0, "AP1_Open failed");
  REQUIRE(h.Close(closed), "AP1_Close failed");
  // Put into both the last error and the actual count before each call, so that leaving them alone
  // can be told from writing 0.
  constexpr DWORD kUntouched = 0x0BADF00D;
  constexpr DWORD kKeep = 0xFFFFFFFF;  // the last error is not looked at
  BYTE out[16];
  std::vector<BYTE> record = Report(kSms, 2, 3);
  BYTE small_in[8] = {0};
  struct Case {
    const char* what;
    DWORD_PTR handle;
    DWORD code;
    void* in;
    DWORD in_size;
    void* out;
    DWORD out_size;
    BOOL result;
    DWORD error;  // kUntouched: left alone; kKeep: not checked
  } cases[] = {
      {"status, four bytes", client, kGetStatus1, nullptr, 0, out, 4, TRUE, kUntouched},
      {"status, unaligned", client, kGetStatus3, nullptr, 0, out + 1, 4, TRUE, kUntouched},
      {"status, three bytes", client, kGetStatus1, nullptr, 0, out, 3, FALSE, ERROR_INVALID_PARAMETER},
      {"status, no room", client, kGetStatus2, nullptr, 0, out, 0, FALSE, ERROR_INVALID_PARAMETER},
      {"status, NULL with a length", client, kGetStatus1, nullptr, 0, nullptr, 4, FALSE, ERROR_INVALID_PARAMETER},
      {"status, a closed handle", closed, kGetStatus1, nullptr, 0, out, 4, FALSE, kUntouched},
      {"status, no handle", 0, kGetStatus1, nullptr, 0, out, 4, FALSE, kUntouched},
      {"status, inside a context", client + 1, kGetStatus1, nullptr, 0, out, 4, FALSE, kUntouched},
      {"an unknown code", client, 0x80126010, nullptr, 0, out, 4, FALSE, kUntouched},
      {"store, a byte short", client, kSmsStore, record.data(), kRecordSize - 1, nullptr, 0, FALSE,
       ERROR_INVALID_PARAMETER},
      {"store, NULL", client, kSmsStore, nullptr, kRecordSize, nullptr, 0, FALSE, ERROR_INVALID_PARAMETER},
      {"store, a closed handle", closed, kSmsStore, record.data(), kRecordSize, nullptr, 0, FALSE, kUntouched},
      {"resend, three bytes", client, kSmsResend, small_in, 3, nullptr, 0, FALSE, ERROR_INVALID_PARAMETER},
      {"resend, NULL", client, kSmsResend, nullptr, 4, nullptr, 0, FALSE, ERROR_INVALID_PARAMETER},
      {"notify window, seven bytes", client, kSetNotifyWindow, small_in, 7, nullptr, 0, FALSE,
       ERROR_INVALID_PARAMETER},
      {"notify window, a zero window", client, kSetNotifyWindow, small_in, 8, nullptr, 0, FALSE,
       ERROR_INVALID_PARAMETER},
      {"notify window, a closed handle", closed, kSetNotifyWindow, small_in, 8, nullptr, 0, FALSE, kUntouched},
  };
  for (const Case& c : cases) {
    // Refilled for every case, so that bytes written by a call that succeeded do not count against
    // the next refused one.
    memset(out, 0xCC, sizeof out);
    DWORD actual = kUntouched;
    SetLastError(kUntouched);
    const BOOL result = h.IoControl(c.handle, c.code, c.in, c.in_size, c.out, c.out_size, &actual);
    // Taken straight after the call, since printing a failed check could change it.
    const DWORD error = GetLastError();
    CHECK(result == c.result, "%s: returned %d", c.what, result);
    if (c.error != kKeep) CHECK(error == c.error, "%s: last error %lu", c.what, error);
    // Holds for the successful calls as well: a status read fills the output but leaves the count
    // alone.
    CHECK(actual == kUntouched, "%s: the actual count was written", c.what);
    if (!c.result) {
      bool untouched = true;
      // All 16 bytes are looked at, not just the size passed, so a write beyond a short buffer is
      // noticed too.
      for (BYTE b : out) untouched = untouched && b == 0xCC;
      CHECK(untouched, "%s: a refused call wrote the output", c.what);
    }
  }
  CHECK(StoredCount() == 0, "a refused report stored a record");
  CHECK(h.Close(client), "AP1_Close failed");
  CHECK(!h.Close(client), "a second close of one handle held");
  CHECK(h.Stop(&why), "%s", why.c_str());
  CHECK(h.Unloaded(), "Talvorin.dll is still loaded");
}

// Stops the service while its question is still unanswered. Every thread the DLL made must end by
// itself, the radio registration must go, and the record must stay, since neither Yes nor No was
// given.
void StopWhileAsking() {
  host::SetPlatformType(L"PocketPC");
  // Taken before the host exists, so that every thread the service brings is missing from it and
  // stands out in the comparison at the end.
  const std::set<DWORD> before = ProcessThreads();
  host::ServicesHost h;
  std::string why;
  REQUIRE(Started(h, &why), "%s", why.c_str());
  const DWORD_PTR client = h.Open();
  REQUIRE(client != 0, "AP1_Open failed");
  REQUIRE(ReportFailure(h, client), "no record");
  REQUIRE(host::WaitUntil(kStepMs, [] { return !Bubbles().empty(); }), "no bubble");
  const host::GuardRecord made = host::Guards();
  printf("threads the DLL made: %u\n", static_cast<unsigned>(made.threads.size()));
  CHECK(made.threads.size() >= 3, "the init thread and two workers at least: %u",
        static_cast<unsigned>(made.threads.size()));

  CHECK(h.Stop(&why), "%s", why.c_str());
  CHECK(h.Unloaded(), "Talvorin.dll is still loaded");
  const host::GuardRecord g = host::Guards();
  CHECK(g.terminations == 0, "the stop terminated %lu threads", g.terminations);
  for (size_t i = 0; i < g.thread_handles.size(); ++i) {
    DWORD code = STILL_ACTIVE;
    // A wait of 0 ms: the threads must have ended by the time Stop() returns, not soon after. The
    // kept handles let the exit code be read although the thread is gone.
    const bool ended = WaitForSingleObject(g.thread_handles[i], 0) == WAIT_OBJECT_0 &&
                       GetExitCodeThread(g.thread_handles[i], &code) && code != STILL_ACTIVE;
    CHECK(ended, "thread %lu of the DLL still runs", g.threads[i]);
  }
  CHECK(g.terminations == 0, "the stop terminated %lu threads", g.terminations);
  DWORD callback_threads = 0;
  CHECK(Standin_RilRegistrations(&callback_threads) == 0 && callback_threads == 0,
        "the radio registration outlived the stop");
  const std::set<DWORD> after = ProcessThreads();
  for (DWORD id : after) CHECK(before.count(id) == 1, "thread %lu came with the service and stayed", id);
  CHECK(StoredCount() == 1, "the unanswered record is kept: %d", StoredCount());
}

// A host that frees the library without AP1_Deinit: the library keeps a reference of its
// own from AP1_Init to AP1_Deinit, so FreeLibrary returns at once and unloads nothing; no
// thread is left in code that is gone, and none is stopped under the loader lock.
void FreeWithoutDeinit() {
  host::SetPlatformType(L"PocketPC");
  host::ServicesHost h;
  std::string why;
  REQUIRE(Started(h, &why), "%s", why.c_str());
  // The call gets a bound of 15 s, so that a FreeLibrary that hangs becomes a reported failure and
  // not a run without end.
  const bool returned = h.FreeOnly(15000);
  CHECK(returned, "FreeLibrary did not return within 15 s");
  if (!returned) {
    // This path ends the process at once and does not get back to main(), so it prints the result
    // line itself.
    printf("free_without_deinit: FAILED (FreeLibrary hangs)\n");
    fflush(stdout);
    ExitProcess(1);
  }
  CHECK(!h.Unloaded(), "Talvorin.dll was unloaded under its running threads");
  const host::GuardRecord g = host::Guards();
  CHECK(g.terminations == 0, "the free terminated %lu threads", g.terminations);
  // The initialisation thread and the two workers at least run on (a provisioning run may
  // have ended by itself).
  unsigned running = 0;
  for (size_t i = 0; i < g.thread_handles.size(); ++i)
    if (WaitForSingleObject(g.thread_handles[i], 0) == WAIT_TIMEOUT) ++running;
  CHECK(running >= 3, "only %u threads of the DLL run on after the free", running);
}

// The guard itself: each machine-changing import of the loaded DLL points at the host's.
void Redirection() {
  host::ServicesHost h;
  h.log_path = g_log;
  std::string why;
  // Start() is used directly, without Started(), so the import slots are checked before the wait
  // for the message loop.
  REQUIRE(h.Start(&why), "%s", why.c_str());
  HMODULE dll = h.Module();
  for (const char* name : {"SetSystemTime", "CreateProcessW", "ShellExecuteExW", "SystemParametersInfoW",
                           "CreateThread", "LoadLibraryW", "GetProcAddressW@8"}) {
    CHECK(host::ImportSlot(dll, name) != nullptr, "Talvorin.dll does not import %s", name);
    CHECK(host::ImportSlot(dll, name) == host::StandInFor(name), "%s is not redirected", name);
  }
  // Through the DLL's own slot: recorded, and the machine's clock untouched.
  typedef BOOL(WINAPI * PFN_SET)(const SYSTEMTIME*);
  PFN_SET set = reinterpret_cast<PFN_SET>(host::ImportSlot(dll, "SetSystemTime"));
  // Must come before the call: through a slot that still led to the system, the call below would
  // set the machine's clock.
  REQUIRE(set == reinterpret_cast<PFN_SET>(host::StandInFor("SetSystemTime")), "unsafe slot: not called");
  SYSTEMTIME st = {};
  st.wYear = 2001;
  st.wMonth = 2;
  st.wDay = 3;
  CHECK(set(&st), "the stand-in refused");
  SYSTEMTIME now;
  GetSystemTime(&now);
  CHECK(host::Guards().clock_sets == 1 && host::Guards().last_set.wYear == 2001, "the set was not recorded");
  CHECK(now.wYear != 2001, "the machine's clock was set");
  typedef BOOL(WINAPI * PFN_SPI)(UINT, UINT, PVOID, UINT);
  PFN_SPI spi = reinterpret_cast<PFN_SPI>(host::ImportSlot(dll, "SystemParametersInfoW"));
  wchar_t type[32] = {0};
  host::SetPlatformType(L"Smartphone");
  CHECK(spi(257, 32, type, 0) && std::wstring(type) == L"Smartphone", "the platform type query");
  // A later module the DLL loads is redirected too, before it is handed back.
  typedef HMODULE(WINAPI * PFN_LOAD)(LPCWSTR);
  PFN_LOAD load = reinterpret_cast<PFN_LOAD>(host::ImportSlot(dll, "LoadLibraryW"));
  HMODULE sibling = load(L"Kestrane.dll");
  CHECK(sibling != nullptr, "Kestrane.dll did not load (error %lu)", GetLastError());
  if (sibling) {
    CHECK(host::VerifyImports(sibling, &why), "%s", why.c_str());
    FreeLibrary(sibling);
  }
  CHECK(h.WaitStarted(kStartMs), "the service did not reach its message loop");
  CHECK(h.Stop(&why), "%s", why.c_str());
}

// Without the redirection the host refuses: AP1_Init is never called.
void Refusal() {
  host::ServicesHost h;
  h.log_path = g_log;
  // Must be set before Start(), which is where the host redirects the imports and checks them.
  h.skip_redirect = true;
  std::string why;
  CHECK(!h.Start(&why), "the host ran the DLL unredirected");
  printf("refused: %s\n", why.c_str());
  // Any failed start would satisfy the check above; the text makes sure that it was the missing
  // redirection that stopped it.
  CHECK(why.find("redirection failed") != std::string::npos, "refused for another reason: %s", why.c_str());
  CHECK(!h.InitCalled(), "AP1_Init was called");
  CHECK(Standin_RilRequests(STANDIN_RIL_INITIALIZE) == 0, "the radio was registered");
  CHECK(host::Guards().threads.empty(), "the DLL made threads");
  CHECK(h.Unloaded(), "Talvorin.dll is still loaded");
  // A string of its own, so the reason for the refused start is not overwritten.
  std::string enable_why;
  CHECK(!h.EnableNetworkTime(&enable_why), "network time was turned on");
}

}  // namespace

// Runs the one story named on the command line. Exit code 0 means every check held, 1 that some
// failed, 2 that the name was missing or unknown.
int main(int argc, char** argv) {
  const std::map<std::string, std::function<void()>> stories = {
      {"redirection", Redirection},
      {"refusal", Refusal},
      {"pocketpc_yes", [] { PocketPcQuestion(true); }},
      {"pocketpc_no", [] { PocketPcQuestion(false); }},
      {"smartphone_yes", [] { SmartphoneQuestion(true); }},
      {"smartphone_no", [] { SmartphoneQuestion(false); }},
      {"network_time", NetworkTime},
      {"buffer_checks", BufferChecks},
      {"stop_while_asking", StopWhileAsking},
      {"free_without_deinit", FreeWithoutDeinit},
  };
  // Unbuffered, so what a story has printed is not lost if the process crashes or is ended in the
  // middle.
  setvbuf(stdout, nullptr, _IONBF, 0);
  // For a person looking into a failure: the service's own log, in the prefix's C:.
  if (GetEnvironmentVariableA("TALVORIN_WINE_LOG", nullptr, 0) != 0) g_log = L"\\HAL_DBGLOG.log";
  auto it = argc == 2 ? stories.find(argv[1]) : stories.end();
  if (it == stories.end()) {
    printf("usage: talvorin-wine STORY; stories:");
    for (const auto& s : stories) printf(" %s", s.first.c_str());
    printf("\n");
    return 2;
  }
  it->second();
  // The debug text is fetched only after a failure, to keep the output of a passing run short.
  if (g_failures) {
    static wchar_t debug[8192];
    Standin_DebugText(debug, 8192);
    printf("debug output:\n%s", Narrow(debug).c_str());
  }
  printf("%s: %s (%d failed checks)\n", it->first.c_str(), g_failures ? "FAILED" : "passed", g_failures);
  return g_failures ? 1 : 0;
}
