/*
 * Serves the table endpoints. handle applies the request limits, resolves the table, reads the
 * Prefer and Accept headers, and dispatches to read, insert, update or remove, turning RestError
 * and store errors into JSON error bodies. Reads build SQL through build_select and keep plans in
 * a bounded LRU cache keyed by table, query text, Range, count flag and signed-in state; the
 * caller's id is written into the plan's parameter slot on every use. Writes run in
 * write_transaction, check the table's rules in code or in the SQL, and read affected rows back
 * through the select rule when the client asks for them. not_null_ is filled once at construction
 * and only read afterwards.
 */
#include "rest/service.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <map>
#include <set>

#include "core/ids.hpp"
#include "core/text_limits.hpp"
#include "rest/convert.hpp"
#include "rest/encode.hpp"
#include "rest/errors.hpp"
#include "store/values.hpp"

namespace varnel::rest {
namespace {

// Past 512 plans, the least recently used one is evicted.
constexpr std::size_t kPlanCacheSize = 512;
// Key lists are split into chunks of this size, so 1200 keys take three statements of 500, 500 and
// 200.
constexpr std::size_t kKeyChunk = 500;  // primary keys per IN (…) when reading rows back
// Error texts quote request values (bounded by echo_value); this bounds the whole text.
constexpr std::size_t kMaxErrorText = 2000;

namespace json = boost::json;

// Only representation produces a body from written; minimal and headers_only both give an empty
// response.
enum class Return { minimal, representation, headers_only };
enum class Resolution { none, merge, ignore };

// The defaults when no Prefer applies: no body, no count, no conflict handling, missing keys
// stored as null, and a commit at the end.
struct Preferences {
  Return ret = Return::minimal;
  bool count = false;
  Resolution resolution = Resolution::none;
  bool missing_default = false;
  bool rollback = false;
};

// ASCII-only lowercasing that does not depend on the locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// Strips only spaces and tabs.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Prefer may come as several headers and as comma-separated lists; unknown ones are ignored.
Preferences preferences(const http::Request& request) {
  Preferences p;
  for (const auto& [name, value] : request.headers) {
    if (name != "prefer") continue;
    std::size_t start = 0;
    // Splits each Prefer header on commas. When items repeat, the last one wins, so
    // "return=minimal, return=representation" gives representation. All three count variants just
    // turn counting on, and the total is then computed with a COUNT query.
    while (start <= value.size()) {
      std::size_t end = value.find(',', start);
      if (end == std::string::npos) end = value.size();
      const std::string item = lower(trim(std::string_view(value).substr(start, end - start)));
      start = end + 1;
      if (item == "return=representation") p.ret = Return::representation;
      if (item == "return=minimal") p.ret = Return::minimal;
      if (item == "return=headers-only") p.ret = Return::headers_only;
      if (item == "count=exact" || item == "count=planned" || item == "count=estimated") {
        p.count = true;
      }
      if (item == "resolution=merge-duplicates") p.resolution = Resolution::merge;
      if (item == "resolution=ignore-duplicates") p.resolution = Resolution::ignore;
      if (item == "missing=default") p.missing_default = true;
      if (item == "tx=rollback") p.rollback = true;
      if (end == value.size()) break;
    }
  }
  return p;
}

struct Media {
  bool object = false;
  bool strip_nulls = false;
};

// Takes the first acceptable type in header order and ignores quality values. A missing or blank
// Accept selects arrays. "nulls=stripped" is recognised anywhere in the chosen item. "text/html,
// application/json" selects a JSON array, while "text/html" alone gives 406 quoting text/html.
Media media(const http::Request& request) {
  Media m;
  const auto accept = request.header("accept");
  if (!accept || trim(*accept).empty()) return m;
  std::string refused;
  std::size_t start = 0;
  const std::string value(*accept);
  while (start <= value.size()) {
    std::size_t end = value.find(',', start);
    if (end == std::string::npos) end = value.size();
    const std::string item = lower(trim(std::string_view(value).substr(start, end - start)));
    start = end + 1;
    const std::string type(trim(std::string_view(item).substr(0, item.find(';'))));
    const bool stripped = item.find("nulls=stripped") != std::string::npos;
    if (type == "application/vnd.pgrst.object+json" || type == "application/vnd.pgrst.object") {
      m.object = true;
      m.strip_nulls = stripped;
      return m;
    }
    if (type == "application/json" || type == "*/*" || type == "application/*" ||
        type == "application/vnd.pgrst.array+json") {
      m.strip_nulls = stripped;
      return m;
    }
    if (refused.empty()) refused = type;
    if (end == value.size()) break;
  }
  throw RestError(406, "PGRST107", "None of these media types are available: " + core::echo_value(refused));
}

// Answers 401 to anonymous callers and 403 to signed-in ones. The USING variant is used when a
// merge upsert meets existing rows the update rule excludes.
RestError rls_violation(bool signed_in, const Table& table, bool using_expression = false) {
  return RestError(signed_in ? 403 : 401, "42501",
                   "new row violates row-level security policy" +
                       std::string(using_expression ? " (USING expression)" : "") +
                       " for table \"" + table.name + "\"");
}

RestError permission(bool signed_in, const Table& table) {
  return RestError(signed_in ? 403 : 401, "42501", "permission denied for table " + table.name);
}

RestError unknown_body_column(const Table& table, std::string_view column) {
  return RestError(400, "PGRST204",
                   "Could not find the '" + core::echo_value(column) + "' column of '" +
                       table.name + "' in the schema cache");
}

// Raised whenever the single-object media type is requested and the result does not have exactly
// one row.
RestError object_count(std::size_t rows) {
  return RestError(406, "PGRST116", "JSON object requested, multiple (or no) rows returned",
                   "The result contains " + std::to_string(rows) + " rows");
}

// Maps the store's SQLSTATE codes to HTTP statuses. Unique and foreign-key violations,
// serialization failures and deadlocks give 409, lock waits 503, cancelled statements 504, and
// data or constraint errors 400. Codes not listed are logged and answered with a fixed 500
// message, so the store's own text is not sent to the client.
RestError from_store(const store::StoreError& e, bool signed_in) {
  static const std::map<std::string, int> kStatus{
      {"23505", 409}, {"23503", 409}, {"23502", 400}, {"23514", 400}, {"23000", 400},
      {"22P02", 400}, {"22007", 400}, {"22008", 400}, {"22003", 400}, {"22001", 400},
      {"22023", 400}, {"22025", 400}, {"P0001", 400}, {"21000", 400}, {"42P10", 400},
      {"42703", 400}, {"40001", 409}, {"40P01", 409}, {"55P03", 503}, {"57014", 504},
      // Text the store cannot take, and requests past a statement limit of the store.
      {"22021", 400}, {"22P05", 400}, {"54000", 400}, {"54001", 400}, {"54011", 400},
  };
  if (e.code == "42501") return RestError(signed_in ? 403 : 401, e.code, e.what());
  const auto it = kStatus.find(e.code);
  if (it == kStatus.end()) {
    spdlog::error("rest: store error {}: {}", e.code, e.what());
    return RestError(500, e.code, "The database could not complete the request");
  }
  std::optional<std::string> details;
  if (!e.details.empty()) details = e.details;
  return RestError(it->second, e.code, e.what(), details);
}

http::Response json_response(int status, std::string body, bool object) {
  http::Response r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", object ? "application/vnd.pgrst.object+json; charset=utf-8"
                                                : "application/json; charset=utf-8");
  return r;
}

// Builds the JSON error body by hand, with the keys code, details, hint and message. details, hint
// and message are each cut to kMaxErrorText, and absent values are written as null.
http::Response error_body(const RestError& e) {
  const auto text = [](std::string_view t) { return core::bounded_text(t, kMaxErrorText); };
  std::string body = "{\"code\":";
  append_json_string(body, e.code);
  body += ",\"details\":";
  if (e.details) {
    append_json_string(body, text(*e.details));
  } else {
    body += "null";
  }
  body += ",\"hint\":";
  if (e.hint) {
    append_json_string(body, text(*e.hint));
  } else {
    body += "null";
  }
  body += ",\"message\":";
  append_json_string(body, text(e.what()));
  body += "}";
  return json_response(e.status, std::move(body), false);
}

// The caller's id when it is a well-formed user id, else empty (treated as anonymous).
std::string caller_id(const http::Caller& caller) {
  if (!caller.signed_in()) return "";
  // Owner checks and owner-column filling use the normalized id returned here, not the raw one
  // from the token.
  auto id = core::normalize_uuid(caller.user_id);
  if (!id) {
    spdlog::warn("rest: caller id is not a uuid; treating the request as anonymous");
    return "";
  }
  return *id;
}

// "0-24" (Range header, items) → offset and limit.
void apply_range(const http::Request& request, Query& q) {
  // "items=0-24" gives offset 0 and limit 25. Values already set in the query string take
  // precedence.
  const auto range = request.header("range");
  if (!range) return;
  std::string_view r = trim(*range);
  if (r.substr(0, 6) == "items=") r.remove_prefix(6);
  const auto dash = r.find('-');
  if (dash == std::string_view::npos) return;
  auto number = [](std::string_view s) -> std::optional<std::int64_t> {
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
      // Rejects non-digits, and any value large enough to overflow int64 when the next digit is
      // added, which leaves the range unapplied.
      if (c < '0' || c > '9' || v > (INT64_MAX - 9) / 10) return std::nullopt;
      v = v * 10 + (c - '0');
    }
    return v;
  };
  const auto from = number(r.substr(0, dash));
  const auto to = number(r.substr(dash + 1));
  if (!from) return;
  if (!q.offset) q.offset = *from;
  // An open end such as "10-" sets only the offset, and a reversed range such as "5-2" sets the
  // offset but no limit.
  if (to && *to >= *from && !q.limit) q.limit = *to - *from + 1;
}

