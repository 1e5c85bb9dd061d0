// The radio client's registration: the process-wide handle, client and table that an
// Initialize sets and any Deinitialize clears, presence, the result hook, and CMyRil's
// state from construction to destruction.
#include <gmock/gmock.h>
#include <oleauto.h>

#include "ril_fixture.h"

namespace riltest {
namespace {

using ::testing::ElementsAre;

class Client : public RilTest {};

std::vector<std::string> RadioTrace(sim::Device& dev) {
  std::vector<std::string> out;
  for (const sim::TraceEvent& e : dev.trace().events())
    if (e.area == "radio" && (e.event == "init" || e.event == "deinit" || e.event == "init.refused"))
      out.push_back(e.text);
  return out;
}

TEST_F(Client, InitializeRegistersForTheClassesAndBecomesTheProcessWideClient) {
  CMyRil ril;
  EXPECT_EQ(HAL_CRIL::GetSharedClient(), nullptr);
  EXPECT_FALSE(HAL_CRIL::HasPendingTable());

  EXPECT_EQ(ril.Initialize(HAL_CRIL::kAllClasses), S_OK);
  ASSERT_NE(ril.GetHandle(), nullptr);
  EXPECT_EQ(HAL_CRIL::GetSharedHandle(), ril.GetHandle());
  EXPECT_EQ(HAL_CRIL::GetSharedClient(), &ril);
  EXPECT_TRUE(HAL_CRIL::HasPendingTable());
  EXPECT_EQ(HAL_CRIL::GetPendingCount(), 0u);
  EXPECT_THAT(RadioTrace(dev_), ElementsAre("initialize registration=1 classes=0x80FF0000"));
  ASSERT_EQ(radio_.Registrations().size(), 1u);
  EXPECT_EQ(radio_.Registrations()[0].classes, 0x80FF0000u);
}

TEST_F(Client, InitializeTwiceDeinitialisesFirst) {
  CMyRil ril;
  ASSERT_EQ(ril.Initialize(HAL_CRIL::kAllClasses), S_OK);
  const HRIL first = ril.GetHandle();
  EXPECT_EQ(ril.Initialize(RIL_NCLASS_NETWORK), S_OK);
  EXPECT_NE(ril.GetHandle(), first);
  EXPECT_EQ(HAL_CRIL::GetSharedHandle(), ril.GetHandle());
  EXPECT_TRUE(HAL_CRIL::HasPendingTable());
  EXPECT_THAT(RadioTrace(dev_),
              ElementsAre("initialize registration=1 classes=0x80FF0000", "deinitialize registration=1",
                          "initialize registration=2 classes=0x00040000"));
  ASSERT_EQ(radio_.Registrations().size(), 1u);
  EXPECT_EQ(radio_.Registrations()[0].number, 2);
}

TEST_F(Client, ARefusedInitializeHandsBackTheLayersErrorAndRecordsNothing) {
  CMyRil ril;
  ASSERT_TRUE(radio_.Refuse(RadioRequest::Initialize, E_OUTOFMEMORY));
  EXPECT_EQ(ril.Initialize(HAL_CRIL::kAllClasses), E_OUTOFMEMORY);
  EXPECT_EQ(ril.GetHandle(), nullptr);
  EXPECT_EQ(HAL_CRIL::GetSharedClient(), nullptr);
  EXPECT_EQ(HAL_CRIL::GetSharedHandle(), nullptr);
  EXPECT_FALSE(HAL_CRIL::HasPendingTable());
  EXPECT_FALSE(ril.IsRadioPresent());
  EXPECT_EQ(ril.m_cmdSendMsg.Execute(nullptr, 0, 0), 0) << "no client: nothing is issued";
}

TEST_F(Client, DeinitializeWhileUnregisteredReturns0AndStillClearsTheProcessWideState) {
  CMyRil registered;
  CMyRil never;
  ASSERT_EQ(registered.Initialize(HAL_CRIL::kAllClasses), S_OK);
  ASSERT_TRUE(HAL_CRIL::HasPendingTable());

  EXPECT_EQ(never.Deinitialize(), 0);
  EXPECT_FALSE(HAL_CRIL::HasPendingTable());
  EXPECT_EQ(HAL_CRIL::GetSharedClient(), nullptr);
  EXPECT_EQ(HAL_CRIL::GetSharedHandle(), nullptr);
  EXPECT_NE(registered.GetHandle(), nullptr) << "the other client keeps its own registration";
  EXPECT_EQ(registered.m_cmdGetRoamingMode.Execute(0), 0) << "without a process-wide client nothing is issued";
  EXPECT_EQ(radio_.RequestCount(RadioRequest::Roaming), 0u);

  EXPECT_EQ(registered.Deinitialize(), S_OK);
  EXPECT_EQ(registered.GetHandle(), nullptr);
  EXPECT_EQ(radio_.Registrations().size(), 0u);
}

TEST_F(Client, TheLastInitializeThatObtainsAHandleWins) {
  CMyRil first;
  CMyRil second;
  ASSERT_EQ(first.Initialize(HAL_CRIL::kAllClasses), S_OK);
  ASSERT_EQ(second.Initialize(HAL_CRIL::kAllClasses), S_OK);
  EXPECT_EQ(HAL_CRIL::GetSharedClient(), &second);
  EXPECT_EQ(HAL_CRIL::GetSharedHandle(), second.GetHandle());

  ASSERT_TRUE(radio_.Refuse(RadioRequest::Initialize));
  EXPECT_EQ(first.Initialize(HAL_CRIL::kAllClasses), E_FAIL);
  EXPECT_EQ(HAL_CRIL::GetSharedClient(), nullptr) << "its deinitialisation cleared the state; no handle came back";
}

TEST_F(Client, TheDestructorDeinitialises) {
  {
    CMyRil ril;
    ASSERT_EQ(ril.Initialize(HAL_CRIL::kAllClasses), S_OK);
  }
  EXPECT_THAT(RadioTrace(dev_),
              ElementsAre("initialize registration=1 classes=0x80FF0000", "deinitialize registration=1"));
  EXPECT_EQ(HAL_CRIL::GetSharedClient(), nullptr);
  EXPECT_EQ(radio_.Registrations().size(), 0u);
}

TEST_F(Client, TheRadioIsPresentOnlyWhenRegisteredAndTheLayerSaysSo) {
  CMyRil ril;
  EXPECT_FALSE(ril.IsRadioPresent());
  EXPECT_EQ(radio_.RequestCount(RadioRequest::Presence), 0u) << "unregistered: the layer is not asked";
  ASSERT_EQ(ril.Initialize(HAL_CRIL::kAllClasses), S_OK);
  EXPECT_TRUE(ril.IsRadioPresent());
  radio_.SetPresent(RIL_RADIOPRESENCE_NOTPRESENT);
  EXPECT_FALSE(ril.IsRadioPresent());
  radio_.SetPresent(2);
  EXPECT_FALSE(ril.IsRadioPresent());
  radio_.SetPresent(RIL_RADIOPRESENCE_PRESENT);
  ASSERT_TRUE(radio_.Refuse(RadioRequest::Presence));
  EXPECT_FALSE(ril.IsRadioPresent());
  EXPECT_TRUE(ril.IsRadioPresent());
}

TEST_F(Client, AResultWhoseIdIsNotPendingReachesOnlyTheHook) {
  WatchedRil ril;
  ASSERT_EQ(ril.Initialize(HAL_CRIL::kAllClasses), S_OK);
  ASSERT_TRUE(radio_.SetAKey("12345"));
  const BYTE params[8] = {0xE6, 0x0B, 0, 0, 1, 0, 0, 0};
  const HRESULT id = RIL_DevSpecific(ril.GetHandle(), params, sizeof params);  // not through a command
  ASSERT_GE(id, 0);
  dev_.Settle();
  ASSERT_EQ(ril.Results().size(), 1u);
  EXPECT_EQ(ril.Results()[0].id, id);
  EXPECT_EQ(ril.Results()[0].value, static_cast<DWORD>(RIL_RESULT_OK));
  EXPECT_EQ(ril.Results()[0].size, 9u);
  EXPECT_EQ(ril.m_cmdGetAKey.GetResult(), 0u);
  EXPECT_EQ(ril.m_cmdGetAKey.GetDataSize(), 0u);
}

TEST_F(Client, TheHookSeesAResultBeforeItsCommand) {
  class Cmd : public CRil_GetRoamingMode {
   public:
    explicit Cmd(std::vector<Seen>* log) : log_(log) {}
    void OnOK(const void* data, DWORD size) override {
      log_->push_back({"OnOK", 0, 0, Bytes(data, size), size});
      CRil_GetRoamingMode::OnOK(data, size);
    }

   private:
    std::vector<Seen>* log_;
  };
  WatchedRil ril;
  ASSERT_EQ(ril.Initialize(HAL_CRIL::kAllClasses), S_OK);
  Cmd cmd(&ril.seen);
  radio_.SetRoamingMode(1, 2);
  const HRESULT id = cmd.Execute(0);
  dev_.Settle();
  ASSERT_EQ(ril.seen.size(), 2u);
  EXPECT_EQ(ril.seen[0].what, "OnCommandResult");
  EXPECT_EQ(ril.seen[0].id, id);
  EXPECT_EQ(ril.seen[1].what, "OnOK");
  EXPECT_EQ(ril.seen[1].data, U32s({1, 2}));
}

TEST_F(Client, ANewClientHoldsNothingAndDatesTheRadioOnTimeAtItsConstruction) {
  dev_.Advance(90 * 60 * 1000);  // 10:30 local
  CMyRil ril;
  EXPECT_FALSE(ril.m_bRadioOn);
  EXPECT_FALSE(ril.m_bRegistered);
  EXPECT_FALSE(ril.m_bInService);
  EXPECT_EQ(ril.m_hRetryThread, nullptr);
  EXPECT_EQ(ril.m_hProvisionThread, nullptr);
  EXPECT_EQ(ril.m_dwLastRetryTick, 0u);
  EXPECT_EQ(ril.m_dwLastRegStatus, 0u);
  EXPECT_EQ(ril.GetHandle(), nullptr);
  SYSTEMTIME st = {2026, 12, 2, 22, 10, 30, 0, 0};
  double expected = 0;
  ASSERT_TRUE(SystemTimeToVariantTime(&st, &expected));
  EXPECT_DOUBLE_EQ(ril.m_dRadioOnTime, expected);
  EXPECT_EQ(radio_.Registrations().size(), 0u) << "constructing does not register";
  for (const HAL_CRILCmd* cmd : std::initializer_list<const HAL_CRILCmd*>{
           &ril.m_cmdSendMsg, &ril.m_cmdSendMsgRetry, &ril.m_cmdGetSystemTime, &ril.m_cmdGetEquipmentState,
           &ril.m_cmdGetAKey, &ril.m_cmdGetRoamingMode}) {
    EXPECT_NE(cmd->GetEvent(), nullptr);
    EXPECT_EQ(cmd->GetCmdID(), 0);
    EXPECT_FALSE(Signalled(*cmd));
  }
  EXPECT_NE(ril.m_cmdSendMsg.GetEvent(), ril.m_cmdSendMsgRetry.GetEvent()) << "each command has its own event";
}

TEST_F(Client, DestructionClosesTheRegistrationAndLeavesNoPendingEntry) {
  {
    CMyRil ril;
    ASSERT_EQ(ril.Initialize(HAL_CRIL::kAllClasses), S_OK);
    ASSERT_TRUE(radio_.SetLatency(RadioRequest::Roaming, 1000));
    ASSERT_TRUE(radio_.SetLatency(RadioRequest::Time, 1000));
    EXPECT_GE(ril.m_cmdGetRoamingMode.Execute(0), 0);
    EXPECT_GE(ril.m_cmdGetSystemTime.Execute(0), 0);
    EXPECT_EQ(HAL_CRIL::GetPendingCount(), 2u);
  }
  EXPECT_FALSE(HAL_CRIL::HasPendingTable());
  dev_.Advance(2000);
  EXPECT_EQ(ClockSets(), 0u) << "no result reaches a destroyed command";
  EXPECT_EQ(dev_.trace().Count("radio", "reply"), 0u) << "the registration closed with its answers undelivered";
}

// Only a registered client's destruction deinitialises: the process-wide registration is
// another client's.
TEST_F(Client, DestroyingAnUnregisteredClientLeavesTheRegisteredOnesRegistration) {
  WatchedRil ril;
  ASSERT_EQ(ril.Initialize(HAL_CRIL::kAllClasses), S_OK);
  { CMyRil unregistered; }
  EXPECT_EQ(HAL_CRIL::GetSharedClient(), &ril);
  EXPECT_EQ(HAL_CRIL::GetSharedHandle(), ril.GetHandle());
  EXPECT_TRUE(HAL_CRIL::HasPendingTable());
  OnThread([&ril] { return ril.m_cmdGetRoamingMode.Execute(1000); });
  dev_.Settle();
  ASSERT_TRUE(Finished());
  EXPECT_EQ(Returned(), RIL_RESULT_OK);
}

}  // namespace
}  // namespace riltest
