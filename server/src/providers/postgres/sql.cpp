/*
 * Runs free SQL text from the console on one pooled connection and turns the results into JSON.
 * The session first gets a statement timeout and fixed output formats. The script is then sent in
 * single-row mode, and each libpq result is folded into a ScriptStatement that keeps raw text
 * until the script ends. Any open transaction is rolled back and DISCARD ALL runs, which frees the
 * connection for other queries. Only then are unknown column types read from pg_type and the cells
 * converted. A failing script returns its first error and the number of statements that finished;
 * a client-side timeout returns a timeout answer instead.
 */
#include <set>

#include "providers/postgres/provider_impl.hpp"
#include "providers/values.hpp"

namespace varnel::providers {

namespace {

// One statement's outcome in a script, kept as raw text until the script has finished (no
// other query can run on the connection before that).
struct ScriptStatement {
  // Column name and type OID for each column, taken once from the statement's first result.
  std::vector<std::pair<std::string, unsigned>> fields;
  std::vector<std::vector<std::optional<std::string>>> rows;
  std::int64_t row_count = 0;
  std::string command;
  bool returns_rows = false;
  bool fields_set = false;

  void take_fields(const PGresult* r) {
    // In single-row mode every row arrives as its own result, and the closing result repeats the
    // columns, so only the first result fills fields; without this guard every name would be
    // listed again.
    if (fields_set) return;
    for (int col = 0; col < PQnfields(r); ++col)
      fields.emplace_back(PQfname(r, col), PQftype(r, col));
    fields_set = true;
  }
  void take_row(const PGresult* r, int row) {
    // row_count counts every row, but rows stops growing at kMaxSqlRows. Three rows past the cap
    // leave row_count three above rows.size(), which later reports the statement as truncated.
    ++row_count;
    if (rows.size() >= kMaxSqlRows) return;  // counted, not kept
    std::vector<std::optional<std::string>> cells;
    for (int col = 0; col < PQnfields(r); ++col) cells.push_back(opt_cell(r, row, col));
    rows.push_back(std::move(cells));
  }
};

}  // namespace

boost::json::object PostgresProvider::run_sql(std::string_view text) {
  auto& impl = *impl_;
  auto lease = impl.borrow();
  PgConnection& c = *lease;
  const Stopwatch clock;
  std::vector<ScriptStatement> done;
  boost::json::object failure;
  try {
    // These are session settings, so they hold across any transaction the script opens or ends;
    // the DISCARD ALL at the end resets them.
    c.exec_simple("SET statement_timeout = " + sql_number(impl.budget.statement.count()) +
                      "; SET TimeZone = 'UTC'; SET DateStyle = 'ISO, YMD'; SET IntervalStyle = "
                      "'iso_8601'; SET extra_float_digits = 3; SET bytea_output = 'hex'",
                  impl.budget.statement);
    // send_script leaves the connection in single-row mode, so a SELECT yields one
    // PGRES_SINGLE_TUPLE per row and then a closing PGRES_TUPLES_OK with no rows.
    c.send_script(std::string(text));
    // One deadline covers the whole script, not each statement. It lies kClientGrace past the
    // server's own timeout, so the server normally reports the timeout first.
    const auto deadline = Clock::now() + impl.budget.statement + kClientGrace;
    ScriptStatement current;
    // next_result returns null once the script has no results left. If the deadline passes, it
    // sends a cancel, marks the connection broken and throws a timeout.
    while (auto r = c.next_result(deadline)) {
      switch (PQresultStatus(r.get())) {
        case PGRES_SINGLE_TUPLE:
          current.take_fields(r.get());
          current.take_row(r.get(), 0);
          break;
        case PGRES_TUPLES_OK:
        // A statement is finished here: either the zero-row TUPLES_OK that closes a single-row
        // SELECT, or a command result.
        case PGRES_COMMAND_OK: {
          current.take_fields(r.get());
          for (int i = 0; i < PQntuples(r.get()); ++i) current.take_row(r.get(), i);
          std::string status = PQcmdStatus(r.get());
          // Keeps the first word of the command tag: "INSERT 0 3" gives INSERT and "SELECT 5"
          // gives SELECT.
          current.command = status.substr(0, status.find(' '));
          current.returns_rows = PQresultStatus(r.get()) == PGRES_TUPLES_OK;
          const char* affected = PQcmdTuples(r.get());
          // For commands the affected count comes from the tag ("3" for "UPDATE 3"); a tag without
          // a count, such as CREATE TABLE, leaves 0. For queries row_count already holds every row
          // received.
          if (!current.returns_rows && affected && *affected) {
            current.row_count = std::strtoll(affected, nullptr, 10);
          }
          done.push_back(std::move(current));
          current = {};
          break;
        }
        // Output of COPY TO STDOUT is read and freed so the script can go on; none of it reaches
        // the answer.
        case PGRES_COPY_OUT: {
          char* buffer = nullptr;
          while (PQgetCopyData(c.raw(), &buffer, 0) > 0) PQfreemem(buffer);
          break;
        }
        case PGRES_COPY_IN:
          // Ending the copy with a message makes the server fail the COPY, and that failure then
          // arrives as an error result.
          PQputCopyEnd(c.raw(), "COPY FROM STDIN is not supported in the console");
          break;
        case PGRES_FATAL_ERROR:
        case PGRES_NONFATAL_ERROR: {
          // Only the first error is kept; any later error result is ignored.
          if (!failure.empty()) break;
          auto mapped = c.error_of(r.get());
          const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
          const char* primary = PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY);
          const char* hint = PQresultErrorField(r.get(), PG_DIAG_MESSAGE_HINT);
          const char* position = PQresultErrorField(r.get(), PG_DIAG_STATEMENT_POSITION);
          // This SQLSTATE is the one the code treats as a server-side timeout; for it, the mapped
          // text is reported instead of the server's own message.
          const bool timed_out = state && std::string_view(state) == "57014";
          failure["success"] = false;
          failure["error"] =
              timed_out ? std::string(mapped.what())
                        : scrub(primary ? primary : PQresultErrorMessage(r.get()), c.secrets());
          failure["sqlstate"] = state ? state : "";
          failure["detail"] = mapped.detail();
          failure["hint"] = hint ? scrub(hint, c.secrets()) : "";
          // The server's character position of the error within the script text, or null when it
          // gives none.
          if (position) {
            failure["position"] = std::strtoll(position, nullptr, 10);
          } else {
            failure["position"] = nullptr;
          }
          break;
        }
        default:
          break;
      }
    }
    // Leave nothing behind for the next user of this connection.
    if (PQtransactionStatus(c.raw()) != PQTRANS_IDLE)
      c.exec_simple("ROLLBACK", std::chrono::seconds(5));
    // DISCARD ALL cannot run inside a transaction block, so the ROLLBACK above must come first.
    c.exec_simple("DISCARD ALL", std::chrono::seconds(5));
  } catch (const ProviderError& e) {
    // After a client timeout, next_result has marked the connection broken, so reset_for_reuse
    // fails and the lease is discarded.
    if (!c.reset_for_reuse()) lease.discard();
    if (e.kind() == ErrorKind::timeout) {
      return {{"success", false},
              {"error", e.what()},
              {"sqlstate", "57014"},
              {"execution_time_ms", clock.elapsed_ms()}};
    }
    throw;
  }
  // Statements after the failing one never ran, so done.size() is the number that finished before
  // the error.
  if (!failure.empty()) {
    failure["execution_time_ms"] = clock.elapsed_ms();
    // As the MySQL console does: tells which statement of a script failed.
    failure["completed_statements"] = done.size();
    return failure;
  }
  // The script is over: now the connection may read type names for the answer.
  boost::json::array results;
  try {
    std::set<unsigned> oids;
    for (const auto& st : done) {
      for (const auto& [name, oid] : st.fields) {
        // Collects the OIDs without a cached TypeInfo. Array element types need a second pass,
        // because they are only known once the array's own pg_type row has been read.
        if (!c.type(oid)) oids.insert(oid);
      }
    }
    if (!oids.empty()) c.learn_types(oids, impl.budget.statement);
    std::set<unsigned> elements;
    for (unsigned oid : oids) {
      if (const TypeInfo* t = c.type(oid);
          t && t->category == 'A' && t->element && !c.type(t->element)) {
        elements.insert(t->element);
      }
    }
    if (!elements.empty()) c.learn_types(elements, impl.budget.statement);
  } catch (const ProviderError&) {
    if (!c.reset_for_reuse()) lease.discard();
    throw;
  }
  for (const auto& st : done) {
    boost::json::array fields;
    for (const auto& [name, oid] : st.fields) {
      const TypeInfo* t = c.type(oid);
      // "unknown" covers an OID for which pg_type returned no row.
      fields.emplace_back(boost::json::object{{"name", name}, {"type", t ? t->name : "unknown"}});
    }
    boost::json::array rows;
    for (const auto& cells : st.rows) {
      boost::json::object row;
      for (std::size_t i = 0; i < cells.size(); ++i) {
        // NULL stays JSON null; other cells go through convert, which can now use the array
        // information just learned.
        row[st.fields[i].first] = cells[i] ? impl.convert(c, st.fields[i].second, *cells[i])
                                           : boost::json::value(nullptr);
      }
      rows.emplace_back(std::move(row));
    }
    results.emplace_back(statement_result(
        st.command, st.row_count, std::move(fields), std::move(rows),
        st.returns_rows && st.row_count > static_cast<std::int64_t>(st.rows.size())));
  }
  return script_answer(std::move(results), clock.elapsed_ms());
}

}  // namespace varnel::providers