// Cached plans hold no caller id, so each use writes the current caller into its slot. A negative
// slot means the plan takes no caller parameter.
void set_caller(std::vector<store::Value>& params, int slot, const std::string& caller) {
  if (slot >= 0) params[static_cast<std::size_t>(slot)] = caller;
}

// Gives the text of string and integer values and an empty string for anything else, including
// null. Keys are matched and ids compared through this text.
std::string key_text(const store::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  return "";
}

// Runs `body` in a transaction; commits unless it throws or the client asked to roll back.
template <typename Body>
http::Response write_transaction(store::Store& store, bool rollback, Body&& body) {
  // The work and the commit share one session. tx=rollback runs the whole write and builds the
  // response, then discards the changes. A failing rollback is ignored so that the original
  // exception propagates.
  auto session = store.session();
  session->begin();
  try {
    http::Response r = body(*session);
    if (rollback) {
      session->rollback();
    } else {
      session->commit();
    }
    return r;
  } catch (...) {
    try {
      session->rollback();
    } catch (...) {
    }
    throw;
  }
}

// The rows with these keys as the caller may read them, in the order of `keys`. Throws the
// row-level error when one of them cannot be read.
std::vector<store::Row> read_back(store::Session& s, const Registry& registry, const Table& t,
                                  const std::vector<SelectItem>& select,
                                  const std::vector<store::Value>& keys, store::Dialect dialect,
                                  const std::string& caller, std::vector<Field>& fields) {
  std::map<std::string, store::Row> by_key;
  std::size_t k = 0;
  // A do-while loop, so that with zero keys a plan is still built to fill fields, while the empty
  // chunk skips the query.
  do {
    const auto end = std::min(keys.size(), k + kKeyChunk);
    const std::vector<store::Value> chunk(keys.begin() + static_cast<std::ptrdiff_t>(k),
                                          keys.begin() + static_cast<std::ptrdiff_t>(end));
    SelectSpec spec;
    spec.select = &select;
    spec.keys = &chunk;
    spec.with_key = true;
    SelectPlan plan = build_select(registry, t, spec, dialect, caller);
    fields = plan.fields;
    if (!chunk.empty()) {
      set_caller(plan.params, plan.caller_slot, caller);
      for (auto& r : s.execute(plan.sql, plan.params).rows) {
        // Rows are indexed by the key column the plan adds (with_key), so the output can follow
        // the order of keys instead of the database's order.
        by_key[key_text(r[static_cast<std::size_t>(plan.key_index)])] = std::move(r);
      }
    }
    k = end;
  } while (k < keys.size());
  std::vector<store::Row> out;
  out.reserve(keys.size());
  for (const auto& key : keys) {
    auto found = by_key.find(key_text(key));
    // A written row the caller cannot read back is refused, as the database would.
    if (found == by_key.end()) throw rls_violation(!caller.empty(), t);
    out.push_back(found->second);
  }
  return out;
}

