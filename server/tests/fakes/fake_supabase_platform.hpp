/*
 * Serves a fake Supabase project over a loopback FakeHttpServer. Each request takes mutex_ and
 * goes to route, which picks the management, REST table, auth admin or storage handler by path
 * prefix; all of them read and write the same in-memory maps. Tests arrange and inspect that state
 * through the public members, most of which take the same mutex, so a request never sees a
 * half-made change. project_status_ and fail_exact_ are atomics set without it. http_ is declared
 * last, so it is built after, and destroyed before, the state its handler uses.
 */
#pragma once
// A FAKE of a Supabase project's HTTPS APIs for tests, on the loopback FakeHttpServer, holding
// tables, auth users and buckets in memory. It answers only what the provider uses, the way the
// real services answer it:
//
//   GET  /rest/v1/                      OpenAPI (swagger 2.0) description of the tables
//                                       (reads also with the anon key, when one is set)
//   GET|HEAD|POST|PATCH|DELETE /rest/v1/<table>   rows: select, limit, offset, order, or=(…),
//                                       "col"=eq.v / is.null, Prefer count=… and return=…
//   GET  /auth/v1/admin/users           paged users with X-Total-Count
//   GET  /auth/v1/admin/users/<id>      one user, 404 user_not_found
//   POST /auth/v1/admin/users, DELETE /auth/v1/admin/users/<id>   create and delete users
//   GET  /storage/v1/bucket             buckets
//   POST /storage/v1/object/list/<bucket>          entries directly under a prefix (folders with
//                                                  id null, sorted by name with the files)
//   POST /storage/v1/object/sign/<bucket>/<path>   a signed relative address (token + expiry)
//   GET  /storage/v1/object/sign/<bucket>/<path>?token=…[&download=name]   the bytes, no key
//   POST|DELETE /storage/v1/object/<bucket>/<path> upload (x-upsert false: no overwrite), delete
//   GET  /storage/v1/object/authenticated/<bucket>/<path>   the bytes; honours "Range: bytes=a-b"
//   POST /v1/projects/<ref>/database/query   management SQL (answers set up by the test)
//   GET  /v1/projects/<ref>/functions        the server functions (epoch-ms times)
//   GET  /v1/projects/<ref>/functions/<slug> one server function (added by the test or deployed)
//   GET  /v1/projects/<ref>/functions/<slug>/body   a bundle: module names, then each module's
//                                            source as a 4-byte big-endian length + text
//   POST /v1/projects/<ref>/functions/deploy?slug=…  multipart/form-data: `metadata` (JSON with
//                                            entrypoint_path, name, verify_jwt) and the file it
//                                            names; creates or replaces the function
//   POST /v1/projects/<ref>/functions        create {slug, name, body, verify_jwt}; 409 if taken
//   PATCH /v1/projects/<ref>/functions/<slug>  update {name, body, verify_jwt}
//   GET  /v1/projects/<ref>/analytics/endpoints/logs.all?sql=…&iso_timestamp_start=…&
//        iso_timestamp_end=…                 log rows of the source the SQL reads from, within
//                                            the window, newest first, cut at its `limit`;
//                                            function logs filtered by `function_id = '…'`
//
// The REST grammar is parsed for real (quoted names and values, backslash escapes, * wildcards),
// so a provider that forgets to quote or escape gets the wrong rows here too.
#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake_http_server.hpp"

namespace varnel::fakes {

class FakeSupabasePlatform {
 public:
  // One column as the OpenAPI description and inserts see it. A primary_key with a default_value
  // makes POST fill the column from Table::next_id, and required puts the column in the
  // definition's required array.
  struct Column {
    std::string name;
    std::string format;  // PostgreSQL type as the OpenAPI description gives it
    bool primary_key = false;
    bool required = false;
    // Emitted as the description's default. For a primary key, having any value at all also turns
    // on numbering on insert.
    std::optional<std::string> default_value;
  };
  // Rows are JSON objects. After a POST a row has one member per column; rows that tests put here
  // need not follow columns, but filtering or ordering on a member a row lacks throws and answers
  // 400.
  struct Table {
    std::vector<Column> columns;
    // A view is described with GET only and refuses POST, PATCH and DELETE with 405.
    bool view = false;
    boost::json::array rows;
    // Advanced after every successful POST, even when the row brought its own key. After a
    // defaulted insert (key 1) and one that sends key 7, the next defaulted key is 3.
    std::int64_t next_id = 1;  // for an integer primary key with a default
  };
  using Request = FakeHttpServer::Request;
  using Response = FakeHttpServer::Response;

  // The three strings are what the routes check: service_key for the project APIs,
  // management_token for /v1/projects, and project_ref for the project part of management paths.
  // The handler given to http_ holds the mutex for the whole of route, so requests are served one
  // at a time against this state.
  FakeSupabasePlatform(std::string service_key, std::string management_token,
                       std::string project_ref)
      : key_(std::move(service_key)),
        token_(std::move(management_token)),
        ref_(std::move(project_ref)),
        http_([this](const Request& req) {
          std::lock_guard lock(mutex_);
          return route(req);
        }) {}

  std::string base_url() const { return http_.base_url(); }

  // ---- state the tests arrange and inspect ----
  void add_table(const std::string& name, Table table) {
    std::lock_guard lock(mutex_);
    // Replaces any table of that name whole, rows and next_id included.
    tables_[name] = std::move(table);
  }
  // A foreign key of `table`.`column` to `target` ("table.column"), noted in the description.
  void add_foreign_key(const std::string& table, const std::string& column,
                       const std::string& target) {
    std::lock_guard lock(mutex_);
    // Keyed by table and column, so a second call for the same pair replaces the target. Only
    // openapi reads this map, and it splits target at its first dot.
    foreign_keys_[{table, column}] = target;
  }
  boost::json::array rows(const std::string& table) {
    std::lock_guard lock(mutex_);
    // Returns a copy; at throws std::out_of_range for an unknown table.
    return tables_.at(table).rows;
  }
  void add_user(boost::json::object user) {
    std::lock_guard lock(mutex_);
    // Appended as given. The user routes compare the id member and create_user compares email, and
    // at throws there for a user that lacks either.
    users_.push_back(std::move(user));
  }
  void add_bucket(boost::json::object bucket) {
    std::lock_guard lock(mutex_);
    // Bucket objects need an id member: has_bucket compares it on uploads, deletes, listing and
    // signing. The bucket route answers the array as stored.
    buckets_.push_back(std::move(bucket));
  }
  // A stored file; the bucket must have been added.
  void add_object(const std::string& bucket, const std::string& path, std::string bytes,
                  std::string content_type = "application/octet-stream") {
    std::lock_guard lock(mutex_);
    // store_object itself does not check the bucket. Calling again for the same path replaces the
    // file and gives it a new id.
    store_object(bucket, path, std::move(bytes), std::move(content_type));
  }
  // The bytes of a stored file, none when there is no such file.
  std::optional<std::string> object(const std::string& bucket, const std::string& path) {
    std::lock_guard lock(mutex_);
    // Uses find so that, unlike the storage handlers' objects_[bucket], an inspection never
    // creates an empty bucket entry.
    auto b = objects_.find(bucket);
    if (b == objects_.end()) return std::nullopt;
    auto o = b->second.find(path);
    if (o == b->second.end()) return std::nullopt;
    return o->second.bytes;
  }
  std::size_t object_count() {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    // Counts stored files across all buckets; folders are not stored, only derived when listing.
    for (const auto& [bucket, files] : objects_) n += files.size();
    return n;
  }
  // Moves the fake's clock on, so signed addresses expire without waiting.
  void advance_clock(std::chrono::seconds by) {
    std::lock_guard lock(mutex_);
    // Only now() adds this offset, so it moves signed-address expiry. Times from now_ms stay on
    // the real clock.
    clock_offset_ += by;
  }
  boost::json::array users() {
    std::lock_guard lock(mutex_);
    return users_;
  }

