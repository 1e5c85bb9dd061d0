// Walks at the same time: a walk that waits between two reads (as a pass waits for the
// user) is neither moved by the operations run meanwhile nor in their way; walks and
// changes interleaved by the scheduler's seeds; reports of one message at once all count.
#include <gmock/gmock.h>

#include <algorithm>

#include "seeds.h"
#include "store_fixture.h"

namespace storetest {
namespace {

using ::testing::ElementsAre;
using Ids = std::vector<DWORD>;

const std::optional<uint64_t> kSeeds[] = {std::nullopt, 1, 2, 3, 7, 42};

sim::DeviceOptions Seeded(std::optional<uint64_t> seed) {
  sim::DeviceOptions o;
  o.seed = seed;
  return o;
}

std::string SeedName(std::optional<uint64_t> seed) { return seed ? "seed " + std::to_string(*seed) : "no seed"; }

class Walks : public StoreTest {
 protected:
  void Fill(DWORD count) {
    Open();
    for (DWORD id = 1; id <= count; ++id) {
      const SmsRetryRecord r = Report(id, 2, 33, id);
      ASSERT_TRUE(store().AddRecord(&r));
    }
  }
  Ids StoredIds() {
    Ids ids;
    for (const Stored& s : Records()) ids.push_back(static_cast<DWORD>(*s.id));
    return ids;
  }
};

TEST_F(Walks, AWalkWaitingBetweenTwoReadsIsNeitherMovedNorInTheWay) {
  for (auto seed : kSeeds) {
    SCOPED_TRACE(SeedName(seed));
    Boot(Seeded(seed));
    Fill(6);
    HANDLE answer = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    Ids seen;
    HANDLE pass = dev().Spawn("pass", [&] {
      CSmsRetryWalk walk;
      if (!walk.Begin(db())) return DWORD{1};
      SMSRETRY_ENTRY e;
      while (seen.size() < 2 && walk.Next(&e)) seen.push_back(e.dwMsgId);
      WaitForSingleObject(answer, INFINITE);  // the user has not answered yet
      while (walk.Next(&e)) seen.push_back(e.dwMsgId);
      return DWORD{0};
    });
    dev().Settle();
    ASSERT_THAT(seen, ElementsAre(1u, 2u));

    // Each of these walks from the first record on, while the pass waits at its place.
    EXPECT_TRUE(store().UpdateById(5, 2, 34));
    EXPECT_TRUE(store().DeleteById(3));
    EXPECT_TRUE(store().DeleteById(1));
    const SmsRetryRecord r = Report(7, 3, 0x8005, 7);
    EXPECT_TRUE(store().AddRecord(&r));

    SetEvent(answer);
    dev().Settle();
    DWORD code = 9;
    GetExitCodeThread(pass, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_THAT(seen, ElementsAre(1u, 2u, 4u, 5u, 6u, 7u)) << "on from its own place, past the deleted record";
    CloseHandle(pass);
    CloseHandle(answer);
  }
}

// Two walks read the whole store one record at a time, giving up the processor between
// reads, while a third thread deletes the records with even identifiers and adds some.
TEST_F(Walks, TwoWalksInterleavedUnderSeveralSeedsEachMeetEveryRecordOnceInOrder) {
  for (auto seed : kSeeds) {
    SCOPED_TRACE(SeedName(seed));
    Boot(Seeded(seed));
    Fill(12);
    Ids seen[2];
    int finished = 0;
    for (int w = 0; w < 2; ++w) {
      HANDLE h = dev().Spawn("walk" + std::to_string(w), [&, w] {
        CSmsRetryWalk walk;
        if (!walk.Begin(db())) return DWORD{1};
        SMSRETRY_ENTRY e;
        while (walk.Next(&e)) {
          seen[w].push_back(e.dwMsgId);
          Sleep(0);
        }
        ++finished;
        return DWORD{0};
      });
      CloseHandle(h);
    }
    BOOL changes = TRUE;
    HANDLE changer = dev().Spawn("changer", [&] {
      for (DWORD id = 2; id <= 12; id += 2) {
        changes &= store().DeleteById(id);
        if (id % 4 == 0) {
          const SmsRetryRecord r = Report(100 + id, 2, 33);
          changes &= store().AddRecord(&r);
        }
        Sleep(0);
      }
      return DWORD{0};
    });
    CloseHandle(changer);
    dev().Settle();
    ASSERT_EQ(finished, 2);
    EXPECT_TRUE(changes);

    for (const Ids& ids : seen) {
      EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << "a walk keeps to its own order";
      EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "and meets no record twice";
      for (DWORD id = 1; id <= 12; id += 2)
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << "record " << id << " was there throughout";
    }
    EXPECT_THAT(StoredIds(), ElementsAre(1u, 3u, 5u, 7u, 9u, 11u, 104u, 108u, 112u));
  }
}

// Each update reads the retry count and writes it back one higher: two at once must not
// both read the same count.
TEST_F(Walks, ReportsOfOneMessageAtOnceAllCount) {
  for (auto seed : kSeeds) {
    SCOPED_TRACE(SeedName(seed));
    Boot(Seeded(seed));
    Fill(3);
    constexpr int kReports = 4;
    int ok = 0;
    for (int i = 0; i < kReports; ++i) {
      HANDLE h = dev().Spawn("report" + std::to_string(i), [&, i] {
        if (store().UpdateById(2, 2, 40 + i)) ++ok;
        return DWORD{0};
      });
      CloseHandle(h);
    }
    dev().Settle();
    EXPECT_EQ(ok, kReports);
    EXPECT_EQ(Records()[1].retries, kReports);
    EXPECT_EQ(Records()[0].retries, 0);
  }
}

// Two first reports of one new message at once: finding no record and adding one are one
// change, so the second report counts onto the record the first one added. Seed 0 plays
// without a seed.
class TwoFirstReports : public Walks, public ::testing::WithParamInterface<uint64_t> {
 protected:
  void TearDown() override { seeds::NoteDigest(dev()); }
};

TEST_P(TwoFirstReports, OfOneMessageAtOnceMakeOneRecord) {
  const uint64_t seed = GetParam();
  Boot(Seeded(seed == 0 ? std::nullopt : std::optional<uint64_t>(seed)));
  Fill(2);
  BOOL results[2] = {FALSE, FALSE};
  for (int i = 0; i < 2; ++i) {
    HANDLE h = dev().Spawn("report" + std::to_string(i), [&, i] {
      const SmsRetryRecord r = Report(9, 2, 40 + i, 9);
      results[i] = store().StoreReport(&r);
      return DWORD{0};
    });
    CloseHandle(h);
  }
  dev().Settle();
  EXPECT_TRUE(results[0]);
  EXPECT_TRUE(results[1]);
  std::vector<Stored> mine;
  for (const Stored& r : Records())
    if (r.id == 9) mine.push_back(r);
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].retries, 1) << "added with 0, then one further temporary failure";
}

INSTANTIATE_TEST_SUITE_P(Seeds, TwoFirstReports, ::testing::ValuesIn(seeds::Range(0, 40)));

// A walk reads at most its bound of records: a store of the bound ends cleanly, and a
// record beyond it, stored or added behind the waiting walk, ends the walk as a failure.
TEST_F(Walks, AWalkPastItsBoundFailsLoudly) {
  constexpr DWORD kBound = 4;
  struct Case {
    const char* name;
    DWORD stored, added_while_waiting;
    Ids read;
    DWORD error;
  } const cases[] = {
      {"below_the_bound", 3, 0, {1, 2, 3}, 0},
      {"at_the_bound", 4, 0, {1, 2, 3, 4}, 0},
      {"past_the_bound", 6, 0, {1, 2, 3, 4}, ERROR_MORE_DATA},
      {"at_the_bound_with_an_add", 3, 1, {1, 2, 3, 4}, 0},
      {"fed_past_the_bound", 3, 2, {1, 2, 3, 4}, ERROR_MORE_DATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Boot();
    Fill(c.stored);
    HANDLE answer = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    Ids seen;
    BOOL last = TRUE;
    DWORD error = 1234;
    HANDLE pass = dev().Spawn("pass", [&] {
      CSmsRetryWalk walk(kBound);
      if (!walk.Begin(db())) return DWORD{1};
      SMSRETRY_ENTRY e;
      while (seen.size() < 2 && walk.Next(&e)) seen.push_back(e.dwMsgId);
      WaitForSingleObject(answer, INFINITE);
      while ((last = walk.Next(&e))) seen.push_back(e.dwMsgId);
      error = walk.GetError();
      return DWORD{0};
    });
    dev().Settle();
    for (DWORD i = 0; i < c.added_while_waiting; ++i) {
      const SmsRetryRecord r = Report(c.stored + 1 + i, 2, 33);
      ASSERT_TRUE(store().AddRecord(&r));
    }
    SetEvent(answer);
    dev().Settle();
    EXPECT_EQ(seen, c.read);
    EXPECT_FALSE(last);
    EXPECT_EQ(error, c.error);
    CloseHandle(pass);
    CloseHandle(answer);
  }
}

// The store's operations on a store past their bound: a record beyond it is neither
// changed nor taken for missing (no report of it is added again), and a new message's
// report is refused rather than added unseen behind it.
TEST_F(Walks, OperationsWhoseWalkPassesItsBoundChangeNothingAndSaySo) {
  BoundWalks(4);
  Fill(5);
  const size_t writes = dev().trace().Count("database", "record.write");
  EXPECT_FALSE(store().UpdateById(5, 2, 34));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_FALSE(store().DeleteById(5));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  for (DWORD id : {5u, 6u}) {
    const SmsRetryRecord r = Report(id, 2, 34);
    EXPECT_FALSE(store().StoreReport(&r)) << id;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA)) << id;
  }
  EXPECT_EQ(dev().trace().Count("database", "record.write"), writes);
  EXPECT_EQ(dev().trace().Count("database", "record.delete"), 0u);
  EXPECT_EQ(StoredIds(), (Ids{1, 2, 3, 4, 5}));