// With the object media type, any row count other than one is refused even when no body was asked
// for. Without representation the status becomes 204, except 201 for inserts.
http::Response written(int status, const std::vector<store::Row>& rows,
                       const std::vector<Field>& fields, bool representation, const Media& media) {
  if (media.object && rows.size() != 1) throw object_count(rows.size());
  http::Response response;
  if (!representation) {
    response.status = status == 201 ? 201 : 204;
    return response;
  }
  if (media.object) {
    std::string body;
    append_row(body, rows[0], fields, media.strip_nulls);
    return json_response(status, std::move(body), true);
  }
  return json_response(status, encode_rows(rows, fields, media.strip_nulls), false);
}

}  // namespace

// Per-request state; it lives only for one handle call and refers to the request and to a registry
// table.
struct RestService::Context {
  http::Request& request;
  const Table& table;
  Query query;  // parsed on demand: a cached read needs only the raw text
  Preferences prefer;
  Media media;
  std::string caller;
  store::Dialect dialect;
  bool signed_in() const { return !caller.empty(); }
};

RestService::RestService(store::Store& store, const Registry& registry, RequestLimits* limits)
    : store_(store), registry_(registry), limits_(limits) {
  // Which columns can never be null, so ordering by them needs no explicit null placement
  // (which would keep SQLite from reading the order off an index).
  try {
    const bool pg = store_.dialect() == store::Dialect::postgres;
    for (const auto& t : registry_.tables()) {
      const auto r = store_.execute(
          pg ? "SELECT column_name FROM information_schema.columns WHERE table_schema = "
               "current_schema() AND table_name = $1 AND is_nullable = 'NO'"
             : "SELECT name FROM pragma_table_info($1) WHERE \"notnull\" = 1 OR pk > 0",
          {t.name});
      // Entries take the form "table.column", for example "profiles.id". On SQLite, primary-key
      // columns count as not null.
      for (const auto& row : r.rows) not_null_.insert(t.name + "." + key_text(row[0]));
    }
  } catch (const std::exception& e) {
    spdlog::warn("rest: column nullability not read ({}); ordering stays explicit", e.what());
    // A partial set is dropped, so a failure leaves no table with half-known nullability.
    not_null_.clear();
  }
}