  // The answer of the management SQL endpoint for an exact query text.
  void answer_sql(const std::string& query, int status, boost::json::value body) {
    std::lock_guard lock(mutex_);
    // Matched by exact text in management; any other query gets a 400 shaped like a Postgres
    // syntax error. The recorded reply has no headers.
    sql_[query] = {status, boost::json::serialize(body), {}};
  }
  // ---- platform logs (management API) ----
  // A server function as the get-function endpoint answers it (needs `slug` and `id`).
  void add_function(boost::json::object function) {
    std::lock_guard lock(mutex_);
    // Keyed by slug; at throws when slug is missing. An added function has no source until
    // set_function_source, so until then its body endpoint answers 404.
    functions_[std::string(function.at("slug").as_string())] = std::move(function);
  }
  // The source the body endpoint bundles for a function (added functions have none).
  void set_function_source(const std::string& slug, std::string source) {
    std::lock_guard lock(mutex_);
    // Deploys, creates and updates overwrite this too, and an update without a body member keeps
    // it.
    sources_[slug] = std::move(source);
  }
  std::optional<boost::json::object> function_state(const std::string& slug) {
    std::lock_guard lock(mutex_);
    auto it = functions_.find(slug);
    if (it == functions_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> function_source(const std::string& slug) {
    std::lock_guard lock(mutex_);
    auto it = sources_.find(slug);
    if (it == sources_.end()) return std::nullopt;
    return it->second;
  }
  // The multipart deploy endpoint answers this status (0: it works again); with `fallbacks`
  // the create and update endpoints fail the same way.
  void fail_deploys(int status, bool fallbacks = false) {
    // The two statuses are kept apart: deploy checks deploy_failure_, create and update check
    // fallback_failure_. fail_deploys(503) alone leaves the fallbacks working, and fail_deploys(0)
    // clears both.
    std::lock_guard lock(mutex_);
    deploy_failure_ = status;
    fallback_failure_ = fallbacks ? status : 0;
  }
  // A row of an analytics log source (`postgres_logs`, `edge_logs`, `auth_logs`,
  // `function_edge_logs`); `timestamp` in microseconds, function rows with a `function_id`.
  void add_log_row(const std::string& source, boost::json::object row) {
    std::lock_guard lock(mutex_);
    // Kept in insertion order; log_query filters and sorts at read time, so rows may be added in
    // any order. Each row needs a numeric timestamp, and when a query filters by function_id every
    // row of that source needs one.
    log_rows_[source].push_back(std::move(row));
  }
  // The analytics endpoint answers with this error body (status 200, as the platform does).
  void fail_log_queries(std::string message) {
    std::lock_guard lock(mutex_);
    // A non-empty message wins over every other check in log_query, even a missing sql; an empty
    // one turns the failure off.
    log_error_ = std::move(message);
  }

  // The project's public (anon) key: it may read rows and the API description, nothing else.
  void set_anon_key(std::string key) {
    std::lock_guard lock(mutex_);
    // An empty key turns anon reads off, since route needs a non-empty anon_key_ before comparing.
    anon_key_ = std::move(key);
  }
  // Every request to the project's own APIs answers this status (0: answer normally), as a
  // project that is down (5xx) or has rotated its keys (401) would.
  void answer_project_with(int status) { project_status_ = status; }

  // Exact counts fail as a statement time-out would (the estimate still answers).
  void fail_exact_counts(bool fail) { fail_exact_ = fail; }
  // Recorded by the FakeHttpServer, not under this class's mutex.
  std::vector<Request> requests() { return http_.requests(); }
  void clear_requests() { http_.clear_requests(); }

 private:
  using json_value = boost::json::value;

  // PostgREST's error body: code and message, with null details and hint.
  static Response rest_error(int status, const std::string& code, const std::string& message) {
    return {status,
            boost::json::serialize(boost::json::object{
                {"code", code}, {"message", message}, {"details", nullptr}, {"hint", nullptr}}),
            {}};
  }

  // The order of checks decides what each request needs. Management paths need only their own
  // token and skip project_status_. GET signed downloads need no key and also skip it; the 24
  // characters cut off are /storage/v1/object/sign/. Only after these come the project status and
  // then the key, so with answer_project_with(503) a signed download still returns its bytes.
  Response route(const Request& req) {
    if (req.path.rfind("/v1/projects/", 0) == 0) return management(req);
    // Signed addresses are used without the key: the token is the permission.
    if (req.method == "GET" && req.path.rfind("/storage/v1/object/sign/", 0) == 0)
      return signed_download(req, req.path.substr(24));
    // Checked before the key, so a down project answers its status even to a request with a wrong
    // key.
    if (const int status = project_status_; status != 0) {
      return {status, R"({"message":"project unavailable"})", {}};
    }
    // Anon access needs both headers to carry the anon key and only allows GET under /rest/v1,
    // which covers the description and table reads. A HEAD or a write with the anon key gets 401.
    const bool anon_read =
        !anon_key_.empty() && req.method == "GET" && req.path.rfind("/rest/v1", 0) == 0 &&
        req.header("apikey") == anon_key_ && req.header("authorization") == "Bearer " + anon_key_;
    // The service key must appear both as apikey and as a Bearer authorization; either one alone
    // gets 401.
    if (!anon_read &&
        (req.header("apikey") != key_ || req.header("authorization") != "Bearer " + key_)) {
      return {401, R"({"message":"Invalid API key"})", {}};
    }
    if (req.path == "/rest/v1/" || req.path == "/rest/v1") return openapi();
    // 9 is the length of /rest/v1/, so the rest of the path is the table name.
    if (req.path.rfind("/rest/v1/", 0) == 0) return table_call(req, req.path.substr(9));
    // POST creates a user; any other method lists them.
    if (req.path == "/auth/v1/admin/users")
      return req.method == "POST" ? create_user(req) : users(req);
    if (req.path.rfind("/auth/v1/admin/users/", 0) == 0) {
      const std::string id = req.path.substr(21);
      // DELETE removes the user; any other method reads it.
      return req.method == "DELETE" ? delete_user(id) : user(id);
    }
    // Answered for any method once the key passes.
    if (req.path == "/storage/v1/bucket") return {200, boost::json::serialize(buckets_), {}};
    // 19 strips /storage/v1/object/, leaving list/, sign/, authenticated/ or bucket/path for
    // storage.
    if (req.path.rfind("/storage/v1/object/", 0) == 0) return storage(req, req.path.substr(19));
    return {404, R"({"message":"no route"})", {}};
  }

  // Checks only the management token, never the project key or project_status_. Function routes
  // come first, then analytics; only a POST to database/query reaches the SQL answers. Any other
  // path or method answers 404 Project not found.
  Response management(const Request& req) {
    if (req.header("authorization") != "Bearer " + token_)
      return {401, R"({"message":"Unauthorized"})", {}};
    const std::string project = "/v1/projects/" + ref_;
    if (req.path == project + "/functions/deploy" && req.method == "POST") return deploy(req);
    if (req.path == project + "/functions") {
      if (req.method == "GET") return function_list();
      if (req.method == "POST") return create_function(req);
    }
    if (req.path.rfind(project + "/functions/", 0) == 0) {
      // 11 is the length of /functions/, so rest is the slug, or the slug followed by /body.
      const std::string rest = req.path.substr(project.size() + 11);
      // The 5-character /body suffix is taken off before the slug is looked up.
      if (req.method == "GET" && ends_with(rest, "/body"))
        return function_body(rest.substr(0, rest.size() - 5));
      if (req.method == "GET") return function(rest);
      // A DELETE or other method on a function path falls through to the 404 below.
      if (req.method == "PATCH") return update_function(req, rest);
    }
    if (req.method == "GET" && req.path == project + "/analytics/endpoints/logs.all")
      return log_query(req);
    if (req.path != project + "/database/query" || req.method != "POST")
      return {404, R"({"message":"Project not found"})", {}};
    const auto body = boost::json::parse(req.body).as_object();
    const std::string query(body.at("query").as_string());
    auto it = sql_.find(query);
    // The recorded Response is returned as set up: status and JSON body, no headers.
    if (it != sql_.end()) return it->second;
    return {400,
            boost::json::serialize(boost::json::object{
                {"message", "Failed to run sql query: ERROR:  42601: syntax error at or near \"" +
                                query.substr(0, query.find(' ')) + "\"\nLINE 1: " + query}}),
            {}};
  }

  // ---- platform logs ----
  Response function(const std::string& slug) {
    // Answers the stored object as it stands, with version and updated_at as the latest store left
    // them.
    auto it = functions_.find(slug);
    if (it == functions_.end()) return {404, R"({"message":"Function not found"})", {}};
    return {200, boost::json::serialize(it->second), {}};
  }

  // ---- server functions ----
  static bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  }
  // Wall-clock epoch milliseconds, not shifted by advance_clock.
  static std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  // Management errors carry only a message member.
  static Response function_error(int status, const std::string& message) {
    return {status, boost::json::serialize(boost::json::object{{"message", message}}), {}};
  }

  // Ordered by slug, since functions_ is a std::map.
  Response function_list() {
    boost::json::array out;
    for (const auto& [slug, f] : functions_) out.push_back(f);
    return {200, boost::json::serialize(out), {}};
  }

  // Creates the function or replaces its code (a new version); answers it.
  Response store_function(const std::string& slug, const std::string& name,
                          const std::string& source, std::optional<bool> verify_jwt, int created) {
    // Shared by deploy, create and update. A new slug starts at version 0 with verify_jwt true and
    // entrypoint index.ts, then the common steps raise the version, so the first store answers
    // version 1 and each later store adds one. An empty name keeps the current name, or the slug
    // for a new function. An absent verify_jwt keeps the current value.
    auto it = functions_.find(slug);
    if (it == functions_.end()) {
      it = functions_
               .emplace(slug, boost::json::object{{"id", next_uuid()},
                                                  {"slug", slug},
                                                  {"name", name.empty() ? slug : name},
                                                  {"status", "ACTIVE"},
                                                  {"version", 0},
                                                  {"created_at", now_ms()},
                                                  {"verify_jwt", true},
                                                  {"entrypoint_path", "index.ts"}})
               .first;
    }
    auto& f = it->second;
    if (!name.empty()) f["name"] = name;
    if (verify_jwt) f["verify_jwt"] = *verify_jwt;
    // A function added by add_function must carry a numeric version for a later store to succeed,
    // since at and to_number throw otherwise.
    f["version"] = f.at("version").to_number<std::int64_t>() + 1;
    f["updated_at"] = now_ms();
    // The source is replaced whole on every store; function_body bundles it and function_source
    // returns it.
    sources_[slug] = source;
    // created is the status to answer: 201 from deploy and create, 200 from update. Deploy answers
    // 201 even when it replaced an existing function.
    return {created, boost::json::serialize(f), {}};
  }

  // One part of a multipart body: the Content-Disposition name and filename, and the raw bytes
  // between the part's header block and the next delimiter.
  struct FormPart {
    std::string name, filename, content;
  };
  // multipart/form-data as RFC 7578 writes it; none when the body does not follow it.
  static std::optional<std::vector<FormPart>> form_parts(const Request& req) {
    const std::string type = req.header("content-type");
    const auto at = type.find("boundary=");
    if (type.rfind("multipart/form-data", 0) != 0 || at == std::string::npos) return std::nullopt;
    // 9 is the length of boundary=. The value is cut at any ';' and loses surrounding double
    // quotes, so boundary="abc" gives abc and the delimiter --abc.
    std::string boundary = type.substr(at + 9);
    if (auto semi = boundary.find(';'); semi != std::string::npos) boundary.resize(semi);
    if (boundary.size() >= 2 && boundary.front() == '"')
      boundary = boundary.substr(1, boundary.size() - 2);
    const std::string delimiter = "--" + boundary;
    const std::string& body = req.body;
    // Anything before the first delimiter is preamble and is skipped.
    std::size_t pos = body.find(delimiter);
    if (pos == std::string::npos) return std::nullopt;
    std::vector<FormPart> parts;
    while (true) {
      // After each delimiter the body must go on with -- (the end, which returns the parts
      // gathered) or CRLF and a header block. A part whose blank line or following delimiter is
      // missing makes the whole body invalid.
      pos += delimiter.size();
      if (body.compare(pos, 2, "--") == 0) return parts;  // the closing delimiter
      if (body.compare(pos, 2, "\r\n") != 0) return std::nullopt;
      pos += 2;
      const auto head_end = body.find("\r\n\r\n", pos);
      if (head_end == std::string::npos) return std::nullopt;
      // The content ends at the CRLF before the next delimiter, so that CRLF is not part of the
      // content.
      const auto next = body.find("\r\n" + delimiter, head_end + 4);
      if (next == std::string::npos) return std::nullopt;
      FormPart part;
      // With the blank line at h and the next delimiter's CRLF at n, the content is the n - h - 4
      // bytes after the blank line.
      part.content = body.substr(head_end + 4, next - head_end - 4);
      std::size_t line = pos;
      // Header names are matched on a lower-cased copy, but values are read from the original
      // line, so parameter values keep their case.
      while (line < head_end) {
        auto eol = body.find("\r\n", line);
        if (eol == std::string::npos || eol > head_end) eol = head_end;
        const std::string header = body.substr(line, eol - line);
        std::string lower_header;
        for (char c : header)
          lower_header.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        if (lower_header.rfind("content-disposition:", 0) == 0) {
          auto value = [&](const std::string& key) -> std::string {
            // A parameter is found only when written as ; key="value" with one space and quotes;
            // an unquoted one reads as empty. The start skips the key and 4 more characters: the
            // semicolon, the space, the equals sign and the quote. Searching for "; name=" does
            // not match inside filename=.
            const auto k = header.find("; " + key + "=\"");
            if (k == std::string::npos) return {};
            const auto start = k + key.size() + 4;
            return header.substr(start, header.find('"', start) - start);
          };
          part.name = value("name");
          part.filename = value("filename");
        }
        // eol + 2 steps over the CRLF. On the last header eol is head_end, so line passes head_end
        // and the loop stops.
        line = eol + 2;
      }
      // A part without a name, including one with no Content-Disposition, rejects the whole body.
      if (part.name.empty()) return std::nullopt;
      parts.push_back(std::move(part));
      // next + 2 skips the CRLF and leaves pos on the delimiter, which the top of the loop steps
      // over.
      pos = next + 2;
    }
  }

  // Checks run in this order: the failure switch, the slug parameter, a multipart body, a metadata
  // part holding a JSON object with entrypoint_path, and a part named file whose filename equals
  // that path. Each failure answers 400 with its own message. Only that entrypoint file becomes
  // the source; other file parts are dropped.
  Response deploy(const Request& req) {
    if (deploy_failure_ != 0) return function_error(deploy_failure_, "Deploy is unavailable");
    const std::string slug = req.param("slug").value_or("");
    if (slug.empty()) return function_error(400, "slug is required");
    const auto parts = form_parts(req);
    if (!parts) return function_error(400, "Expected a multipart/form-data body");
    const FormPart* metadata = nullptr;
    for (const auto& p : *parts)
      if (p.name == "metadata") metadata = &p;
    if (metadata == nullptr) return function_error(400, "metadata is required");
    boost::system::error_code ec;
    const auto meta = boost::json::parse(metadata->content, ec);
    if (ec || !meta.is_object() || !meta.as_object().contains("entrypoint_path"))
      return function_error(400, "metadata must be JSON with entrypoint_path");
    const std::string entry(meta.at("entrypoint_path").as_string());
    const FormPart* file = nullptr;
    for (const auto& p : *parts)
      if (p.name == "file" && p.filename == entry) file = &p;
    if (file == nullptr) return function_error(400, "No file for the entrypoint " + entry);
    std::optional<bool> verify;
    // A verify_jwt that is not a boolean is ignored, leaving the stored value.
    if (const auto* v = meta.as_object().if_contains("verify_jwt"); v && v->is_bool())
      verify = v->get_bool();
    const auto* name = meta.as_object().if_contains("name");
    // A missing or non-string name becomes empty, which store_function takes as keeping the
    // current name.
    return store_function(slug, name && name->is_string() ? std::string(name->as_string()) : "",
                          file->content, verify, 201);
  }

  // slug, name and body must be JSON strings, or at and as_string throw. An existing slug answers
  // 409 instead of being replaced, unlike deploy.
  Response create_function(const Request& req) {
    if (fallback_failure_ != 0) return function_error(fallback_failure_, "Create is unavailable");
    const auto body = boost::json::parse(req.body).as_object();
    const std::string slug(body.at("slug").as_string());
    if (functions_.count(slug)) return function_error(409, "Function " + slug + " already exists");
    std::optional<bool> verify;
    if (const auto* v = body.if_contains("verify_jwt"); v && v->is_bool()) verify = v->get_bool();
    return store_function(slug, std::string(body.at("name").as_string()),
                          std::string(body.at("body").as_string()), verify, 201);
  }

  // Only existing slugs are updated. Without a body member the current source is kept;
  // sources_[slug] inserts an empty source first when none was set.
  Response update_function(const Request& req, const std::string& slug) {
    if (fallback_failure_ != 0) return function_error(fallback_failure_, "Update is unavailable");
    if (!functions_.count(slug)) return function_error(404, "Function not found");
    const auto body = boost::json::parse(req.body).as_object();
    std::optional<bool> verify;
    if (const auto* v = body.if_contains("verify_jwt"); v && v->is_bool()) verify = v->get_bool();
    const auto* name = body.if_contains("name");
    const auto* code = body.if_contains("body");
    return store_function(
        slug, name && name->is_string() ? std::string(name->as_string()) : "",
        code && code->is_string() ? std::string(code->as_string()) : sources_[slug], verify, 200);
  }

  // Writes the low 32 bits of n big-endian; 5 becomes the bytes 00 00 00 05.
  static void put_u32(std::string& out, std::size_t n) {
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<char>((n >> shift) & 0xff));
  }
  // A compiled bundle as the platform answers it: a shared helper module listed before the
  // entry, binary offsets and hashes between, the sources in the order of the names.
  Response function_body(const std::string& slug) {
    // Needs both a function record and a source, so a function from add_function without
    // set_function_source answers 404. The bundle is the leading text, then each of two module
    // names as length, name, a NUL and a zero word, then a fixed 32-byte sequence, then the helper
    // source and the function's source, each as length, text and the same 32 bytes.
    auto it = sources_.find(slug);
    if (!functions_.count(slug) || it == sources_.end())
      return function_error(404, "Function not found");
    const std::string helper =
        "export const corsHeaders = { 'Access-Control-Allow-Origin': '*' };\n";
    std::string out = "ESZIP2.3";
    std::string hash;
    for (int i = 0; i < 32; ++i) hash.push_back(static_cast<char>((i * 37 + 0x81) & 0xff));
    const std::string names[] = {"file:///src/_shared/cors.ts", "file:///src/index.ts"};
    for (const auto& name : names) {
      put_u32(out, name.size());
      out += name;
      out.push_back('\0');
      put_u32(out, 0);
    }
    out += hash;
    const std::string* sources[] = {&helper, &it->second};
    for (const std::string* source : sources) {
      put_u32(out, source->size());
      out += *source;
      out += hash;
    }
    return {200, out, {{"Content-Type", "application/octet-stream"}}};
  }