  EXPECT_TRUE(store().UpdateById(4, 2, 34)) << "a record within the bound";
  EXPECT_TRUE(store().DeleteById(1));
  EXPECT_TRUE(store().UpdateById(5, 2, 34)) << "within the bound again";
  EXPECT_EQ(Records().back().retries, 1);
}

// A copy read before a wait names its record by identifier, time stamp and message
// identifier: a record deleted is gone, and so is one that took its identifier since (the
// copy's stamp or message identifier differ), while the walk that read it moves on as if
// nothing had been looked up.
TEST_F(Walks, AStoredCopyIsStillStoredOnlyAsTheRecordItWasReadFrom) {
  Fill(3);
  CSmsRetryWalk walk;
  ASSERT_TRUE(walk.Begin(db()));
  SMSRETRY_ENTRY first, second;
  ASSERT_TRUE(walk.Next(&first));
  ASSERT_TRUE(walk.Next(&second));
  EXPECT_TRUE(CSmsRetryWalk::StillStored(db(), second));
  SMSRETRY_ENTRY restamped = second;
  restamped.ftStamp.dwLowDateTime ^= 1;
  SMSRETRY_ENTRY renamed = second;
  renamed.dwMsgId = 9;
  for (const SMSRETRY_ENTRY* other : {&restamped, &renamed}) {
    SetLastError(0);
    EXPECT_FALSE(CSmsRetryWalk::StillStored(db(), *other));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
  }
  ASSERT_TRUE(store().DeleteById(1));
  EXPECT_FALSE(CSmsRetryWalk::StillStored(db(), first));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
  SMSRETRY_ENTRY third;
  ASSERT_TRUE(walk.Next(&third)) << "the walk's place did not move";
  EXPECT_EQ(third.dwMsgId, 3u);
  EXPECT_FALSE(walk.Next(&third));
}