http::Response RestService::handle(http::Request& request) {
  const auto it = request.params.find("table");
  const std::string name = it == request.params.end() ? "" : it->second;
  // Limits are checked before the table is resolved, so requests for unknown tables count against
  // the caller too.
  if (limits_ != nullptr) {
    if (const auto wait = limits_->refuse(request)) {
      http::Response r = error_body(RestError(
          429, "PGRST429", "Too many requests. Please wait a moment and try again.",
          "At most a fixed number of table requests per minute are accepted from one caller"));
      r.set_header("Retry-After", std::to_string(wait->count()));
      return r;
    }
  }
  try {
    const Table* table = registry_.find(name);
    if (!table) {
      throw RestError(404, "42P01",
                      "relation \"public." + core::echo_value(name) + "\" does not exist");
    }
    // Only the public schema exists; asking for any other profile gives 406.
    for (const char* header : {"accept-profile", "content-profile"}) {
      const auto profile = request.header(header);
      if (profile && trim(*profile) != "public") {
        throw RestError(406, "PGRST106", "The schema must be one of the following: public");
      }
    }
    Context c{request,
              *table,
              {},
              preferences(request),
              media(request),
              caller_id(request.caller),
              store_.dialect()};
    // Reads parse the query only when the plan cache misses, while writes always need the parsed
    // form.
    if (request.method == "GET" || request.method == "HEAD") return read(c);
    c.query = parse_query(request.query);
    if (request.method == "POST") return insert(c);
    if (request.method == "PATCH") return update(c);
    if (request.method == "DELETE") return remove(c);
    throw RestError(405, "PGRST117", "Unsupported HTTP method: " + request.method.substr(0, 20));
  } catch (const RestError& e) {
    return error_body(e);
  } catch (const store::StoreError& e) {
    // c is out of scope in this handler, so the caller's state is worked out again for the 401/403
    // choice.
    return error_body(from_store(e, !caller_id(request.caller).empty()));
  }
}

bool RestService::cached_plan(const std::string& key, SelectPlan& out) {
  std::lock_guard lock(cache_mutex_);
  const auto it = cache_.find(key);
  if (it == cache_.end()) return false;
  // splice moves the hit to the front without invalidating the list iterators stored in cache_.
  // The plan is copied out, so callers can set caller slots without changing the cached copy.
  cache_order_.splice(cache_order_.begin(), cache_order_, it->second);
  out = it->second->second;
  return true;
}

void RestService::remember_plan(const std::string& key, const SelectPlan& plan) {
  std::lock_guard lock(cache_mutex_);
  // Another thread may have cached the same key between this caller's miss and build; the first
  // entry is kept.
  if (cache_.count(key)) return;
  if (cache_.size() >= kPlanCacheSize) {
    // The back of the list is the least recently used entry.
    cache_.erase(cache_order_.back().first);
    cache_order_.pop_back();
  }
  cache_order_.emplace_front(key, plan);
  cache_[key] = cache_order_.begin();
}

http::Response RestService::read(Context& c) {
  if (!c.table.select) throw permission(c.signed_in(), c.table);
  const bool count = c.prefer.count;
  // Parts are separated by 0x1f. The caller id is not part of the key, only whether the caller is
  // signed in, so signed-in users share plans and get their id through the caller slot. Range is
  // included because apply_range changes the limit and offset.
  std::string key = c.table.name;
  key += '\x1f';
  key += c.request.query;
  key += '\x1f';
  key += c.request.header("range").value_or("");
  key += count ? "\x1f"
                 "c"
               : "\x1f"
                 "-";
  key += c.signed_in() ? "u" : "a";
  SelectPlan plan;
  if (!cached_plan(key, plan)) {
    c.query = parse_query(c.request.query);
    apply_range(c.request, c.query);
    SelectSpec spec;
    spec.not_null = &not_null_;
    spec.select = &c.query.select;
    spec.filters = &c.query.filters;
    spec.order = &c.query.order;
    spec.limit = c.query.limit;
    spec.offset = c.query.offset;
    spec.count = count;
    plan = build_select(registry_, c.table, spec, c.dialect, c.caller);
    remember_plan(key, plan);
  }
  set_caller(plan.params, plan.caller_slot, c.caller);
  set_caller(plan.count_params, plan.count_caller_slot, c.caller);

  store::Result rows;
  std::int64_t total = -1;
  {
    auto session = store_.session();
    // Postgres uses repeatable read for this; SQLite uses a plain BEGIN, which holds one read
    // snapshot until COMMIT.
    if (count) {
      // Rows and total from one snapshot.
      session->execute(c.dialect == store::Dialect::postgres
                           ? "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY"
                           : "BEGIN");
      total =
          std::get<std::int64_t>(session->execute(plan.count_sql, plan.count_params).rows[0][0]);
      rows = session->execute(plan.sql, plan.params);
      session->execute("COMMIT");
    } else {
      rows = session->execute(plan.sql, plan.params);
    }
  }
  const std::int64_t offset = plan.offset;
  const auto n = static_cast<std::int64_t>(rows.rows.size());
  // Only checked when counting. An offset of 0 on an empty table is still answered with 200 and an
  // empty array.
  if (count && offset > 0 && offset >= total) {
    throw RestError(416, "PGRST103", "Requested range not satisfiable",
                    "An offset of " + std::to_string(offset) +
                        " was requested, but there are only " + std::to_string(total) + " rows.");
  }
  if (c.media.object && n != 1) throw object_count(rows.rows.size());

  const std::string total_text = count ? std::to_string(total) : "*";
  const std::string range =
      n > 0 ? std::to_string(offset) + "-" + std::to_string(offset + n - 1) : std::string("*");
  http::Response r;
  if (c.media.object) {
    std::string body;
    append_row(body, rows.rows[0], plan.fields, c.media.strip_nulls);
    r = json_response(200, std::move(body), true);
  } else {
    r = json_response(count && n < total ? 206 : 200,
                      encode_rows(rows.rows, plan.fields, c.media.strip_nulls), false);
  }
  r.set_header("Content-Range", range + "/" + total_text);
  // HEAD keeps the status and headers of the GET but sends no body.
  if (c.request.method == "HEAD") r.body.clear();
  return r;
}

