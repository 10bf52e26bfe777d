// Change detection from each kind of reading: which baselines give which notifications, and
// which falls stay silent.
#include <gtest/gtest.h>

#include "functions/operations/change_detection.hpp"

namespace varnel::functions::notify {
namespace {

using K = ChangeKind;

// before is empty when the table has never been read, and such a reading must only set a baseline.
struct Case {
  const char* name;
  TableReading now;
  std::optional<Watermark> before;
  std::vector<Change> expected;
};

// A reading made from per-table insert, update and delete counters, with no row count.
TableReading counters(std::int64_t ins, std::int64_t upd, std::int64_t del) {
  TableReading r;
  r.table = "orders";
  r.inserted = ins;
  r.updated = upd;
  r.deleted = del;
  return r;
}
// A reading made from a row count and, optionally, the next auto-increment value; either may be
// unknown.
TableReading counted(std::optional<std::int64_t> rows, std::optional<std::int64_t> next_id = {}) {
  TableReading r;
  r.table = "orders";
  r.row_count = rows;
  r.auto_increment = next_id;
  return r;
}

TEST(ChangeDetection, ReadingsAgainstBaselines) {
  // Watermark values run inserted, updated, deleted, row_count, with -1 for unknown. For row-count
  // readings, the inserted slot holds the auto-increment value.
  const Case cases[] = {
      {"first sight sets the baseline only", counters(9, 9, 9), std::nullopt, {}},
      {"counters that rose",
       counters(12, 10, 4),
       Watermark{10, 10, 1, -1},
       {{"orders", K::inserted, 2, 10, 12}, {"orders", K::deleted, 3, 1, 4}}},
      {"a statistics reset (one counter fell) is silent",
       counters(1, 50, 9),
       Watermark{10, 10, 1, -1},
       {}},
      {"row counts up mean inserts",
       counted(7),
       Watermark{-1, -1, -1, 5},
       {{"orders", K::inserted, 2, 5, 7}}},
      {"row counts down mean deletes",
       counted(3),
       Watermark{-1, -1, -1, 5},
       {{"orders", K::deleted, 2, 5, 3}}},
      {"an unknown count earlier is a new baseline", counted(30), Watermark{-1, -1, -1, -1}, {}},
      {"an uncounted table says nothing", counted(std::nullopt), Watermark{-1, -1, -1, 5}, {}},
      {"auto-increment rise with rows deleted meanwhile",
       counted(6, 21),
       Watermark{17, -1, -1, 3},
       {{"orders", K::inserted, 4, 17, 21}, {"orders", K::deleted, 1, 3, 6}}},
      {"auto-increment without a count (big table) still shows inserts",
       counted(std::nullopt, 30),
       Watermark{20, -1, -1, -1},
       {{"orders", K::inserted, 10, 20, 30}}},
      {"auto-increment that fell (table re-created) is silent",
       counted(0, 1),
       Watermark{20, -1, -1, 19},
       {}},
  };
  // Worked case: the auto-increment rose from 17 to 21, so 4 inserts. The rows should then be 3 +
  // 4 = 7 but are 6, so 1 delete is reported, carrying the row counts 3 and 6.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(changes_of(c.now, c.before), c.expected);
  }
}

TEST(ChangeDetection, BaselinesKeepWhatWasReadAndMarkTheRest) {
  // A counter reading keeps its three counters and marks the row count -1. A counted reading
  // stores its auto-increment 12 in inserted and its row count 8, and marks updated and deleted
  // -1.
  const Watermark pg = watermark_of(counters(3, 4, 5));
  EXPECT_EQ(std::vector<std::int64_t>({pg.inserted, pg.updated, pg.deleted, pg.row_count}),
            std::vector<std::int64_t>({3, 4, 5, -1}));
  const Watermark my = watermark_of(counted(8, 12));
  EXPECT_EQ(std::vector<std::int64_t>({my.inserted, my.updated, my.deleted, my.row_count}),
            std::vector<std::int64_t>({12, -1, -1, 8}));
}

TEST(ChangeDetection, LargestChangesFirstWithAStableOrderForTies) {
  const std::vector<Change> all = {{"b", K::inserted, 5, 0, 5},
                                   {"a", K::deleted, 5, 5, 0},
                                   {"c", K::updated, 1, 0, 1},
                                   {"a", K::inserted, 9, 0, 9}};
  // Ranks by amount, largest first, and keeps the first 3. The tie at 5 puts table a before b
  // although b comes first in the input, and c's change of 1 is dropped.
  const auto top = largest(all, 3);
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(top[0], (Change{"a", K::inserted, 9, 0, 9}));
  EXPECT_EQ(top[1], (Change{"a", K::deleted, 5, 5, 0}));
  EXPECT_EQ(top[2], (Change{"b", K::inserted, 5, 0, 5}));
}

}  // namespace
}  // namespace varnel::functions::notify
