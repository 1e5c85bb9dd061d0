// The registration-time pass: unattended mode for exactly its walk, the end when the
// phone loses its registration, the expiry of a record a day old, and the handle of its
// thread let go however it ended.
#include <string>
#include <vector>

#include "pass_fixture.h"

namespace passtest {
namespace {

class RetryPass : public PassTest {
 protected:
  void SetUp() override {
    PassTest::SetUp();
    if (HasFatalFailure()) return;
    SetRadioState(0, 0);
  }
  // The power requests made so far, as (message, data), and their trace order.
  std::vector<std::pair<std::string, std::string>> PowerRequests() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const sim::TraceEvent* e : dev_.trace().Find("power", "notify"))
      out.push_back({*e->Field("message"), *e->Field("data")});
    return out;
  }
  uint64_t Seq(const char* area, const char* event, size_t index) {
    const std::vector<const sim::TraceEvent*> found = dev_.trace().Find(area, event);
    return index < found.size() ? found[index]->seq : 0;
  }
  void RunPass() {
    StartRetryPass();
    dev_.Settle();
    ASSERT_EQ(ril_.m_hRetryThread, nullptr);
  }
};

using Unattended = std::vector<std::pair<std::string, std::string>>;
const Unattended kPair = {{"3", "1"}, {"3", "0"}};

TEST_F(RetryPass, UnattendedModeIsAskedForExactlyAroundTheWalk) {
  Seed(1, kPermanent, 1, kNetworkNotReady);
  Seed(2, kPermanent, 1, kNotAllowed);
  RunPass();
  EXPECT_EQ(PowerRequests(), kPair);
  ASSERT_EQ(Sent().size(), 2u);
  const uint64_t on = Seq("power", "notify", 0);
  const uint64_t off = Seq("power", "notify", 1);
  EXPECT_LT(on, Seq("radio", "request", 0));
  EXPECT_GT(off, Seq("radio", "request", 1)) << "the device stays attended to until the last send is answered";
  EXPECT_GT(off, Seq("radio", "reply", 1));

  // An empty store is walked too, and the pair still brackets it.
  ASSERT_TRUE(store_.DeleteById(1));
  ASSERT_TRUE(store_.DeleteById(2));
  RunPass();
  EXPECT_EQ(PowerRequests(), Unattended({{"3", "1"}, {"3", "0"}, {"3", "1"}, {"3", "0"}}));
}

TEST_F(RetryPass, EndsAtTheFirstRecordReadAfterRegistrationIsLost) {
  for (DWORD id = 1; id <= 3; ++id) Seed(id, kPermanent, 1, kNetworkNotReady);
  Seed(4, kPermanent, 1, kBusy);
  dev_.radio().SetLatency(RadioRequest::Send, 100);
  StartRetryPass();
  dev_.Advance(50);
  ASSERT_EQ(Sent().size(), 1u) << "the first send waits for its answer";
  ril_.m_bRegistered = FALSE;
  dev_.Advance(1000);
  EXPECT_EQ(ril_.m_hRetryThread, nullptr);
  EXPECT_EQ(Sent(), std::vector<std::vector<uint8_t>>{BytesOf(1)});
  EXPECT_EQ(Ids(), std::vector<int64_t>({1, 2, 3, 4}));
  EXPECT_EQ(PowerRequests(), kPair);

  // Not registered from the start: the walk begins and reads one record, and acts on none.
  const CEOID old = Seed(5, kPermanent, 1, kBusy);
  Age(old, 2 * kDayMs);
  RunPass();
  EXPECT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Ids(), std::vector<int64_t>({1, 2, 3, 4, 5}));
  EXPECT_EQ(PowerRequests().size(), 4u);
}

// An age of exactly 1.0 does not expire: a message waiting for digital service has its
// whole day, to the second (automation dates have no milliseconds).
TEST_F(RetryPass, ARecordExpiresFromOneSecondPastADay) {
  struct Case {
    const char* name;
    int64_t past_a_day_ms;
    bool expired;
  };
  const Case cases[] = {{"a second before", -1000, false},
                        {"exactly a day", 0, false},
                        {"999 ms past: the same second", 999, false},
                        {"a second past", 1000, true},
                        {"two days", static_cast<int64_t>(kDayMs), true}};
  DWORD id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SYSTEMTIME now;
    GetLocalTime(&now);
    ASSERT_EQ(now.wMilliseconds, 0) << "the record is stamped on a whole second";
    Seed(++id, kPermanent, 1, kNetworkNotReady);
    dev_.Advance(static_cast<uint64_t>(static_cast<int64_t>(kDayMs) + c.past_a_day_ms));
    const size_t sent_before = Sent().size();
    RunPass();
    if (c.expired) {
      EXPECT_TRUE(Ids().empty());
      EXPECT_EQ(Sent().size(), sent_before);
    } else {
      EXPECT_EQ(Ids(), std::vector<int64_t>{id});
      EXPECT_EQ(Sent().size(), sent_before + 1) << "still sent";
      ASSERT_TRUE(store_.DeleteById(id));
    }
    // Back on a whole second for the next case.
    dev_.Advance((1000 - c.past_a_day_ms % 1000) % 1000);
  }
}

// The pass acts on a retry count of exactly 1 only: records of any other count, two days
// old and of a cause it would send, are neither deleted nor sent.
TEST_F(RetryPass, OnlyACountOfExactlyOneExpiresOrIsSent) {
  struct Case {
    DWORD error_class, retries;
  };
  const Case cases[] = {{kTemporary, 0}, {kTemporary, 2}, {kTemporary, 3}, {kPermanent, 0}, {kPermanent, 2}};
  DWORD id = 0;
  for (const Case& c : cases) Age(Seed(++id, c.error_class, c.retries, kNetworkNotReady), 2 * kDayMs);
  Seed(++id, kPermanent, 2, kNetworkNotReady);  // young: sent only at count 1
  RunPass();
  EXPECT_EQ(Ids(), std::vector<int64_t>({1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(Sent().empty());

  Age(Seed(++id, kTemporary, 1), 2 * kDayMs);
  RunPass();
  EXPECT_EQ(Ids(), std::vector<int64_t>({1, 2, 3, 4, 5, 6})) << "count 1 goes";
}

// A store that cannot be opened, or whose first record cannot be sought: no walk, so no
// unattended mode, and the handle is let go all the same.
class RetryPassWithoutStore : public storetest::StoreTest {};

TEST_F(RetryPassWithoutStore, ThePassThatCannotWalkAsksNothingAndLetsGoOfItsHandle) {
  ril().m_bRegistered = TRUE;
  ril().m_hRetryThread = CreateThread(nullptr, 0, CMyRil::RetryPassThread, &ril(), CREATE_SUSPENDED, nullptr);
  ASSERT_NE(ril().m_hRetryThread, nullptr);
  ResumeThread(ril().m_hRetryThread);
  dev().Settle();
  EXPECT_EQ(ril().m_hRetryThread, nullptr);
  EXPECT_EQ(dev().trace().Count("power", "notify"), 0u);
}

}  // namespace
}  // namespace passtest