namespace {

// Values of new rows, checked against the registry and the caller.
struct NewRow {
  std::map<std::string, store::Value> values;  // only the columns the row sets
};

// A single object is always accepted; arrays only when allow_array is set, which insert does and
// update does not. An empty array yields zero rows.
std::vector<json::object> body_rows(const std::string& body, bool allow_array) {
  json::error_code ec;
  json::value v = json::parse(body, ec);
  if (ec) throw RestError(400, "PGRST102", "Empty or invalid json");
  std::vector<json::object> rows;
  if (v.is_object()) {
    rows.push_back(std::move(v.as_object()));
  } else if (v.is_array() && allow_array) {
    for (auto& item : v.as_array()) {
      if (!item.is_object()) throw RestError(400, "PGRST102", "All array elements must be objects");
      rows.push_back(std::move(item.as_object()));
    }
  } else {
    throw RestError(400, "PGRST102",
                    allow_array ? "Empty or invalid json" : "A JSON object is expected");
  }
  return rows;
}

// A table's bounds of one write, before anything is stored: too many rows is a malformed request
// (400), one row too large is too large a payload (413).
void check_write_size(const Table& t, const std::vector<json::object>& rows,
                      std::size_t body_bytes) {
  // The row count is checked first, so the feedbacks table (limit 1) refuses a two-element array
  // with 400 before any size is measured.
  if (rows.size() > t.max_rows_per_write) {
    throw RestError(400, "PGRST102",
                    "Too many rows in one request for table \"" + t.name + "\"",
                    "At most " + std::to_string(t.max_rows_per_write) +
                        (t.max_rows_per_write == 1 ? " row is" : " rows are") +
                        " accepted per request; " + std::to_string(rows.size()) + " were sent",
                    "Send the rows in smaller batches.");
  }
  // A row is never larger than the body it came in.
  if (body_bytes <= t.max_row_bytes) return;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Each row is measured as boost::json re-serializes it, which can differ from the bytes the
    // client sent.
    const std::size_t bytes = json::serialize(rows[i]).size();
    if (bytes > t.max_row_bytes) {
      throw RestError(413, "PGRST413", "Row too large for table \"" + t.name + "\"",
                      "Row " + std::to_string(i + 1) + " has " + std::to_string(bytes) +
                          " bytes as JSON; at most " + std::to_string(t.max_row_bytes) +
                          " are accepted");
    }
  }
}

std::set<std::string> keys_of(const json::object& o) {
  std::set<std::string> out;
  for (const auto& kv : o) out.insert(std::string(kv.key()));
  return out;
}

}  // namespace

