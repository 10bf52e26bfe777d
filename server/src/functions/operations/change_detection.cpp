/*
 * Turns one table's current readings and its stored baseline into row changes, choosing by which
 * readings are present: cumulative insert/update/delete counters first, then an auto-increment
 * value checked against row counts, then plain row counts. watermark_of builds the next baseline
 * from the same reading. largest ranks and trims the changes, and notification_type and title_of
 * label each one. Nothing here keeps state or touches storage.
 */
#include "functions/operations/change_detection.hpp"

#include <algorithm>
#include <tuple>

namespace varnel::functions::notify {
namespace {

// An absent reading maps to -1, the baseline's mark for "not available".
std::int64_t known(const std::optional<std::int64_t>& v) { return v.value_or(-1); }

// True only when the baseline was known and the new reading is present and lower; a -1 baseline
// never counts as a fall.
bool went_down(std::int64_t before, const std::optional<std::int64_t>& now) {
  return before >= 0 && now && *now < before;
}

// Records only a strict rise, with delta now minus before; an equal or lower value adds nothing.
void add_rise(std::vector<Change>& out, const std::string& table, ChangeKind kind,
              std::int64_t before, const std::optional<std::int64_t>& now) {
  if (before >= 0 && now && *now > before)
    out.push_back({table, kind, *now - before, before, *now});
}

}  // namespace

// When present, the auto-increment value takes the inserted slot, so a MySQL baseline compares
// like with like next time.
Watermark watermark_of(const TableReading& r) {
  return {known(r.auto_increment ? r.auto_increment : r.inserted), known(r.updated),
          known(r.deleted), known(r.row_count)};
}

std::vector<Change> changes_of(const TableReading& now, const std::optional<Watermark>& before) {
  std::vector<Change> out;
  // With no baseline there is nothing to compare against; the caller is left to store
  // watermark_of's result.
  if (!before) return out;
  const Watermark& b = *before;

  if (now.inserted || now.updated || now.deleted) {
    // One reset clears every counter of the table, so any fall means a fresh start.
    if (went_down(b.inserted, now.inserted) || went_down(b.updated, now.updated) ||
        went_down(b.deleted, now.deleted)) {
      return out;
    }
    add_rise(out, now.table, ChangeKind::inserted, b.inserted, now.inserted);
    add_rise(out, now.table, ChangeKind::updated, b.updated, now.updated);
    add_rise(out, now.table, ChangeKind::deleted, b.deleted, now.deleted);
    return out;
  }

  if (now.auto_increment) {
    if (went_down(b.inserted, now.auto_increment)) return out;  // truncated or re-created
    // Example: baseline inserted 100 and row_count 40, now auto-increment 105 and row_count 42.
    // That gives 5 inserted, 45 rows expected, and a shortfall of 3 reported as deleted with
    // previous 40 and current 42.
    const std::int64_t inserted =
        b.inserted >= 0 ? std::max<std::int64_t>(0, *now.auto_increment - b.inserted) : 0;
    add_rise(out, now.table, ChangeKind::inserted, b.inserted, now.auto_increment);
    // Rows that were added and are gone again, or older rows removed, show as a shortfall.
    if (b.row_count >= 0 && now.row_count) {
      const std::int64_t expected = b.row_count + inserted;
      if (*now.row_count < expected) {
        out.push_back({now.table, ChangeKind::deleted, expected - *now.row_count, b.row_count,
                       *now.row_count});
      }
    }
    return out;
  }

  // Only the net change is seen here: 3 rows added and 3 removed between checks report nothing.
  if (b.row_count >= 0 && now.row_count) {
    const std::int64_t delta = *now.row_count - b.row_count;
    if (delta > 0)
      out.push_back({now.table, ChangeKind::inserted, delta, b.row_count, *now.row_count});
    if (delta < 0) {
      out.push_back({now.table, ChangeKind::deleted, -delta, b.row_count, *now.row_count});
    }
  }
  return out;
}

std::vector<Change> largest(std::vector<Change> changes, std::size_t limit) {
  std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
    // Negating delta sorts larger changes first; ties fall back to table name and then to the
    // kind's declaration order.
    return std::make_tuple(-a.delta, a.table, static_cast<int>(a.kind)) <
           std::make_tuple(-b.delta, b.table, static_cast<int>(b.kind));
  });
  if (changes.size() > limit) changes.resize(limit);
  return changes;
}

std::string_view notification_type(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::inserted:
      return "row_inserted";
    case ChangeKind::updated:
      return "row_updated";
    case ChangeKind::deleted:
      return "row_deleted";
  }
  // Reached only by a value outside the three declared kinds.
  return "info";
}

std::string title_of(const Change& c) {
  const std::string n = std::to_string(c.delta);
  switch (c.kind) {
    case ChangeKind::inserted:
      return n + " new row(s) in " + c.table;
    case ChangeKind::updated:
      return n + " row(s) updated in " + c.table;
    case ChangeKind::deleted:
      return n + " row(s) deleted from " + c.table;
  }
  return n + " row(s) changed in " + c.table;
}

}  // namespace varnel::functions::notify
