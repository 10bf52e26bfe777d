/*
 * Runs caller-supplied SQL text, which may hold several statements, on a pooled connection and
 * returns one JSON answer. Multi-statement mode is switched on only for this call. Each result set
 * is streamed from the server, and its columns are described with field_of and type_name. Its
 * cells are turned into JSON by convert, keeping at most kMaxSqlRows rows while still counting
 * them all. The first failing statement stops the loop and is reported in place of the results.
 * The session is then reset and set up again, so the next borrower of the connection starts clean.
 */
#include "providers/mysql/provider_impl.hpp"
#include "core/utf8.hpp"
#include "providers/mysql/values.hpp"
#include "providers/values.hpp"

namespace varnel::providers {

boost::json::object MysqlProvider::run_sql(std::string_view text) {
  // Started before the connection is borrowed, so execution_time_ms also covers any pool wait or
  // new connect.
  const Stopwatch clock;
  return impl_->with_connection([&](MysqlConnection& c) -> boost::json::object {
    MYSQL* m = c.raw();
    boost::json::array results;
    boost::json::object failure;
    // Switched on for this call only and off again below, because every other method on a pooled
    // connection expects one statement per query.
    mysql_set_server_option(m, MYSQL_OPTION_MULTI_STATEMENTS_ON);
    // Records the current statement's error in failure. Timeout text comes from the mapped error,
    // and any other server message is scrubbed of the connection's secrets. A client-side code
    // (2000–2999) marks the connection broken, and then the mapped error is thrown so the pool
    // drops the connection. Otherwise the caller breaks out and the remaining statements do not
    // run.
    auto statement_failed = [&] {
      const unsigned code = mysql_errno(m);
      auto mapped = c.error(code, mysql_error(m));
      failure = {
          {"success", false},
          {"error", mapped.kind() == ErrorKind::timeout ? std::string(mapped.what())
                                                        : scrub(mysql_error(m), c.secrets())},
          {"errno", code},
          {"sqlstate", core::make_valid_utf8(mysql_sqlstate(m))}};
      if (c.broken()) throw mapped;
    };
    // A failure here means the first statement failed, so results stays empty and no
    // completed_statements count is added.
    if (mysql_real_query(m, text.data(), text.size()) != 0) {
      statement_failed();
    } else {
      for (;;) {
        boost::json::object current;
        // mysql_use_result streams rows instead of buffering the whole set, so every row must be
        // fetched before mysql_next_result can move on.
        if (MYSQL_RES* res = mysql_use_result(m)) {
          std::unique_ptr<MYSQL_RES, ResCloser> owned(res);
          const unsigned n = mysql_num_fields(res);
          MYSQL_FIELD* raw_fields = mysql_fetch_fields(res);
          std::vector<MysqlField> fields;
          boost::json::array field_list;
          for (unsigned i = 0; i < n; ++i) {
            fields.push_back(field_of(raw_fields[i]));
            field_list.emplace_back(boost::json::object{{"name", fields.back().name},
                                                        {"type", type_name(fields.back())}});
          }
          boost::json::array rows;
          std::int64_t count = 0;
          while (MYSQL_ROW row = mysql_fetch_row(res)) {
            ++count;
            // Rows past the cap are still fetched, both so row_count is exact and because a
            // streamed set has to be drained.
            if (rows.size() >= kMaxSqlRows) continue;  // counted, not kept
            unsigned long* lengths = mysql_fetch_lengths(res);
            boost::json::object o;
            for (unsigned i = 0; i < n; ++i) {
              // A null cell pointer is SQL NULL. The explicit length keeps binary cells that
              // contain zero bytes whole.
              o[fields[i].name] = row[i] ? convert(fields[i], std::string_view(row[i], lengths[i]))
                                         : boost::json::value(nullptr);
            }
            rows.emplace_back(std::move(o));
          }
          // mysql_fetch_row returns null both at the end and on an error such as a timeout
          // mid-stream; only the error number tells them apart.
          if (mysql_errno(m) != 0) {
            statement_failed();
            break;
          }
          // If the cap were 1000 and 1500 rows arrived, row_count is 1500, 1000 rows are kept and
          // truncated is true.
          const bool truncated = count > static_cast<std::int64_t>(rows.size());
          current =
              statement_result("SELECT", count, std::move(field_list), std::move(rows), truncated);
        } else if (mysql_field_count(m) == 0) {
          const auto affected = static_cast<std::int64_t>(mysql_affected_rows(m));
          current = statement_result("EXECUTE", affected, {}, {}, false);
          current["affected_rows"] = affected;
          current["insert_id"] = static_cast<std::int64_t>(mysql_insert_id(m));
        } else {
          // Fields were announced but no result could be read, so this counts as a failure of the
          // statement.
          statement_failed();
          break;
        }
        results.emplace_back(std::move(current));
        // mysql_next_result returns -1 when no statements are left, 0 when another result is
        // ready, and a positive value when the next statement failed.
        int next = mysql_next_result(m);
        if (next < 0) break;
        if (next > 0) {
          statement_failed();
          break;
        }
      }
    }
    // Turned off before the reset, on both the success and failure paths, so the pooled connection
    // goes back in single-statement mode.
    mysql_set_server_option(m, MYSQL_OPTION_MULTI_STATEMENTS_OFF);
    // Leave no transaction, variable or temporary table behind for the next user.
    if (mysql_reset_connection(m) != 0) {
      // Called for its side effect: a client-side code marks the connection broken, so the pool
      // discards it after the throw.
      c.error(mysql_errno(m), mysql_error(m));
      throw ProviderError(ErrorKind::unavailable, "The connection to the database was lost.");
    }
    // The reset restores server defaults. The statement time limit and time zone must therefore be
    // applied again, and the escape mode read again.
    impl_->setup_session(c);
    // A non-empty failure means some statement failed. Earlier statements are reported only by
    // count, not by their results.
    if (!failure.empty()) {
      failure["execution_time_ms"] = clock.elapsed_ms();
      if (!results.empty()) failure["completed_statements"] = results.size();
      return failure;
    }
    return script_answer(std::move(results), clock.elapsed_ms());
  });
}

}  // namespace varnel::providers