http::Response RestService::insert(Context& c) {
  const Table& t = c.table;
  const bool signed_in = c.signed_in();
  if (!t.insert) throw permission(signed_in, t);
  // Refuses anonymous callers before the body is parsed, unless some insert term can hold without
  // a caller.
  if (!signed_in && !t.insert->allows_anonymous()) throw rls_violation(false, t);
  std::vector<json::object> rows = body_rows(c.request.body, true);
  check_write_size(t, rows, c.request.body.size());

  // The columns the request writes.
  std::vector<std::string> columns;
  // With the columns parameter, only those columns are written, and rows missing one get null or
  // the default. Without it, every row must have the first row's keys, so [{"a":1},{"a":2,"b":3}]
  // gives 400.
  if (c.query.columns) {
    columns = *c.query.columns;
  } else if (!rows.empty()) {
    const auto first = keys_of(rows.front());
    for (const auto& r : rows) {
      if (keys_of(r) != first) throw RestError(400, "PGRST102", "All object keys must match");
    }
    for (const auto& kv : rows.front()) columns.emplace_back(kv.key());
  }
  for (const auto& name : columns) {
    if (!t.column(name)) throw unknown_body_column(t, name);
    if (!t.can_insert(name)) {
      throw RestError(signed_in ? 403 : 401, "42501",
                      "permission denied for column \"" + name + "\" of table \"" + t.name + "\"");
    }
  }
  const std::set<std::string> chosen(columns.begin(), columns.end());

  // Conflict handling.
  std::vector<std::string> target;
  // The conflict target defaults to the primary key and must equal, as a set, the primary key or
  // one declared unique key. A merge also needs an update rule, since it can change existing rows.
  if (c.prefer.resolution != Resolution::none) {
    target =
        c.query.on_conflict.empty() ? std::vector<std::string>{t.primary_key} : c.query.on_conflict;
    const std::set<std::string> wanted(target.begin(), target.end());
    bool known = wanted == std::set<std::string>{t.primary_key};
    for (const auto& key : t.unique_keys) {
      known = known || wanted == std::set<std::string>(key.begin(), key.end());
    }
    if (!known) {
      throw RestError(400, "42P10",
                      "there is no unique or exclusion constraint matching the ON CONFLICT "
                      "specification");
    }
    if (c.prefer.resolution == Resolution::merge && !t.update) throw permission(signed_in, t);
  }

  // Owner columns left out of a row are filled with the caller's id, only for signed-in callers;
  // anonymous rows keep them absent, which owner_or_anonymous requires.
  const auto owners = t.owner_columns();
  std::vector<NewRow> fresh;
  fresh.reserve(rows.size());
  for (auto& row : rows) {
    // sanitize sees the raw JSON row, before conversion.
    if (t.sanitize) t.sanitize(row);
    NewRow n;
    for (const auto& name : columns) {
      const json::value* v = row.if_contains(name);
      if (!v) {
        // With missing=default the column is left out so the database default applies, so rows in
        // one request can end up with different column sets.
        if (!c.prefer.missing_default) n.values[name] = std::monostate{};
        continue;
      }
      n.values[name] = from_json(*t.column(name), *v, c.dialect);
    }
    for (const auto& owner : owners) {
      if (!n.values.count(owner) && signed_in) n.values[owner] = c.caller;
    }
    fresh.push_back(std::move(n));
  }

  return write_transaction(store_, c.prefer.rollback, [&](store::Session& s) {
    // Which referenced projects / conversations the caller may use, one query per kind.
    std::map<Check, std::set<std::string>> reachable;
    // Results are cached per Check for the whole request, computed from all rows at once with one
    // query against projects or agent_conversations under that check's own rule. The set is keyed
    // by check alone, so it comes from the column of that check's first call. Anonymous callers
    // always get an empty set.
    auto reachable_of = [&](Check check,
                            const std::string& column) -> const std::set<std::string>& {
      auto found = reachable.find(check);
      if (found != reachable.end()) return found->second;
      std::set<std::string>& out = reachable[check];
      std::vector<store::Value> wanted;
      std::set<std::string> seen;
      for (const auto& n : fresh) {
        const auto v = n.values.find(column);
        if (v == n.values.end()) continue;
        const std::string id = key_text(v->second);
        if (!id.empty() && seen.insert(id).second) wanted.emplace_back(id);
      }
      if (wanted.empty() || !signed_in) return out;
      const Table* owner_table =
          registry_.find(check == Check::conversation_owner ? "agent_conversations" : "projects");
      SqlBuilder b(c.dialect, registry_, c.caller);
      std::string in;
      for (auto& w : wanted) in += (in.empty() ? "" : ", ") + b.param(w);
      const std::string sql = "SELECT x.\"id\" FROM " + quote(owner_table->name) +
                              " AS x WHERE x.\"id\" IN (" + in + ") AND " +
                              b.rule(*owner_table, when(check, "id"), "x");
      for (const auto& r : s.execute(sql, b.take_params()).rows) out.insert(key_text(r[0]));
      return out;
    };
    // Evaluates one rule condition in memory against a new row. A column that is absent counts as
    // null.
    auto holds = [&](const Condition& cond, const NewRow& n) {
      const auto v = n.values.find(cond.column);
      const bool null = v == n.values.end() || std::holds_alternative<std::monostate>(v->second);
      const std::string text = null ? "" : key_text(v->second);
      switch (cond.check) {
        case Check::is_null:
          return null;
        case Check::owner:
          return signed_in && !null && text == c.caller;
        case Check::owner_or_anonymous:
          return signed_in ? !null && text == c.caller : null;
        default:
          return signed_in && !null && reachable_of(cond.check, cond.column).count(text) > 0;
      }
    };
    // Runs before the rule check, so an unreachable project that has been nulled can still satisfy
    // a rule that accepts a null project.
    if (!t.nullify_unreachable_project.empty()) {
      const std::string& col = t.nullify_unreachable_project;
      for (auto& n : fresh) {
        auto v = n.values.find(col);
        if (v == n.values.end() || std::holds_alternative<std::monostate>(v->second)) continue;
        if (!signed_in || !reachable_of(Check::project_access, col).count(key_text(v->second))) {
          v->second = std::monostate{};
        }
      }
    }
    // Every row must satisfy some insert term before anything is written; a single failing row
    // refuses the whole request.
    for (const auto& n : fresh) {
      bool ok = false;
      for (const auto& term : t.insert->any_of) {
        bool all = true;
        for (const auto& cond : term) all = all && holds(cond, n);
        ok = ok || all;
      }
      if (!ok) throw rls_violation(signed_in, t);
    }

    // Rows with the same columns go in one statement.
    std::vector<store::Value> keys;
    std::size_t i = 0;
    // Consecutive rows with the same column names share one statement, as long as rows times
    // columns stays under 30000 parameters. For example, ten columns allow at most 2999 rows in a
    // statement. Rows with no columns are never grouped.
    while (i < fresh.size()) {
      std::size_t j = i + 1;
      auto same = [&](const NewRow& a, const NewRow& b) {
        if (a.values.size() != b.values.size()) return false;
        for (auto ia = a.values.begin(), ib = b.values.begin(); ia != a.values.end(); ++ia, ++ib) {
          if (ia->first != ib->first) return false;
        }
        return true;
      };
      std::size_t width = std::max<std::size_t>(1, fresh[i].values.size());
      while (j < fresh.size() && same(fresh[i], fresh[j]) && (j - i + 1) * width < 30000 &&
             !fresh[i].values.empty()) {
        ++j;
      }
      SqlBuilder b(c.dialect, registry_, c.caller);
      std::string sql = "INSERT INTO " + quote(t.name) + " AS t ";
      if (fresh[i].values.empty()) {
        // A DEFAULT VALUES statement inserts exactly one row, which is why j is reset to i + 1
        // below.
        sql += "DEFAULT VALUES";
      } else {
        std::string names;
        for (const auto& [name, v] : fresh[i].values)
          names += (names.empty() ? "" : ", ") + quote(name);
        sql += "(" + names + ") VALUES ";
        for (std::size_t k = i; k < j; ++k) {
          std::string vals;
          for (const auto& [name, v] : fresh[k].values)
            vals += (vals.empty() ? "" : ", ") + b.param(v);
          sql += (k == i ? "(" : ", (") + vals + ")";
        }
      }
      // With ignore, conflicting rows return nothing, so keys can end up shorter than the number
      // of rows sent.
      if (!target.empty()) {
        std::string conflict;
        for (const auto& col : target) conflict += (conflict.empty() ? "" : ", ") + quote(col);
        sql += " ON CONFLICT (" + conflict + ")";
        if (c.prefer.resolution == Resolution::ignore) {
          sql += " DO NOTHING";
        } else {
          // A merge sets every column except the target and the primary key from the excluded row.
          // Owner columns are allowed even when they are not updatable, and any other column must
          // be updatable. If nothing is left, the target's first column is set to itself, so the
          // DO UPDATE still returns the row. The update rule in WHERE is evaluated against the
          // existing row t.
          std::string sets;
          for (const auto& [name, v] : fresh[i].values) {
            if (std::find(target.begin(), target.end(), name) != target.end()) continue;
            if (name == t.primary_key) continue;
            const bool own = std::find(owners.begin(), owners.end(), name) != owners.end();
            if (!own && !t.can_update(name)) {
              throw RestError(
                  signed_in ? 403 : 401, "42501",
                  "permission denied for column \"" + name + "\" of table \"" + t.name + "\"");
            }
            sets += (sets.empty() ? "" : ", ") + quote(name) + " = excluded." + quote(name);
          }
          if (sets.empty()) sets = quote(target[0]) + " = excluded." + quote(target[0]);
          sql += " DO UPDATE SET " + sets + " WHERE " + b.rule(t, *t.update, "t");
        }
      }
      sql += " RETURNING " + quote(t.primary_key);
      const store::Result inserted = s.execute(sql, b.take_params());
      // A merge that updated fewer rows than it was given ran into rows the caller may not
      // change (someone else's): refuse the whole request.
      if (c.prefer.resolution == Resolution::merge &&
          inserted.rows.size() < (fresh[i].values.empty() ? 1 : j - i)) {
        throw rls_violation(signed_in, t, true);
      }
      // Primary keys are collected in insertion order and later used to read the rows back.
      for (const auto& r : inserted.rows) keys.push_back(r[0]);
      if (fresh[i].values.empty()) j = i + 1;
      i = j;
    }

    const bool representation = c.prefer.ret == Return::representation;
    std::vector<store::Row> out;
    std::vector<Field> fields;
    // The read-back also runs for the single-object media type, because written needs the row
    // count.
    if (representation || c.media.object) {
      // New rows are returned only when the caller may read them.
      if (!t.select && !keys.empty()) throw rls_violation(signed_in, t);
      if (t.select)
        out = read_back(s, registry_, t, c.query.select, keys, c.dialect, c.caller, fields);
    }
    http::Response response = written(201, out, fields, representation, c.media);
    response.set_header("Content-Range",
                        "*/" + (c.prefer.count ? std::to_string(keys.size()) : std::string("*")));
    return response;
  });
}

