// Read positions: each handle walks on its own, past records deleted under it, on to
// records added meanwhile; seeks; walks in a sort order.
#include <gtest/gtest.h>

#include "db_fixture.h"

namespace {

using namespace dbtest;
using Ids = std::vector<DWORD>;

class Walks : public DeviceDb {
 protected:
  void SetUp() override {
    DeviceDb::SetUp();
    guid_ = Mount();
    CreateStore(guid_);
    writer_ = Open(guid_);
  }
  void TearDown() override {
    CloseHandle(writer_);
    DeviceDb::TearDown();
  }
  std::vector<CEOID> AddIds(const Ids& ids) {
    std::vector<CEOID> oids;
    for (DWORD id : ids) oids.push_back(Add(writer_, id));
    return oids;
  }
  DWORD NextId(HANDLE h) {
    Read r;
    return Next(h, &r) ? r.Ui4Of(kId) : 0;
  }

  CEGUID guid_;
  HANDLE writer_ = nullptr;
};

TEST_F(Walks, TwoHandlesInterleavedEachMeetEveryRecordOnce) {
  AddIds({1, 2, 3, 4});
  HANDLE a = Open(guid_), b = Open(guid_);
  ASSERT_NE(CeSeekDatabaseEx(a, CEDB_SEEK_BEGINNING, 0, 0, nullptr), 0u);
  Ids seen_a, seen_b;
  seen_a.push_back(NextId(a));
  seen_a.push_back(NextId(a));
  ASSERT_NE(CeSeekDatabaseEx(b, CEDB_SEEK_BEGINNING, 0, 0, nullptr), 0u);  // b starts over; a stays
  for (int i = 0; i < 4; ++i) {
    seen_b.push_back(NextId(b));
    if (DWORD id = NextId(a)) seen_a.push_back(id);
  }
  EXPECT_EQ(seen_a, (Ids{1, 2, 3, 4}));
  EXPECT_EQ(seen_b, (Ids{1, 2, 3, 4}));
  CloseHandle(a);
  CloseHandle(b);
}

TEST_F(Walks, RecordsDeletedUnderAWalkAreSkippedWithoutLosingThePlace) {
  std::vector<CEOID> oids = AddIds({1, 2, 3, 4, 5});
  HANDLE walk = Open(guid_);
  ASSERT_NE(CeSeekDatabaseEx(walk, CEDB_SEEK_BEGINNING, 0, 0, nullptr), 0u);
  EXPECT_EQ(NextId(walk), 1u);
  EXPECT_EQ(NextId(walk), 2u);
  // Another handle removes the record just read and the one the walk would read next.
  ASSERT_TRUE(CeDeleteRecord(writer_, oids[1]));
  ASSERT_TRUE(CeDeleteRecord(writer_, oids[2]));
  EXPECT_EQ(NextId(walk), 4u);
  // The walk removes its own current record, as a pass does, and goes on.
  ASSERT_TRUE(CeDeleteRecord(walk, oids[3]));
  EXPECT_EQ(NextId(walk), 5u);
  EXPECT_EQ(NextId(walk), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
  CloseHandle(walk);
}

// Deletes in waves, the second leaving more of the store deleted than kept: after each, a
// walk begun before them goes on where it was, and every seek and index counts only the
// records still there.
TEST_F(Walks, WavesOfDeletesLeaveWalksSeeksAndIndexesRight) {
  Ids ids;
  for (DWORD id = 1; id <= 40; ++id) ids.push_back(id);
  std::vector<CEOID> oids = AddIds(ids);
  std::vector<size_t> kept(ids.size());  // indices into ids, in id order
  for (size_t i = 0; i < kept.size(); ++i) kept[i] = i;
  HANDLE walk = Open(guid_);
  HANDLE seeker = Open(guid_);
  ASSERT_NE(CeSeekDatabaseEx(walk, CEDB_SEEK_BEGINNING, 0, 0, nullptr), 0u);
  DWORD last_read = 0;
  for (int i = 0; i < 5; ++i) last_read = NextId(walk);
  ASSERT_EQ(last_read, 5u);

  auto drop = [&](auto gone) {
    std::vector<size_t> left;
    for (size_t i : kept) {
      if (gone(ids[i])) {
        ASSERT_TRUE(CeDeleteRecord(writer_, oids[i])) << ids[i];
      } else {
        left.push_back(i);
      }
    }
    kept = left;
  };
  auto check = [&](const char* wave) {
    SCOPED_TRACE(wave);
    EXPECT_EQ(CeSeekDatabaseEx(seeker, CEDB_SEEK_BEGINNING, static_cast<DWORD>(kept.size()), 0, nullptr), 0u);
    for (size_t k = 0; k < kept.size(); ++k) {
      DWORD index = 99;
      EXPECT_EQ(CeSeekDatabaseEx(seeker, CEDB_SEEK_BEGINNING, static_cast<DWORD>(k), 0, nullptr), oids[kept[k]]) << k;
      EXPECT_EQ(CeSeekDatabaseEx(seeker, CEDB_SEEK_CEOID, oids[kept[k]], 0, &index), oids[kept[k]]) << k;
      EXPECT_EQ(index, DWORD(k));
    }
    if (!kept.empty()) {
      EXPECT_EQ(CeSeekDatabaseEx(seeker, CEDB_SEEK_END, 0, 0, nullptr), oids[kept.back()]);
    }
    // The walk's next record: the first kept one beyond what it read last.
    DWORD expected = 0;
    for (size_t i : kept)
      if (ids[i] > last_read) {
        expected = ids[i];
        break;
      }
    last_read = NextId(walk);
    EXPECT_EQ(last_read, expected);
  };
  drop([](DWORD id) { return id % 2 == 0 && id > 6; });  // 17 of 40 go
  check("fewer deleted than kept");
  drop([](DWORD id) { return id < 4 || (id > 10 && id < 30); });  // 13 more: 30 of 40 gone
  check("more deleted than kept");
  oids.push_back(AddIds({41})[0]);
  ids.push_back(41);
  kept.push_back(ids.size() - 1);
  check("one added after");
  drop([](DWORD id) { return id != 41; });
  check("all but the last gone");
  drop([](DWORD) { return true; });
  check("none left");
  CloseHandle(seeker);
  CloseHandle(walk);
}

TEST_F(Walks, ARecordSoughtAndThenDeletedGivesWayToTheNext) {
  std::vector<CEOID> oids = AddIds({1, 2, 3});
  HANDLE walk = Open(guid_);
  ASSERT_EQ(CeSeekDatabaseEx(walk, CEDB_SEEK_BEGINNING, 0, 0, nullptr), oids[0]);
  ASSERT_TRUE(CeDeleteRecord(writer_, oids[0]));
  EXPECT_EQ(NextId(walk), 2u);
  CloseHandle(walk);
}

TEST_F(Walks, RecordsAddedDuringAWalkAreMetAtItsEnd) {
  AddIds({1, 2});
  HANDLE walk = Open(guid_);
  ASSERT_NE(CeSeekDatabaseEx(walk, CEDB_SEEK_BEGINNING, 0, 0, nullptr), 0u);
  EXPECT_EQ(NextId(walk), 1u);
  AddIds({3});
  EXPECT_EQ(NextId(walk), 2u);
  EXPECT_EQ(NextId(walk), 3u);
  EXPECT_EQ(NextId(walk), 0u);
  AddIds({4});  // even after the end was reached
  EXPECT_EQ(NextId(walk), 4u);
  CloseHandle(walk);
}

TEST_F(Walks, AWriteDuringAWalkDoesNotMoveIt) {
  std::vector<CEOID> oids = AddIds({1, 2, 3});
  HANDLE walk = Open(guid_);
  ASSERT_NE(CeSeekDatabaseEx(walk, CEDB_SEEK_BEGINNING, 0, 0, nullptr), 0u);
  EXPECT_EQ(NextId(walk), 1u);
  CEPROPVAL count = Ui4(kRetries, 1);
  ASSERT_EQ(CeWriteRecordProps(walk, oids[0], 1, &count), oids[0]);
  ASSERT_EQ(CeWriteRecordProps(walk, oids[2], 1, &count), oids[2]);
  EXPECT_EQ(NextId(walk), 2u);
  Read r;
  ASSERT_EQ(Next(walk, &r), oids[2]);
  EXPECT_EQ(r.Ui4Of(kRetries), 1u);
  CloseHandle(walk);
}

TEST_F(Walks, WithoutAutoIncrementAReadStaysOnItsRecord) {
  AddIds({1, 2, 3});
  HANDLE h = Open(guid_, nullptr, 0);
  ASSERT_NE(CeSeekDatabaseEx(h, CEDB_SEEK_BEGINNING, 0, 0, nullptr), 0u);
  EXPECT_EQ(NextId(h), 1u);
  EXPECT_EQ(NextId(h), 1u);
  ASSERT_NE(CeSeekDatabaseEx(h, CEDB_SEEK_CURRENT, 1, 0, nullptr), 0u);
  EXPECT_EQ(NextId(h), 2u);
  CloseHandle(h);
}

TEST_F(Walks, SeeksByPlaceAndById) {
  std::vector<CEOID> oids = AddIds({10, 20, 30, 40});
  HANDLE h = Open(guid_, nullptr, 0);
  struct Case {
    const char* name;
    DWORD type;
    DWORD value;
    int expected;  // index into oids, -1 for none
  } const cases[] = {
      {"from the beginning, 0", CEDB_SEEK_BEGINNING, 0, 0},
      {"from the beginning, 2", CEDB_SEEK_BEGINNING, 2, 2},
      {"forward from here", CEDB_SEEK_CURRENT, 1, 3},
      {"back from here", CEDB_SEEK_CURRENT, static_cast<DWORD>(-3), 0},
      {"from the end, 0 is the last", CEDB_SEEK_END, 0, 3},
      {"from the end, 1", CEDB_SEEK_END, 1, 2},
      {"by id", CEDB_SEEK_CEOID, oids[1], 1},
      {"past the end", CEDB_SEEK_BEGINNING, 4, -1},
      {"before the beginning", CEDB_SEEK_END, 4, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD index = 99;
    const CEOID oid = CeSeekDatabaseEx(h, c.type, c.value, 0, &index);
    if (c.expected < 0) {
      EXPECT_EQ(oid, 0u);
      EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
      continue;
    }
    EXPECT_EQ(oid, oids[static_cast<size_t>(c.expected)]);
    EXPECT_EQ(index, DWORD(c.expected));
    EXPECT_EQ(NextId(h), (c.expected + 1) * 10u);
  }
  EXPECT_EQ(CeSeekDatabaseEx(h, CEDB_SEEK_CEOID, oids[3] + 100, 0, nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_FOUND));
  EXPECT_EQ(CeSeekDatabaseEx(h, 0x20 /* a value seek */, 0, 0, nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

  // A failed seek leaves the position past the last record: the next added is read next.
  EXPECT_EQ(CeSeekDatabaseEx(h, CEDB_SEEK_BEGINNING, 9, 0, nullptr), 0u);
  EXPECT_EQ(NextId(h), 0u);
  AddIds({50});
  EXPECT_EQ(NextId(h), 50u);
  CloseHandle(h);
}

TEST_F(Walks, AWalkInASortOrderFollowsItsKeys) {
  AddIds({30, 10, 20});
  CEPROPVAL no_id[2] = {Ui4(kClass, 3), Ui4(kCause, 1)};  // lacks the key: first, as the order asks
  CeWriteRecordProps(writer_, 0, 2, no_id);
  CEDBASEINFOEX info = RetryStoreInfo();
  HANDLE by_id = Open(guid_, &info.rgSortSpecs[1]);
  EXPECT_EQ(WalkIds(by_id), (Ids{0, 10, 20, 30}));

  // Changing a key during the walk moves the record; the walk goes on from its place.
  ASSERT_NE(CeSeekDatabaseEx(by_id, CEDB_SEEK_BEGINNING, 0, 0, nullptr), 0u);
  EXPECT_EQ(NextId(by_id), 0u);
  Read r;
  ASSERT_NE(Next(by_id, &r), 0u);
  EXPECT_EQ(r.Ui4Of(kId), 10u);
  CEPROPVAL later = Ui4(kId, 25);
  ASSERT_NE(CeWriteRecordProps(by_id, r.oid, 1, &later), 0u);
  EXPECT_EQ(NextId(by_id), 20u);
  EXPECT_EQ(NextId(by_id), 25u);
  EXPECT_EQ(NextId(by_id), 30u);

  // The same records in the order they were added, with no sort order named.
  EXPECT_EQ(WalkIds(writer_), (Ids{30, 25, 20, 0}));
  CloseHandle(by_id);
}

TEST_F(Walks, AUniqueSortOrderRefusesASecondRecordWithItsKey) {
  CEDBASEINFOEX info = RetryStoreInfo(u"Unique");
  info.wNumSortOrder = 1;
  info.rgSortSpecs[0].rgPropID[0] = kId;
  info.rgSortSpecs[0].wKeyFlags = CEDB_SORT_UNIQUE;
  info.rgSortSpecs[0].rgdwFlags[0] = CEDB_SORT_NONNULL;
  ASSERT_NE(CeCreateDatabaseWithProps(&guid_, &info, 0, nullptr), 0u);
  CEOID oid = 0;
  HANDLE h = CeOpenDatabaseInSession(nullptr, &guid_, &oid, const_cast<LPWSTR>(u"Unique"), &info.rgSortSpecs[0],
                                     CEDB_AUTOINCREMENT, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CEPROPVAL one[2] = {Ui4(kId, 1), Ui4(kClass, 2)};
  const CEOID first = CeWriteRecordProps(h, 0, 2, one);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(CeWriteRecordProps(h, 0, 2, one), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(CeWriteRecordProps(h, first, 2, one), first) << "a record may keep its own key";
  CEPROPVAL drop = Removed(kId);
  EXPECT_EQ(CeWriteRecordProps(h, first, 1, &drop), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  CloseHandle(h);
}

}  // namespace
