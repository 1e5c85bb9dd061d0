// HAL_CServiceEx built directly (not through the library): its name and key, its log,
// and the defaults of the stream operations it gives a derived service.
#include <kfuncs.h>
#include <service.h>

#include <string>
#include <vector>

#include "hal_serviceex.h"
#include "service_fixture.h"

namespace serviceex_test {
namespace {

class ServiceEx : public svctest::DeviceTest {};

TEST_F(ServiceEx, ANameOf40CharactersKeepsItsFirst32InTheNameAndTheKey) {
  const std::u16string name = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789wxyz";
  ASSERT_EQ(name.size(), 40u);
  const std::u16string key = u"Services\\" + name.substr(0, 32);
  // The key that the cut name names is the one read.
  SetString(u"Log", u"\\cut.log", key.c_str());
  SetString(u"Log", u"\\whole.log", (u"Services\\" + name).c_str());

  HAL_CServiceEx service(name.c_str());
  EXPECT_EQ(std::u16string(service.GetName()), name.substr(0, 32));
  EXPECT_EQ(std::u16string(service.GetRegKey()), key);
  EXPECT_EQ(FileBytes(u"\\cut.log"), svctest::kBom);
  EXPECT_FALSE(Exists(u"\\whole.log"));
}

TEST_F(ServiceEx, WithoutANameThereIsNoKeyNoLogAndNothingToKeep) {
  SetString(u"Log", u"\\HAL_DBGLOG.log", u"Services\\");
  for (LPCWSTR name : {static_cast<LPCWSTR>(nullptr), u""}) {
    HAL_CServiceEx service(name);
    EXPECT_EQ(service.GetRegKey(), nullptr);
    EXPECT_EQ(std::u16string(service.GetName()), u"");
    BYTE out[4] = {1, 2, 3, 4};
    EXPECT_FALSE(service.IOControl(0, IOCTL_SERVICE_QUERY_CAN_DEINIT, nullptr, 0, out, sizeof out, nullptr));
    EXPECT_EQ(out[0], 1);
    service.Init(0);
    dev_.Advance(HAL_CServiceEx::kInitDelayMs);
  }
  EXPECT_FALSE(Exists(u"\\HAL_DBGLOG.log"));
}

TEST_F(ServiceEx, TheBaseDefaultsLogAndAnswerWithoutAnOpenContextTable) {
  SetString(u"Log", u"\\base.log", u"Services\\Base");
  HAL_CServiceEx service(u"Base");
  EXPECT_EQ(service.Open(0x10, GENERIC_READ, FILE_SHARE_READ), 1u);
  EXPECT_TRUE(service.Close(0x20));
  EXPECT_TRUE(service.Close(0x20));
  EXPECT_TRUE(service.Deinit(0x30));
  EXPECT_FALSE(service.IOControl(0x40, 0x8012A000, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(LogMessages(u"\\base.log"),
            (std::vector<std::string>{
                "HAL_CService::Open(), dwData=0x10, dwAccess=0x80000000, dwShareMode=0x1.",
                "HAL_CServiceEx::Close(), dwHandle=0x20.",
                "HAL_CServiceEx::Close(), dwHandle=0x20.",
                "HAL_CServiceEx::Deinit(), dwData=0x30.",
                "HAL_CServiceEx::IOControl(), dwHandle=0x40, dwCode=0x8012a000, pBufIn=0x0, dwLenIn=0, pBufOut=0x0, "
                "dwLenOut=0, pdwActualOut=0x0.",
            }));
}

TEST_F(ServiceEx, EnableLogStartsTheNamedFileAndARefusedPathLeavesLoggingOff) {
  HAL_CServiceEx service(u"Quiet");  // no "Log": off
  service.Deinit(1);
  EXPECT_FALSE(Exists(u"\\HAL_DBGLOG.log"));

  service.EnableLog(nullptr, TRUE);  // nothing
  service.Deinit(2);
  EXPECT_FALSE(Exists(u"\\HAL_DBGLOG.log"));

  PutFile(u"\\on.log", "old");
  service.EnableLog(u"\\on.log", TRUE);
  service.Deinit(3);
  EXPECT_EQ(LogMessages(u"\\on.log"), std::vector<std::string>{"HAL_CServiceEx::Deinit(), dwData=0x3."});

  // Kept as it is without bDelete.
  service.EnableLog(u"\\on.log", FALSE);
  service.Deinit(4);
  EXPECT_EQ(LogMessages(u"\\on.log").size(), 2u);

  const size_t files_before = dev_.trace().Count("files");
  const std::u16string too_long = u"\\" + std::u16string(259, u'n');
  service.EnableLog(too_long.c_str(), TRUE);
  service.Deinit(5);
  EXPECT_EQ(LogMessages(u"\\on.log").size(), 2u);
  EXPECT_FALSE(Exists(u"\\HAL_DBGLOG.log"));
  EXPECT_EQ(dev_.trace().Count("files"), files_before);
}

TEST_F(ServiceEx, TheModuleHandleIsZeroUntilSet) {
  HAL_CServiceEx service(u"Module");
  EXPECT_EQ(service.GetModule(), nullptr);
  HMODULE module = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x10000));
  service.SetModule(module);
  EXPECT_EQ(service.GetModule(), module);
  EXPECT_EQ(service.GetInitDelay(), HAL_CServiceEx::kInitDelayMs);
}

// ---------------------------------------------------------------- stopping the initialisation thread

// A service whose initialisation thread is followed through the trace.
class Stopping : public svctest::DeviceTest {
 protected:
  Stopping() { SetString(u"Log", u"\\stop.log", u"Services\\Stop"); }
  size_t Starts() { return dev_.trace().Count("kernel", "thread.start"); }
  size_t Exits() { return dev_.trace().Count("kernel", "thread.exit"); }
};

TEST_F(Stopping, DeinitDuringTheReadinessWaitEndsTheThreadAtOnceWithoutItsLaterLines) {
  dev_.SetApiReadyAt(SH_SERVICES, 60000);
  HAL_CServiceEx service(u"Stop");
  service.Init(0);
  dev_.Advance(2500);
  EXPECT_EQ(Exits(), 0u);
  EXPECT_TRUE(service.Deinit(1));
  // Deinit returned once the thread had: no time passed, and it wrote nothing more.
  EXPECT_EQ(dev_.kernel().NowMs(), 2500u);
  ASSERT_EQ(Exits(), 1u);
  EXPECT_EQ(*dev_.trace().Find("kernel", "thread.exit")[0]->Field("code"), "1");
  EXPECT_EQ(LogMessages(u"\\stop.log"),
            (std::vector<std::string>{"HAL_CServiceEx::Init(), dwData=0x0.", "HAL_CServiceEx::Deinit(), dwData=0x1."}));
  dev_.Advance(120000);
  EXPECT_EQ(LogMessages(u"\\stop.log").size(), 2u);
}

TEST_F(Stopping, DeinitDuringTheInitDelayCutsItShort) {
  HAL_CServiceEx service(u"Stop");
  service.Init(0);
  dev_.Advance(1000);
  service.Deinit(0);
  EXPECT_EQ(dev_.kernel().NowMs(), 1000u);
  EXPECT_EQ(Exits(), 1u);
  EXPECT_EQ(LogMessages(u"\\stop.log").size(), 4u);
}

TEST_F(Stopping, ASecondInitWhileTheThreadRunsStartsNoOtherAndOneAfterADeinitStartsAfresh) {
  HAL_CServiceEx service(u"Stop");
  const size_t before = Starts();
  service.Init(1);
  service.Init(2);
  dev_.Settle();
  EXPECT_EQ(Starts(), before + 1);
  service.Deinit(0);
  // The stop is over: the new thread waits its whole delay again.
  service.Init(3);
  dev_.Settle();
  EXPECT_EQ(Starts(), before + 2);
  dev_.Advance(HAL_CServiceEx::kInitDelayMs - 1);
  EXPECT_EQ(Exits(), 1u);
  dev_.Advance(1);
  EXPECT_EQ(Exits(), 2u);
  const std::vector<std::string> m = LogMessages(u"\\stop.log");
  ASSERT_EQ(m.size(), 8u);
  EXPECT_EQ(m[0], "HAL_CServiceEx::Init(), dwData=0x1.");
  EXPECT_EQ(m[1], "HAL_CServiceEx::Init(), dwData=0x2.");
  EXPECT_EQ(m[5], "HAL_CServiceEx::Init(), dwData=0x3.");
  EXPECT_EQ(m[7], "HAL_CServiceEx::v_InitThread(), Sleep(), dwInitDelay=10000.");
}

TEST_F(Stopping, AServiceDestroyedWhileItsThreadWaitsEndsTheThreadFirst) {
  {
    HAL_CServiceEx service(u"Stop");
    service.Init(0);
    dev_.Advance(10);
  }
  EXPECT_EQ(Exits(), 1u);
  dev_.Advance(HAL_CServiceEx::kInitDelayMs);
  EXPECT_EQ(LogMessages(u"\\stop.log").size(), 3u);
}

}  // namespace
}  // namespace serviceex_test