http::Response RestService::update(Context& c) {
  const Table& t = c.table;
  const bool signed_in = c.signed_in();
  if (!t.update) throw permission(signed_in, t);
  // Every update needs at least one filter, so a request cannot change a whole table at once.
  if (c.query.filters.empty()) {
    throw RestError(400, "21000", "UPDATE requires a WHERE clause", std::nullopt,
                    "Add a filter; updating every row at once is not allowed.");
  }
  if (c.query.limit || c.query.offset) {
    throw RestError(400, "PGRST100", "limit and offset are not supported on updates");
  }
  // The body must be one object, and it is applied to every matching row.
  std::vector<json::object> changes = body_rows(c.request.body, false);
  check_write_size(t, changes, c.request.body.size());
  json::object body = std::move(changes.front());
  const auto owners = t.owner_columns();
  SqlBuilder b(c.dialect, registry_, c.caller);
  std::string sets;
  std::string guards;
  for (const auto& kv : body) {
    const std::string name(kv.key());
    const Column* column = t.column(name);
    if (!column) throw unknown_body_column(t, name);
    const store::Value value = from_json(*column, kv.value(), c.dialect);
    // A non-updatable column is accepted only when it appears in an owner condition of the update
    // rule and the caller writes their own id, in which case it is skipped. Such a column with any
    // other value is an RLS violation, and anything else is a column permission error.
    if (!t.can_update(name)) {
      // Writing one's own id into an owner column changes nothing; anything else would move
      // the row to someone else.
      bool owner = false;
      for (const auto& term : t.update->any_of) {
        for (const auto& cond : term)
          owner = owner || (cond.check == Check::owner && cond.column == name);
      }
      if (owner && signed_in && key_text(value) == c.caller) continue;
      if (owner) throw rls_violation(signed_in, t);
      throw RestError(signed_in ? 403 : 401, "42501",
                      "permission denied for column \"" + name + "\" of table \"" + t.name + "\"");
    }
    // The new value must be one of the to values, and the row's current value must be one of the
    // from values. For example, fix_status "approved" adds AND t."fix_status" IN (…) with
    // pending_approval, so rows in any other state are left untouched without an error.
    for (const auto& tr : t.transitions) {
      if (tr.column != name) continue;
      const std::string to = key_text(value);
      if (std::find(tr.to.begin(), tr.to.end(), to) == tr.to.end())
        throw rls_violation(signed_in, t);
      std::string from;
      for (const auto& f : tr.from) from += (from.empty() ? "" : ", ") + b.param(f);
      guards += " AND t." + quote(name) + " IN (" + from + ")";
    }
    sets += (sets.empty() ? "" : ", ") + quote(name) + " = " + b.param(value);
  }
  const bool representation = c.prefer.ret == Return::representation;
  // A body whose only keys were skipped updates nothing and returns an empty result without
  // touching the store.
  if (sets.empty()) {
    // Nothing to change.
    if (c.media.object) throw object_count(0);
    http::Response r = representation ? json_response(200, "[]", false) : http::Response{};
    if (!representation) r.status = 204;
    r.set_header("Content-Range", "*/" + std::string(c.prefer.count ? "0" : "*"));
    return r;
  }
  // The update rule and the transition guards limit which rows change, and the client's filters
  // narrow them further. RETURNING gives the keys used to read the rows back.
  const std::string where = b.rule(t, *t.update, "t") + guards;
  const std::string filters = b.filters(t, c.query.filters, "t");
  const std::string sql = "UPDATE " + quote(t.name) + " AS t SET " + sets + " WHERE " + where +
                          " AND " + filters + " RETURNING " + quote(t.primary_key);
  std::vector<store::Value> params = b.take_params();

  return write_transaction(store_, c.prefer.rollback, [&](store::Session& s) {
    std::vector<store::Value> keys;
    for (const auto& r : s.execute(sql, params).rows) keys.push_back(r[0]);
    std::vector<store::Row> out;
    std::vector<Field> fields;
    if (representation || c.media.object) {
      if (!t.select && !keys.empty()) throw rls_violation(signed_in, t);
      if (t.select)
        out = read_back(s, registry_, t, c.query.select, keys, c.dialect, c.caller, fields);
    }
    http::Response response = written(200, out, fields, representation, c.media);
    response.set_header("Content-Range",
                        "*/" + (c.prefer.count ? std::to_string(keys.size()) : std::string("*")));
    return response;
  });
}

