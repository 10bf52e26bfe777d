#pragma once
// What changed in a project's tables since the last check, from what each kind of database can
// tell cheaply: PostgreSQL's cumulative insert/update/delete counters, MySQL's AUTO_INCREMENT
// and small-table counts, and plain row counts for document stores and REST-only access.
// Pure: the readings and the stored baselines go in, the changes and the new baselines come out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::functions::notify {

// One table as read now; a reading the database did not give stays empty.
struct TableReading {
  std::string table;
  std::optional<std::int64_t> inserted;  // cumulative counters (PostgreSQL)
  std::optional<std::int64_t> updated;
  std::optional<std::int64_t> deleted;
  std::optional<std::int64_t> auto_increment;  // next id (MySQL); rises with inserts
  std::optional<std::int64_t> row_count;       // exact rows
};

// The stored baseline of a table (`notification_watermarks`); -1 marks a reading that was not
// available. MySQL keeps AUTO_INCREMENT in `inserted`.
struct Watermark {
  std::int64_t inserted = -1;
  std::int64_t updated = -1;
  std::int64_t deleted = -1;
  std::int64_t row_count = -1;
};

enum class ChangeKind { inserted, updated, deleted };

struct Change {
  std::string table;
  ChangeKind kind;
  std::int64_t delta;
  std::int64_t previous;
  std::int64_t current;
  bool operator==(const Change&) const = default;
};

Watermark watermark_of(const TableReading& reading);

// The changes of one table. A table seen for the first time (`before` empty) only sets its
// baseline; a counter that went down (statistics reset, compute restart, table re-created)
// resets it silently.
std::vector<Change> changes_of(const TableReading& now, const std::optional<Watermark>& before);

// Largest changes first (then by table and kind, so the order is stable), at most `limit`.
std::vector<Change> largest(std::vector<Change> changes, std::size_t limit);

std::string_view notification_type(ChangeKind kind);

// "3 new row(s) in orders", "… row(s) updated in …", "… row(s) deleted from …".
std::string title_of(const Change& change);

}  // namespace varnel::functions::notify