// Another walk (a pass, with a handle of its own) deletes the record that an update or a
// delete is after. Under each seed the change lands before the record goes, or the walk
// finds it gone, or it found the record and lost it before its change. An update is TRUE
// exactly when it was written; otherwise there is no record to change (ERROR_NOT_FOUND),
// so that a report is stored anew. A delete is TRUE whenever it found the record: it is
// gone either way, and the success report must not be taken for a failure.
TEST_F(Walks, AChangeWhoseRecordAnotherWalkDeletedIsTheRecordGone) {
  for (const bool update : {true, false}) {
    int between = 0, done = 0, none = 0;
    for (uint64_t seed = 1; seed <= 40; ++seed) {
      SCOPED_TRACE(std::string(update ? "update" : "delete") + ", seed " + std::to_string(seed));
      Boot(Seeded(seed));
      Fill(3);
      const CEOID oid = Records()[1].oid;
      BOOL result = FALSE, pass_deleted = FALSE;
      DWORD error = 0;
      HANDLE h = dev().Spawn("report", [&] {
        result = update ? store().UpdateById(2, 2, 34) : store().DeleteById(2);
        error = GetLastError();
        return DWORD{0};
      });
      CloseHandle(h);
      h = dev().Spawn("pass", [&] {
        CSmsRetryDb own;
        pass_deleted = own.OpenLike(db()) && own.DeleteRecord(oid);
        return DWORD{0};
      });
      CloseHandle(h);
      dev().Settle();

      EXPECT_EQ(Records().size(), 2u);
      if (!result) {
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_FOUND));
        ++none;
      } else {
        ++done;
      }
      if (update) {
        EXPECT_TRUE(pass_deleted);
        bool written = false;
        for (const sim::TraceEvent* e : dev().trace().Find("database", "record.write"))
          written |= *e->Field("oid") == std::to_string(oid) && *e->Field("added") == "false";
        EXPECT_EQ(result != FALSE, written) << "TRUE exactly when the update was written";
      } else {
        EXPECT_TRUE(result || pass_deleted) << "one of the two deleted it";
        // Both say so only when the pass came between the report's find and its delete.
        if (result && pass_deleted) ++between;
      }
    }
    EXPECT_GT(done, 0);
    EXPECT_GT(none, 0);
    if (!update) {
      EXPECT_GT(between, 0) << "some seed lets the pass in between the find and the delete";
    }
  }
}

}  // namespace
}  // namespace storetest