http::Response RestService::remove(Context& c) {
  const Table& t = c.table;
  const bool signed_in = c.signed_in();
  if (!t.remove) throw permission(signed_in, t);
  if (c.query.filters.empty()) {
    throw RestError(400, "21000", "DELETE requires a WHERE clause", std::nullopt,
                    "Add a filter; deleting every row at once is not allowed.");
  }
  if (c.query.limit || c.query.offset) {
    throw RestError(400, "PGRST100", "limit and offset are not supported on deletes");
  }
  const bool representation = c.prefer.ret == Return::representation;
  return write_transaction(store_, c.prefer.rollback, [&](store::Session& s) {
    std::vector<store::Value> keys;
    std::vector<store::Row> out;
    std::vector<Field> fields;
    // The rows to delete are first selected under both the select and the remove rules
    // (spec.also), so the response shows exactly what is deleted. They are then deleted by key in
    // chunks, with the remove rule checked again.
    if (representation || c.media.object) {
      // The rows as the caller sees them, read before they go.
      if (!t.select) throw rls_violation(signed_in, t);
      SelectSpec spec;
      spec.select = &c.query.select;
      spec.filters = &c.query.filters;
      spec.order = &c.query.order;
      spec.also = &*t.remove;
      spec.with_key = true;
      SelectPlan plan = build_select(registry_, t, spec, c.dialect, c.caller);
      set_caller(plan.params, plan.caller_slot, c.caller);
      fields = plan.fields;
      out = s.execute(plan.sql, plan.params).rows;
      for (const auto& r : out) keys.push_back(r[static_cast<std::size_t>(plan.key_index)]);
      for (std::size_t k = 0; k < keys.size(); k += kKeyChunk) {
        SqlBuilder b(c.dialect, registry_, c.caller);
        std::string in;
        for (std::size_t x = k; x < std::min(keys.size(), k + kKeyChunk); ++x) {
          in += (in.empty() ? "" : ", ") + b.param(keys[x]);
        }
        const std::string sql = "DELETE FROM " + quote(t.name) + " AS t WHERE t." +
                                quote(t.primary_key) + " IN (" + in + ") AND " +
                                b.rule(t, *t.remove, "t");
        s.execute(sql, b.take_params());
      }
    } else {
      // Without a body, a single DELETE under the remove rule and the filters returns the keys,
      // which are used only for the count.
      SqlBuilder b(c.dialect, registry_, c.caller);
      const std::string where = b.rule(t, *t.remove, "t");
      const std::string filters = b.filters(t, c.query.filters, "t");
      const std::string sql = "DELETE FROM " + quote(t.name) + " AS t WHERE " + where + " AND " +
                              filters + " RETURNING " + quote(t.primary_key);
      for (const auto& r : s.execute(sql, b.take_params()).rows) keys.push_back(r[0]);
    }
    http::Response response = written(200, out, fields, representation, c.media);
    response.set_header("Content-Range",
                        "*/" + (c.prefer.count ? std::to_string(keys.size()) : std::string("*")));
    return response;
  });
}

}  // namespace varnel::rest