  // "2026-01-01T10:00:00.000Z" → microseconds; -1 when it is not that form.
  static std::int64_t micros_of(const std::string& iso) {
    // sscanf needs at least the six date and time fields; milliseconds are optional, so a time
    // ending in :00Z parses with ms 0. timegm reads tm as UTC, so one second and 500 ms past the
    // epoch gives 1 * 1,000,000 + 500 * 1,000 = 1,500,000.
    std::tm tm{};
    int ms = 0;
    if (std::sscanf(iso.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &ms) < 6)
      return -1;
    // struct tm counts years from 1900 and months from 0.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // ms is taken as whole milliseconds whatever its digit count, so .5 counts as 5 ms, not 500.
    return static_cast<std::int64_t>(timegm(&tm)) * 1'000'000 + ms * 1'000;
  }

  // Emulates the SQL by substrings only. The source is the first of four names found after from, a
  // function_id literal narrows the rows, and the last limit sets the cap (100 when absent). Rows
  // whose timestamp is within the window, both ends included, come newest first; stable_sort keeps
  // insertion order among equal timestamps.
  Response log_query(const Request& req) {
    if (!log_error_.empty())
      return {200,
              boost::json::serialize(
                  boost::json::object{{"result", boost::json::array{}},
                                      {"error", boost::json::object{{"message", log_error_}}}}),
              {}};
    const std::string sql = req.param("sql").value_or("");
    const std::int64_t start = micros_of(req.param("iso_timestamp_start").value_or(""));
    const std::int64_t end = micros_of(req.param("iso_timestamp_end").value_or(""));
    if (sql.empty() || start < 0 || end < 0)
      return {
          400, R"({"message":"sql, iso_timestamp_start and iso_timestamp_end are required"})", {}};
    std::string source;
    // Matching is case-sensitive and needs exactly one space after from, so FROM edge_logs counts
    // as an unknown source.
    for (const char* name : {"function_edge_logs", "postgres_logs", "edge_logs", "auth_logs"}) {
      if (sql.find(std::string("from ") + name) != std::string::npos) {
        source = name;
        break;
      }
    }
    if (source.empty()) return {400, R"({"message":"unknown log source"})", {}};
    std::string function_id;
    // 15 is the length of function_id = ', so the id runs to the next quote; only the first such
    // literal counts.
    if (auto at = sql.find("function_id = '"); at != std::string::npos) {
      at += 15;
      function_id = sql.substr(at, sql.find('\'', at) - at);
    }
    std::int64_t limit = 100;
    // rfind takes the last limit followed by a space in the text, and stoll reads the number after
    // it.
    if (auto at = sql.rfind("limit "); at != std::string::npos)
      limit = std::stoll(sql.substr(at + 6));
    std::vector<boost::json::object> hits;
    for (const auto& row : log_rows_[source]) {
      const std::int64_t ts = row.at("timestamp").to_number<std::int64_t>();
      if (ts < start || ts > end) continue;
      // A matching row's function_id must be a JSON string equal to the id; while filtering, a row
      // without function_id makes at throw.
      if (!function_id.empty() && row.at("function_id") != boost::json::value(function_id))
        continue;
      hits.push_back(row);
    }
    std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
      return a.at("timestamp").template to_number<std::int64_t>() >
             b.at("timestamp").template to_number<std::int64_t>();
    });
    boost::json::array result;
    for (auto& row : hits) {
      if (static_cast<std::int64_t>(result.size()) >= limit) break;
      result.push_back(std::move(row));
    }
    return {200,
            boost::json::serialize(boost::json::object{{"result", result}, {"error", nullptr}}),
            {}};
  }

  // Builds a swagger 2.0 document from tables_. Each table gets a GET path, and non-views also get
  // POST, PATCH and DELETE; a root path and one rpc path are always present. Each column is a
  // string property whose format is the given PostgreSQL type. Primary and foreign keys are noted
  // in the description with pk and fk markers, joined by a newline, and required columns go to the
  // definition's required array.
  Response openapi() {
    boost::json::object paths{
        {"/", boost::json::object{{"get", boost::json::object{}}}},
        {"/rpc/do_things", boost::json::object{{"post", boost::json::object{}}}}};
    boost::json::object defs;
    for (const auto& [name, t] : tables_) {
      boost::json::object ops{{"get", boost::json::object{}}};
      if (!t.view) {
        ops["post"] = boost::json::object{};
        ops["patch"] = boost::json::object{};
        ops["delete"] = boost::json::object{};
      }
      paths["/" + name] = std::move(ops);
      boost::json::object props;
      boost::json::array required;
      for (const auto& c : t.columns) {
        boost::json::object p{{"format", c.format}, {"type", "string"}};
        std::string notes;
        if (c.primary_key) notes += "Note:\nThis is a Primary Key.<pk/>";
        if (auto fk = foreign_keys_.find({name, c.name}); fk != foreign_keys_.end()) {
          const std::string& target = fk->second;
          const auto dot = target.find('.');
          // For the target users.id the note ends with an fk marker of table 'users' and column
          // 'id'.
          notes += (notes.empty() ? "Note:\n" : "\n") + std::string("This is a Foreign Key to `") +
                   target + "`.<fk table='" + target.substr(0, dot) + "' column='" +
                   target.substr(dot + 1) + "'/>";
        }
        if (!notes.empty()) p["description"] = notes;
        if (c.default_value) p["default"] = *c.default_value;
        props[c.name] = std::move(p);
        if (c.required) required.push_back(boost::json::value(c.name));
      }
      defs[name] =
          boost::json::object{{"properties", props}, {"required", required}, {"type", "object"}};
    }
    boost::json::object doc{{"swagger", "2.0"},
                            {"info", {{"title", "standard public schema"}, {"version", "12.2.3"}}},
                            {"paths", paths},
                            {"definitions", defs}};
    return {200, boost::json::serialize(doc), {}};
  }

  // ---- the REST grammar ----
  // A name or value: "quoted" (backslash escapes) or plain up to one of `stops`.
  static std::string token(const std::string& s, std::size_t& i, const char* stops) {
    std::string out;
    if (i < s.size() && s[i] == '"') {
      for (++i; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        out.push_back(s[i]);
      }
      ++i;
      return out;
    }
    while (i < s.size() && std::string_view(stops).find(s[i]) == std::string_view::npos)
      out.push_back(s[i++]);
    return out;
  }

  // Null gives none, which is how is.null filters and ordering detect null. Strings come unquoted,
  // booleans as true or false, numbers and containers as their JSON text, so the number 5 matches
  // eq.5.
  static std::optional<std::string> text_of(const json_value& v) {
    if (v.is_null()) return std::nullopt;
    if (v.is_string()) return std::string(v.get_string());
    if (v.is_bool()) return v.get_bool() ? "true" : "false";
    return boost::json::serialize(v);
  }

  // LIKE with \ escapes, case-insensitive; * already turned into %.
  static bool like(const std::string& text, const std::string& pattern, std::size_t t = 0,
                   std::size_t p = 0) {
    // A recursive match: % tries every split of the remaining text, _ takes one character, and a
    // backslash makes the next pattern character literal, % and _ included. Pattern a%c against
    // ABBC matches a with A, then % tries splits until c meets the final C, giving true.
    while (p < pattern.size()) {
      char c = pattern[p];
      if (c == '%') {
        for (std::size_t k = t; k <= text.size(); ++k)
          if (like(text, pattern, k, p + 1)) return true;
        return false;
      }
      // Once the text is used up only % can still match, and it matches the empty rest.
      if (t >= text.size()) return false;
      if (c == '_') {
        ++t, ++p;
        continue;
      }
      if (c == '\\' && p + 1 < pattern.size()) c = pattern[++p];
      if (std::tolower(static_cast<unsigned char>(c)) !=
          std::tolower(static_cast<unsigned char>(text[t])))
        return false;
      ++t, ++p;
    }
    // The whole text must be consumed, so a pattern is anchored at both ends.
    return t == text.size();
  }

  // One filter as written in the query; name=eq.bob gives column name, op eq, value bob.
  struct Condition {
    std::string column, op, value;
  };

  // Compares a cell by its text form. is handles only null, and is with any other value gives
  // false rather than an error. eq compares text exactly, and ilike turns * into % and matches
  // case-insensitively. A missing column or any other operator throws, and table_call answers that
  // with 400.
  bool holds(const boost::json::object& row, const Condition& c) {
    const json_value* cell = row.if_contains(c.column);
    if (cell == nullptr) throw std::runtime_error("column " + c.column + " does not exist");
    const auto text = text_of(*cell);
    if (c.op == "is") return c.value == "null" ? !text : false;
    if (!text) return false;
    if (c.op == "eq") return *text == c.value;
    if (c.op == "ilike") {
      std::string pattern = c.value;
      std::replace(pattern.begin(), pattern.end(), '*', '%');
      return like(*text, pattern);
    }
    throw std::runtime_error("operator " + c.op + " is not faked");
  }

  // Splits at the first dot: eq.a.b gives op eq and value a.b. With no dot the whole text is the
  // operator and the value is empty.
  static Condition simple_condition(const std::string& column, const std::string& rest) {
    const auto dot = rest.find('.');
    return {column, rest.substr(0, dot), dot == std::string::npos ? "" : rest.substr(dot + 1)};
  }

  // Parses (a.eq.1,b.is.null) into two conditions. i starts at 1 to skip the opening parenthesis,
  // and each ++i steps over a dot. A quoted value may hold commas or parentheses.
  std::vector<Condition> or_conditions(const std::string& text) {
    std::vector<Condition> out;
    std::size_t i = 1;  // after "("
    while (i < text.size() && text[i] != ')') {
      Condition c;
      c.column = token(text, i, ".");
      ++i;
      c.op = token(text, i, ".");
      ++i;
      c.value = token(text, i, ",)");
      out.push_back(c);
      if (i < text.size() && text[i] == ',') ++i;
    }
    return out;
  }

  // Reads the query first: select is ignored; limit, offset, or and order are parsed; every other
  // key becomes a column filter. The indices of matching rows are found and sorted, then the
  // method uses them: GET and HEAD page them, PATCH and DELETE change those rows, and POST ignores
  // them. Exceptions inside the try, such as a filter on a missing column or an unknown operator,
  // answer 400 with code 42703.
  Response table_call(const Request& req, const std::string& name) {
    auto it = tables_.find(name);
    if (it == tables_.end())
      return rest_error(404, "42P01", "relation \"public." + name + "\" does not exist");
    Table& t = it->second;
    std::vector<Condition> filters;
    std::vector<Condition> any;
    std::vector<std::pair<std::string, bool>> order;
    std::int64_t limit = -1, offset = 0;
    for (const auto& [key, value] : req.query) {
      if (key == "select") continue;
      if (key == "limit") {
        limit = std::stoll(value);
      } else if (key == "offset") {
        offset = std::stoll(value);
      } else if (key == "or") {
        any = or_conditions(value);
      } else if (key == "order") {
        // order=name.desc.nullslast,id gives (name, descending) and (id, ascending). Words after a
        // column other than asc or desc are skipped, and nulls sort last whatever they say.
        std::size_t i = 0;
        while (i < value.size()) {
          std::string col = token(value, i, ".,");
          std::string dir = "asc";
          while (i < value.size() && value[i] == '.') {
            ++i;
            std::string word = token(value, i, ".,");
            if (word == "asc" || word == "desc") dir = word;
          }
          order.emplace_back(col, dir == "desc");
          if (i < value.size() && value[i] == ',') ++i;
        }
      } else {
        std::size_t i = 0;
        // The key is read with no stops, so a quoted key "a b" loses its quotes; the value splits
        // at its first dot.
        filters.push_back(simple_condition(token(key, i, ""), value));
      }
    }
    try {
      std::vector<std::size_t> hits;
      for (std::size_t r = 0; r < t.rows.size(); ++r) {
        const auto& row = t.rows[r].as_object();
        // Every filter must hold and, when or was given, at least one of its conditions too.
        bool ok =
            std::all_of(filters.begin(), filters.end(), [&](auto& c) { return holds(row, c); });
        if (ok && !any.empty())
          ok = std::any_of(any.begin(), any.end(), [&](auto& c) { return holds(row, c); });
        if (ok) hits.push_back(r);
      }
      // Order columns are checked against the declared columns unless the table declares none. A
      // declared column that some row lacks still makes at throw inside the sort.
      for (const auto& [col, desc] : order)
        if (!t.columns.empty() && std::none_of(t.columns.begin(), t.columns.end(),
                                               [&](auto& c) { return c.name == col; }))
          return rest_error(400, "42703", "column " + name + "." + col + " does not exist");
      std::stable_sort(hits.begin(), hits.end(), [&](std::size_t a, std::size_t b) {
        for (const auto& [col, desc] : order) {
          const auto& x = t.rows[a].as_object().at(col);
          const auto& y = t.rows[b].as_object().at(col);
          // Nulls go last in both directions: a non-null x sorts before a null y, and a null x
          // never sorts before a non-null y.
          if (x.is_null() != y.is_null()) return y.is_null();  // nulls last
          if (x.is_null()) continue;
          int cmp = 0;
          // Two numbers compare as doubles; anything else compares by text, so 10 against the
          // string 9 compares "10" with "9" and 10 sorts first.
          if (x.is_number() && y.is_number()) {
            cmp = x.to_number<double>() < y.to_number<double>()   ? -1
                  : x.to_number<double>() > y.to_number<double>() ? 1
                                                                  : 0;
          } else {
            cmp = text_of(x)->compare(*text_of(y));
          }
          // The first order column that differs decides; rows equal on all of them keep their
          // stored order because the sort is stable.
          if (cmp != 0) return desc ? cmp > 0 : cmp < 0;
        }
        return false;
      });
      const std::string prefer = req.header("prefer");
      if (req.method == "GET" || req.method == "HEAD") {
        // The timeout is faked only for reads that ask for an exact count; estimated counts and
        // reads without a count are unaffected.
        if (prefer.find("count=exact") != std::string::npos && fail_exact_)
          return rest_error(500, "57014", "canceling statement due to statement timeout");
        const auto total = static_cast<std::int64_t>(hits.size());
        boost::json::array out;
        for (std::int64_t k = offset; k < total && (limit < 0 || k < offset + limit); ++k)
          out.push_back(t.rows[hits[static_cast<std::size_t>(k)]]);
        Response res{200, boost::json::serialize(out), {}};
        if (prefer.find("count=exact") != std::string::npos ||
            prefer.find("count=estimated") != std::string::npos) {
          res.headers["Content-Range"] =
              (out.empty()
                   ? std::string("*")
                   : std::to_string(offset) + "-" +
                         std::to_string(offset + static_cast<std::int64_t>(out.size()) - 1)) +
              "/" + std::to_string(total);
        }
        return res;
      }
      // Writes to a view are refused only after the filters have run, so a bad filter on a view
      // still answers 400 first.
      if (t.view) return rest_error(405, "PGRST", "cannot change a view");
      boost::json::array changed;
      if (req.method == "POST") {
        boost::json::object row;
        // Every sent key must be a declared column, checked before anything is stored. A body that
        // is not a JSON object throws and is answered 400 by the catch below.
        const auto sent = boost::json::parse(req.body).as_object();
        for (const auto& [k, v] : sent)
          if (std::none_of(t.columns.begin(), t.columns.end(),
                           [&](auto& c) { return c.name == k; }))
            return rest_error(400, "PGRST204",
                              "Could not find the '" + std::string(k) + "' column of '" + name +
                                  "' in the schema cache");
        // Unsent columns are null unless they are a defaulted primary key. A primary key value
        // equal to any stored row's key answers 409 23505, and nothing is stored.
        for (const auto& c : t.columns) {
          if (auto* v = sent.if_contains(c.name)) {
            row[c.name] = *v;
          } else if (c.primary_key && c.default_value) {
            row[c.name] = t.next_id;
          } else {
            row[c.name] = nullptr;
          }
          if (c.primary_key) {
            for (const auto& other : t.rows)
              if (other.as_object().at(c.name) == row[c.name])
                return rest_error(
                    409, "23505",
                    "duplicate key value violates unique constraint \"" + name + "_pkey\"");
          }
        }
        // next_id moves on even when the key was sent, as noted on the field.
        ++t.next_id;
        t.rows.push_back(row);
        changed.push_back(row);
      } else if (req.method == "PATCH") {
        // Sets the sent members on each matching row without checking them against the columns.
        // With no filters every row is changed.
        const auto sent = boost::json::parse(req.body).as_object();
        for (std::size_t r : hits) {
          for (const auto& [k, v] : sent) t.rows[r].as_object()[k] = v;
          changed.push_back(t.rows[r]);
        }
      } else if (req.method == "DELETE") {
        // Erasing from the highest index down keeps the lower indices in hits valid, so changed
        // lists the deleted rows from last to first.
        std::sort(hits.rbegin(), hits.rend());
        for (std::size_t r : hits) {
          changed.push_back(t.rows[r]);
          t.rows.erase(t.rows.begin() + static_cast<std::ptrdiff_t>(r));
        }
      }
      // Without return=representation every write answers 204 with an empty body; with it, POST
      // answers 201 and the others 200, with the changed rows as an array.
      if (prefer.find("return=representation") != std::string::npos)
        return {req.method == "POST" ? 201 : 200, boost::json::serialize(changed), {}};
      return {204, "", {}};
    } catch (const std::exception& e) {
      // Exceptions from holds, a row missing an order column, or a POST body that is not an object
      // all answer with this one code.
      return rest_error(400, "42703", e.what());
    }
  }

  // Pages are 1-based: page 2 with per_page 50 answers users 50 to 99. X-Total-Count gives the
  // full count, so a caller can tell when it has seen every user.
  Response users(const Request& req) {
    std::int64_t page = 1, per = 50;
    for (const auto& [k, v] : req.query) {
      if (k == "page") page = std::stoll(v);
      if (k == "per_page") per = std::stoll(v);
    }
    boost::json::array out;
    for (std::int64_t i = (page - 1) * per;
         i < page * per && i < static_cast<std::int64_t>(users_.size()); ++i)
      out.push_back(users_[static_cast<std::size_t>(i)]);
    return {200,
            boost::json::serialize(boost::json::object{{"users", out}, {"aud", "authenticated"}}),
            {{"X-Total-Count", std::to_string(users_.size())}}};
  }

  // ---- auth admin ----
  Response create_user(const Request& req) {
    // Email is compared as JSON, so a second user with the same email string gets 422
    // email_exists. email_confirm true sets email_confirmed_at to a fixed time, and user_metadata
    // is copied when sent. Other sent members are not stored.
    const auto sent = boost::json::parse(req.body).as_object();
    const auto* email = sent.if_contains("email");
    if (email == nullptr || !email->is_string())
      return {
          400, R"({"code":400,"error_code":"validation_failed","msg":"email is required"})", {}};
    for (const auto& u : users_)
      if (u.as_object().at("email") == *email)
        return {
            422,
            R"({"code":422,"error_code":"email_exists","msg":"A user with this email address has already been registered"})",
            {}};
    const bool confirmed = sent.contains("email_confirm") && sent.at("email_confirm").is_bool() &&
                           sent.at("email_confirm").get_bool();
    boost::json::object user{
        {"id", next_uuid()},
        {"email", *email},
        {"email_confirmed_at", confirmed ? boost::json::value("2026-01-01T00:00:00Z") : nullptr},
        {"app_metadata", {{"provider", "email"}, {"providers", boost::json::array{"email"}}}},
        {"user_metadata", sent.contains("user_metadata")
                              ? sent.at("user_metadata")
                              : boost::json::value(boost::json::object{})},
        {"created_at", "2026-01-01T00:00:00Z"},
        {"last_sign_in_at", nullptr}};
    users_.push_back(user);
    // Answers the user object itself, not wrapped, with status 200.
    return {200, boost::json::serialize(user), {}};
  }

  Response user(const std::string& id) {
    for (const auto& u : users_) {
      // Ids compare as JSON values, so a test user whose id is not the same string is not found.
      if (u.as_object().at("id") == boost::json::value(id)) {
        return {200, boost::json::serialize(u), {}};
      }
    }
    return {404, R"({"code":404,"error_code":"user_not_found","msg":"User not found"})", {}};
  }

  // Removes the first user with the id and answers an empty object, so a second delete of the same
  // id answers 404.
  Response delete_user(const std::string& id) {
    for (std::size_t i = 0; i < users_.size(); ++i) {
      if (users_[i].as_object().at("id") == boost::json::value(id)) {
        users_.erase(users_.begin() + static_cast<std::ptrdiff_t>(i));
        return {200, "{}", {}};
      }
    }
    return {404, R"({"code":404,"error_code":"user_not_found","msg":"User not found"})", {}};
  }

  // ---- storage ----
  struct StoredObject {
    // Each store takes a fresh id from next_uuid, so overwriting a path changes the id that the
    // upload answer and the listing's id and eTag show.
    std::string id;
    std::string bytes;
    std::string content_type;
  };
  // A signed token's bucket, path and expiry on the fake clock. grants_ is only added to, so a
  // token stays usable for its object until it expires.
  struct Grant {
    std::string bucket, path;
    std::chrono::system_clock::time_point expires;
  };

  // One counter serves user, function and object ids and sign tokens. The 12-digit tail counts 1,
  // 2, 3 across all of them, so ids are unique within one fake and predictable.
  std::string next_uuid() {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012llu",
                  static_cast<unsigned long long>(++ids_));
    return text;
  }
  // Real time plus the advance_clock offset; only signed-address expiry reads it.
  std::chrono::system_clock::time_point now() const {
    return std::chrono::system_clock::now() + clock_offset_;
  }
  // The storage API's error: HTTP 400 with the real status in the body, as it answers.
  static Response storage_error(const std::string& status, const std::string& error,
                                const std::string& message) {
    return {400,
            boost::json::serialize(boost::json::object{
                {"statusCode", status}, {"error", error}, {"message", message}}),
            {}};
  }
  // Matches on the bucket's id member; at throws for a bucket object added without one.
  bool has_bucket(const std::string& id) const {
    return std::any_of(buckets_.begin(), buckets_.end(), [&](const auto& b) {
      return b.as_object().at("id") == boost::json::value(id);
    });
  }
  // Replaces any file at the path and creates the bucket's map on first use.
  void store_object(const std::string& bucket, const std::string& path, std::string bytes,
                    std::string content_type) {
    objects_[bucket][path] = {next_uuid(), std::move(bytes), std::move(content_type)};
  }
  // "<bucket>/<path>" → the two; the path may be empty.
  static std::pair<std::string, std::string> split_object(const std::string& rest) {
    // Splits at the first slash only: b/x/y.txt gives b and x/y.txt, and b gives b with an empty
    // path.
    const auto slash = rest.find('/');
    if (slash == std::string::npos) return {rest, ""};
    return {rest.substr(0, slash), rest.substr(slash + 1)};
  }
  static std::string encode_path(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
      if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
        out.push_back(static_cast<char>(c));
      } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
      }
    }
    return out;
  }

  // list/, sign/ and authenticated/ are matched by prefix and method first, so a POST to list/...
  // is always a listing. The rest are uploads and deletes on bucket/path; objects_[bucket] creates
  // an entry only after the bucket check passed.
  Response storage(const Request& req, const std::string& rest) {
    if (rest.rfind("list/", 0) == 0 && req.method == "POST")
      return list_objects(req, rest.substr(5));
    if (rest.rfind("sign/", 0) == 0 && req.method == "POST")
      return sign_object(req, rest.substr(5));
    if (rest.rfind("authenticated/", 0) == 0 && req.method == "GET")
      return read_object(req, rest.substr(14), "");
    const auto [bucket, path] = split_object(rest);
    if (!has_bucket(bucket)) return storage_error("404", "Bucket not found", "Bucket not found");
    auto& files = objects_[bucket];
    if (req.method == "POST") {
      // x-upsert must be exactly true to overwrite; any other value or none answers 409 Duplicate
      // when the path exists.
      if (files.count(path) && req.header("x-upsert") != "true")
        return storage_error("409", "Duplicate", "The resource already exists");
      // The stored content type is the request's content-type header, which may be empty.
      store_object(bucket, path, req.body, req.header("content-type"));
      return {200,
              boost::json::serialize(
                  boost::json::object{{"Key", bucket + "/" + path}, {"Id", files.at(path).id}}),
              {}};
    }
    if (req.method == "DELETE") {
      if (files.erase(path) == 0) return storage_error("404", "not_found", "Object not found");
      return {200, R"({"message":"Successfully deleted"})", {}};
    }
    return {404, R"({"message":"no route"})", {}};
  }

  // Lists one level under prefix; a prefix without a trailing slash gets one. Files directly under
  // it come with metadata, and deeper paths collapse into a folder entry with null id. Folders and
  // files share one name-ordered map, so files a/x, b and c/y/z under the empty prefix list as a,
  // b, c.
  Response list_objects(const Request& req, const std::string& bucket) {
    if (!has_bucket(bucket)) return storage_error("404", "Bucket not found", "Bucket not found");
    const auto body = boost::json::parse(req.body).as_object();
    std::string prefix = body.contains("prefix") ? std::string(body.at("prefix").as_string()) : "";
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    // limit defaults to 100 and cuts the name-sorted result.
    const auto limit = body.contains("limit") ? body.at("limit").to_number<std::int64_t>() : 100;
    std::map<std::string, boost::json::object> entries;  // by name: folders and files together
    for (const auto& [path, file] : objects_[bucket]) {
      if (path.rfind(prefix, 0) != 0) continue;
      const std::string rest = path.substr(prefix.size());
      const auto slash = rest.find('/');
      if (slash != std::string::npos) {
        entries[rest.substr(0, slash)] = {{"name", rest.substr(0, slash)}, {"id", nullptr},
                                          {"updated_at", nullptr},         {"created_at", nullptr},
                                          {"last_accessed_at", nullptr},   {"metadata", nullptr}};
      } else {
        entries[rest] = {
            {"name", rest},
            {"id", file.id},
            {"updated_at", "2026-01-01T00:00:00Z"},
            {"created_at", "2026-01-01T00:00:00Z"},
            {"last_accessed_at", "2026-01-01T00:00:00Z"},
            {"metadata",
             {{"size", file.bytes.size()}, {"mimetype", file.content_type}, {"eTag", file.id}}}};
      }
    }
    boost::json::array out;
    for (auto& [name, entry] : entries) {
      if (static_cast<std::int64_t>(out.size()) >= limit) break;
      out.push_back(std::move(entry));
    }
    return {200, boost::json::serialize(out), {}};
  }

  // Needs an existing bucket and file and a numeric expiresIn in seconds. The grant keeps the
  // unencoded bucket and path with an expiry on the fake clock, and the signedURL is relative to
  // the storage API root.
  Response sign_object(const Request& req, const std::string& rest) {
    const auto [bucket, path] = split_object(rest);
    if (!has_bucket(bucket)) return storage_error("404", "Bucket not found", "Bucket not found");
    if (objects_[bucket].count(path) == 0)
      return storage_error("404", "not_found", "Object not found");
    const auto body = boost::json::parse(req.body).as_object();
    const auto seconds = body.at("expiresIn").to_number<std::int64_t>();
    const std::string token = "signed-" + next_uuid();
    grants_[token] = {bucket, path, now() + std::chrono::seconds(seconds)};
    return {
        200,
        boost::json::serialize(boost::json::object{
            {"signedURL", "/object/sign/" + encode_path(bucket + "/" + path) + "?token=" + token}}),
        {}};
  }

  // No key is checked; the token must exist and name this exact bucket and path. Unknown or
  // mismatched tokens answer invalid signature, expired ones jwt expired, both as HTTP 400. At
  // exactly the expiry time the token is already expired.
  Response signed_download(const Request& req, const std::string& rest) {
    const auto token = req.param("token");
    const auto grant = token ? grants_.find(*token) : grants_.end();
    const auto [bucket, path] = split_object(rest);
    if (grant == grants_.end() || grant->second.bucket != bucket || grant->second.path != path)
      return storage_error("400", "InvalidJWT", "invalid signature");
    if (now() >= grant->second.expires) return storage_error("400", "InvalidJWT", "jwt expired");
    // download, when given, becomes the attachment filename; Range is honoured as on the
    // authenticated route.
    return read_object(req, rest, req.param("download").value_or(""));
  }

  // Checks only that the file exists in objects_, not has_bucket. bytes=a-b with a inside the file
  // answers 206, and b past the end is clipped, so bytes=2-100 of a 5-byte file gives bytes 2 to 4
  // and Content-Range bytes 2-4/5. A range it cannot read, such as bytes=3- or a start past the
  // end, answers the whole file with 200.
  Response read_object(const Request& req, const std::string& rest, const std::string& download) {
    const auto [bucket, path] = split_object(rest);
    auto b = objects_.find(bucket);
    if (b == objects_.end() || b->second.count(path) == 0)
      return storage_error("404", "not_found", "Object not found");
    const StoredObject& file = b->second.at(path);
    Response res{200, file.bytes, {{"Content-Type", file.content_type}}};
    if (!download.empty())
      res.headers["Content-Disposition"] = "attachment; filename=\"" + download + "\"";
    const std::string range = req.header("range");
    std::size_t first = 0, last = 0;
    if (range.rfind("bytes=", 0) == 0 &&
        std::sscanf(range.c_str(), "bytes=%zu-%zu", &first, &last) == 2 && !file.bytes.empty() &&
        first < file.bytes.size()) {
      last = std::min(last, file.bytes.size() - 1);
      res.status = 206;
      res.body = file.bytes.substr(first, last - first + 1);
      res.headers["Content-Range"] = "bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                     "/" + std::to_string(file.bytes.size());
    }
    return res;
  }

  // The service key, management token and project ref given at construction.
  std::string key_, token_, ref_;
  std::string anon_key_;
  // Atomic because answer_project_with and fail_exact_counts set these without the mutex while
  // requests may be served.
  std::atomic<int> project_status_{0};
  std::atomic<bool> fail_exact_{false};
  // Held by every request for the whole of route and by most public members, so handlers use the
  // maps below without further locking.
  std::mutex mutex_;
  std::map<std::string, Table> tables_;
  boost::json::array users_;
  boost::json::array buckets_;
  std::map<std::pair<std::string, std::string>, std::string> foreign_keys_;
  std::map<std::string, std::map<std::string, StoredObject>> objects_;  // bucket id → path → file
  std::map<std::string, Grant> grants_;                                 // signed tokens
  // Only now() adds it.
  std::chrono::seconds clock_offset_{0};
  // Incremented before use, so the first id ends in 1.
  std::uint64_t ids_ = 0;
  // Exact query text to its recorded answer.
  std::map<std::string, Response> sql_;
  std::map<std::string, boost::json::object> functions_;  // by slug
  std::map<std::string, std::string> sources_;            // by slug
  // 0 means deploys work; otherwise the status deploy answers.
  int deploy_failure_ = 0;
  // 0 means create and update work; otherwise the status they answer.
  int fallback_failure_ = 0;
  std::map<std::string, std::vector<boost::json::object>> log_rows_;  // by log source
  // Non-empty makes every log query answer this error.
  std::string log_error_;
  FakeHttpServer http_;  // last: stops serving before the state it serves goes away
};

}  // namespace varnel::fakes
