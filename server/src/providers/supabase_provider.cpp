/*
 * Serves the provider interface for a Supabase project over HTTP. Table and column lists come from
 * the OpenAPI description that the REST interface publishes at its root, which Impl reads once and
 * caches. Row reads and writes become REST queries built from those columns, auth users and
 * storage buckets use their admin APIs, and SQL goes through the platform's management API when an
 * access token is set. Every project request passes through Impl::send, which checks the project
 * host against the network policy once and pins the checked address. Impl::failure turns every
 * refused answer into a ProviderError.
 */
#include "providers/supabase_provider.hpp"
#include "providers/curl_errors.hpp"
#include "providers/foreign_keys.hpp"
#include "providers/row_rules.hpp"

#include "core/http_client.hpp"
#include "core/ids.hpp"
#include "core/json_text.hpp"
#include "core/url_encoding.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace varnel::providers {
namespace {

namespace json = boost::json;

// Users are fetched in pages of kUserPage. kMaxUsers caps both list_users and the last-resort
// count in users_total.
constexpr std::int64_t kMaxUsers = 1000;
constexpr std::int64_t kUserPage = 200;

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

using Reply = core::HttpResponse;

struct UrlParts {
  std::string scheme, host;
  std::uint16_t port = 0;
};

UrlParts split_url(const std::string& url) {
  UrlParts parts;
  const auto scheme_end = url.find("://");
  parts.scheme = url.substr(0, scheme_end);
  std::string authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find('/'));
  std::string port;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    parts.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':')
      port = authority.substr(close + 2);
  } else if (auto colon = authority.rfind(':'); colon != std::string::npos) {
    parts.host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  } else {
    parts.host = authority;
  }
  parts.port = port.empty() ? (parts.scheme == "https" ? 443 : 80)
                            : static_cast<std::uint16_t>(std::stoi(port));
  return parts;
}

// Text columns take a substring search; other types only an equality of the right form.
enum class SearchMode { substring, exact_text, uuid, number, boolean, none };

// The checks run in order, so an array or JSON type is never searched even when its name contains
// "char". "character varying[]" gives none, "bigint" gives number, a schema-qualified type such as
// "public.status" gives exact_text and "date" gives none.
SearchMode search_mode(const std::string& data_type) {
  const std::string t = lower(data_type);
  if (contains(t, "[]") || contains(t, "json")) return SearchMode::none;
  if (contains(t, "char") || t == "text" || t == "citext" || t == "name" || t == "string")
    return SearchMode::substring;
  if (t == "uuid") return SearchMode::uuid;
  if (contains(t, "int") || contains(t, "numeric") || contains(t, "double") ||
      contains(t, "real") || contains(t, "decimal") || t == "number" || t == "integer")
    return SearchMode::number;
  if (contains(t, "bool")) return SearchMode::boolean;
  // Enums and other user types: their text form is matched by equality only (ilike would fail).
  if (contains(t, ".")) return SearchMode::exact_text;
  return SearchMode::none;
}

// Accepts an optional sign, then digits with at most one dot. It needs at least one digit and at
// most 40 characters: "-12.5" passes, while "1e5", "." and "+" do not.
bool looks_like_number(std::string_view s) {
  if (s.empty() || s.size() > 40) return false;
  std::size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  bool digits = false, dot = false;
  for (; i < s.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(s[i]))) {
      digits = true;
    } else if (s[i] == '.' && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  return digits;
}

// A LIKE pattern for the REST grammar: % _ \ escaped for LIKE, * (the grammar's wildcard) made
// a one-character wildcard, then wrapped in *…* and quoted.
std::string ilike_pattern(std::string_view term) {
  // The *…* wrap makes the pattern match anywhere in the cell, and the final quoting escapes each
  // backslash again. "a*b" becomes *a_b* before quoting, so a * typed by the user stands for
  // exactly one character.
  std::string like;
  for (char c : term) {
    if (c == '%' || c == '_' || c == '\\') {
      like.push_back('\\');
      like.push_back(c);
    } else if (c == '*') {
      like.push_back('_');
    } else {
      like.push_back(c);
    }
  }
  return quote_rest_value("*" + like + "*");
}

// Big integers do not survive a JavaScript number: such values go back as text.
void keep_exact(json::value& v) {
  // 2^53 is 9007199254740992. A number beyond it in either direction, such as 9007199254740993, is
  // replaced by its decimal text, while 2^53 itself stays a number.
  constexpr std::int64_t kSafe = (std::int64_t{1} << 53);
  if (v.is_int64() && (v.get_int64() > kSafe || v.get_int64() < -kSafe)) {
    v = std::to_string(v.get_int64());
  } else if (v.is_uint64() && v.get_uint64() > static_cast<std::uint64_t>(kSafe)) {
    v = std::to_string(v.get_uint64());
  }
}

// Anything but an object becomes an empty row. Only top-level cells are checked, so a large number
// inside a nested object or array stays numeric.
json::object exact_row(json::value v) {
  if (!v.is_object()) return {};
  json::object row = std::move(v.as_object());
  for (auto& [k, cell] : row) keep_exact(cell);
  return row;
}

// Maps format_type() spellings to PostgreSQL's short internal names for udt_name: "character
// varying" gives "varchar" and "timestamp with time zone" gives "timestamptz". Any other text,
// such as "uuid", comes back unchanged.
std::string short_type(const std::string& format) {
  static const std::map<std::string, std::string> names = {
      {"integer", "int4"},
      {"bigint", "int8"},
      {"smallint", "int2"},
      {"boolean", "bool"},
      {"character varying", "varchar"},
      {"character", "bpchar"},
      {"double precision", "float8"},
      {"real", "float4"},
      {"timestamp with time zone", "timestamptz"},
      {"timestamp without time zone", "timestamp"},
      {"time with time zone", "timetz"},
      {"time without time zone", "time"}};
  auto it = names.find(format);
  return it == names.end() ? format : it->second;
}

}  // namespace

// Wraps the text in double quotes and puts a backslash before each '"' and '\', so a"b becomes
// "a\"b".
std::string quote_rest_value(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Reads the total after the last '/' of a Content-Range such as "0-49/1234", giving 1234. A '*'
// total, an empty one or one of more than 18 digits gives nullopt; 18 digits always fit an int64,
// so stoll cannot overflow.
std::optional<std::int64_t> content_range_total(std::string_view header) {
  const auto slash = header.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view total = header.substr(slash + 1);
  if (total.empty() || total.size() > 18 || !std::all_of(total.begin(), total.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
      })) {
    return std::nullopt;
  }
  return std::stoll(std::string(total));
}

struct SupabaseProvider::Impl {
  SupabaseConfig config;
  SupabaseEndpoints endpoints;
  NetworkPolicy network;
  TimeBudget budget;
  // The host and port split from config.url once. check_project_target checks them, and send names
  // the host in its transport errors.
  UrlParts project;
  std::optional<std::string> pinned;  // "host:port:address" for the checked project address
  core::HttpClient http;

  // The OpenAPI description, read once per provider (one provider serves one request).
  std::optional<json::object> openapi;
  // Built from openapi on first use and sorted by name. known_table and stats read it.
  std::optional<std::vector<TableInfo>> tables;

  Impl(SupabaseConfig c, SupabaseEndpoints e, NetworkPolicy n, TimeBudget b)
      : config(std::move(c)), endpoints(std::move(e)), network(std::move(n)), budget(b) {
    project = split_url(config.url);
  }

  // The stored credentials, which failure removes from every message and detail a reply carries.
  std::vector<std::string> secrets() const {
    std::vector<std::string> s{config.service_key};
    if (!config.management_token.empty()) s.push_back(config.management_token);
    return s;
  }

  // The project address passes the network guard once; every request then goes to the address
  // that was checked, so a second lookup cannot point it elsewhere.
  void check_project_target() {
    if (pinned) return;
    ResolvedTarget target = check_target(project.host, project.port, network);
    // Plain http is accepted only if every resolved address is loopback or on a private network. A
    // single public address refuses the whole project.
    if (project.scheme == "http") {
      for (const auto& address : target.addresses) {
        const AddressClass cls = classify_address(address);
        if (cls != AddressClass::loopback && cls != AddressClass::private_net) {
          throw ProviderError(ErrorKind::invalid_request,
                              "The Supabase project URL must use https:// (plain http is only "
                              "accepted for a project on this machine or network).");
        }
      }
    }
    // Only the first resolved address is pinned. An IPv6 address is bracketed so the colons in
    // host:port:address stay unambiguous.
    const std::string& address = target.addresses.front();
    pinned = project.host + ":" + std::to_string(project.port) + ":" +
             (contains(address, ":") ? "[" + address + "]" : address);
  }

  Reply send(const std::string& method, const std::string& url,
             const std::vector<std::string>& headers, const std::string& body, bool to_project,
             std::size_t max_answer_bytes = 64 * 1024 * 1024) {
    // The check runs before the request is built, so a refused target throws before the HTTP
    // client is reached. Management calls go to endpoints.management_base without this check or
    // pinning.
    if (to_project) check_project_target();
    core::HttpRequest request;
    request.max_answer_bytes = max_answer_bytes;
    request.method = method;
    request.url = url;
    request.headers = headers;
    request.body = body;
    request.timeouts = {budget.connect, budget.statement};
    // Besides the pinned address, the client gets a callback that applies the network policy to
    // each address and port it is given.
    if (to_project) {
      request.pinned_addresses.push_back(*pinned);
      request.connect_check = [this](const std::string& address, std::uint16_t port) {
        return refusal_reason(address, port, network);
      };
    }
    request.bypass_proxy = true;
    try {
      return http.send(request);
    } catch (const core::HttpTransferError& e) {
      // A transfer error names the host that was asked. A policy refusal becomes policy_refusal,
      // and anything else is mapped from its curl code.
      const std::string host = to_project ? project.host : split_url(url).host;
      if (!e.refusal().empty()) throw policy_refusal(host, e.refusal());
      throw curl_transport_error(static_cast<CURLcode>(e.curl_code()), host);
    }
  }

  // ---- the platform's management API (access token) ----

  // `path_and_query` below /v1/projects/<ref>, already encoded.
  Reply management_call(const std::string& method, const std::string& path_and_query,
                        const std::string& body = {}) {
    SupabaseProvider::ManagementRequest request;
    request.method = method;
    request.path_and_query = path_and_query;
    request.body = body;
    request.max_answer_bytes = 64 * 1024 * 1024;
    return management_send(request);
  }

  Reply management_send(const SupabaseProvider::ManagementRequest& request) {
    // Trailing slashes are stripped so the base and "/v1/projects/" never meet as "//".
    std::string base = endpoints.management_base;
    while (!base.empty() && base.back() == '/') base.pop_back();
    const std::string url =
        base + "/v1/projects/" + core::percent_encode(config.project_ref) + request.path_and_query;
    std::vector<std::string> headers{"Authorization: Bearer " + config.management_token,
                                     "Accept: " + request.accept};
    // Content-Type is sent only with a body, while the Accept header always comes from the
    // request.
    if (!request.body.empty()) headers.push_back("Content-Type: " + request.content_type);
    return send(request.method, url, headers, request.body, false, request.max_answer_bytes);
  }

  // A refused token ends the call, whatever was asked.
  static void check_management_access(const Reply& r) {
    // Both 401 and 403 mean the token itself was refused. Neither is passed on to failure, which
    // would read 403 as a permission error.
    if (r.status == 401 || r.status == 403) {
      throw ProviderError(ErrorKind::auth_failed,
                          "The Management API refused the stored access token; replace it under "
                          "Settings → Update credentials.");
    }
  }
  ProviderError unknown_project() const {
    return ProviderError(ErrorKind::not_found, "The Management API does not know the project \"" +
                                                   config.project_ref + "\".");
  }

  // ---- the project's own APIs (service-role key) ----

  Reply project_call(const std::string& method, const std::string& path_and_query,
                     const std::string& body = {}, std::vector<std::string> extra = {}) {
    SupabaseProvider::ProjectRequest request;
    request.method = method;
    request.path_and_query = path_and_query;
    request.body = body;
    request.headers = std::move(extra);
    return project_request(request);
  }

  Reply project_request(const SupabaseProvider::ProjectRequest& request) {
    // A request may carry its own key. Otherwise the service-role key goes both in apikey and as
    // the bearer token.
    const std::string& key = request.api_key.empty() ? config.service_key : request.api_key;
    std::vector<std::string> headers = {"apikey: " + key, "Authorization: Bearer " + key,
                                        "Accept: application/json"};
    if (!request.body.empty()) headers.push_back("Content-Type: " + request.content_type);
    // Extra headers follow the defaults, so a caller's Prefer header goes out with the request.
    for (const auto& h : request.headers) headers.push_back(h);
    return send(request.method, config.url + request.path_and_query, headers, request.body, true,
                request.max_answer_bytes);
  }

  // The error bodies of the REST interface ({code, message, details, hint}), the auth API
  // ({msg} / {message} / {error_description}) and storage ({error, message, statusCode}).
  ProviderError failure(const Reply& r, std::string_view what) const {
    // Builds the error in three passes: the body's message and detail, then the HTTP status, then
    // the SQLSTATE in code. A body that is empty or not JSON leaves message empty, so the fixed
    // context text is used.
    std::string message, detail, code;
    boost::system::error_code ec;
    json::value body = r.body.empty() ? json::value() : json::parse(r.body, ec);
    if (!ec && body.is_object()) {
      const auto& o = body.as_object();
      // The first of these keys that holds a string wins, and later ones never overwrite it.
      for (const char* key : {"message", "msg", "error_description", "error"}) {
        if (const auto* v = o.if_contains(key); v && v->is_string() && message.empty())
          message = std::string(v->get_string());
      }
      if (const auto* v = o.if_contains("details"); v && v->is_string())
        detail = std::string(v->get_string());
      if (const auto* v = o.if_contains("code"); v && v->is_string())
        code = std::string(v->get_string());
    }
    // Both texts have the stored credentials removed before any branch below uses them.
    message = scrub(message, secrets());
    detail = scrub(detail, secrets());
    const std::string context(what);
    switch (r.status) {
      case 401:
        // A 401 keeps a fixed text and drops the body's message; only detail survives.
        return {ErrorKind::auth_failed,
                "The Supabase project refused the service role key (" + context + ").", detail};
      case 403:
        return {ErrorKind::permission,
                message.empty() ? "The Supabase project refused " + context + "." : message,
                detail};
      case 404:
        return {ErrorKind::not_found, message.empty() ? context + ": not found." : message, detail};
      case 408:
      case 504:
        return {ErrorKind::timeout, "The Supabase project did not finish " + context + " in time.",
                detail};
      case 409:
        return {ErrorKind::conflict, message.empty() ? context + ": conflict." : message, detail};
      default:
        break;
    }
    // 57014 is PostgreSQL's query_canceled SQLSTATE, which a statement timeout raises. It counts
    // as a timeout whatever the HTTP status.
    if (code == "57014")
      return {ErrorKind::timeout, "The Supabase project did not finish " + context + " in time.",
              detail};
    // Data exceptions (a value the column's type cannot hold, …) are the caller's input.
    if (code.size() == 5 && code.rfind("22", 0) == 0) {
      return {ErrorKind::invalid_request, message.empty() ? context + " was refused." : message,
              detail};
    }
    // Other 4xx answers, such as a 400 with code 42703, are query failures. A 5xx, or any status
    // below 400 that reaches this point, counts as unavailable.
    if (r.status >= 400 && r.status < 500) {
      return {ErrorKind::query_failed,
              message.empty() ? context + " was refused (HTTP " + std::to_string(r.status) + ")."
                              : message,
              detail};
    }
    return {ErrorKind::unavailable,
            "The Supabase project failed " + context + " (HTTP " + std::to_string(r.status) + ").",
            detail};
  }

  // An empty body also fails to parse, so it is reported as unavailable and never as an empty
  // answer.
  json::value parse_body(const Reply& r, std::string_view what) const {
    boost::system::error_code ec;
    json::value v = json::parse(r.body, ec);
    if (ec) {
      throw ProviderError(
          ErrorKind::unavailable,
          "The Supabase project sent an unreadable answer (" + std::string(what) + ").");
    }
    return v;
  }

  const json::object& spec() {
    if (openapi) return *openapi;
    // GET on the REST root returns the OpenAPI description. On a refusal nothing is cached, so a
    // later call asks again.
    Reply r = project_call("GET", "/rest/v1/");
    if (r.status != 200) throw failure(r, "reading the table list");
    json::value v = parse_body(r, "table list");
    if (!v.is_object()) {
      throw ProviderError(ErrorKind::unavailable,
                          "The Supabase project's REST interface did not describe its tables.");
    }
    openapi = std::move(v.as_object());
    return *openapi;
  }

  const std::vector<TableInfo>& table_list() {
    if (tables) return *tables;
    const json::object& o = spec();
    tables.emplace();
    if (const auto* paths = o.if_contains("paths"); paths && paths->is_object()) {
      for (const auto& [path, ops] : paths->as_object()) {
        std::string_view p = path;
        if (p.size() < 2 || p.front() != '/' || p.rfind("/rpc/", 0) == 0) continue;
        const std::string name(p.substr(1));
        bool writable = false;
        if (ops.is_object()) {
          const auto& m = ops.as_object();
          // A path that offers any of post, patch or delete is listed as a base table; a read-only
          // path is listed as a view.
          writable = m.contains("post") || m.contains("patch") || m.contains("delete");
        }
        tables->push_back({name, writable ? "BASE TABLE" : "VIEW", std::nullopt});
      }
    }
    std::sort(tables->begin(), tables->end(),
              [](const TableInfo& a, const TableInfo& b) { return a.name < b.name; });
    return *tables;
  }

  // The table as the description names it; unknown → not_found.
  std::string known_table(std::string_view name) {
    // The comparison is exact and case-sensitive, and the returned name is the description's own
    // copy.
    for (const auto& t : table_list()) {
      if (t.name == name) return t.name;
    }
    throw ProviderError(ErrorKind::not_found, "Table not found: " + std::string(name));
  }

  // A table the description does not define, or defines without properties, yields no columns
  // rather than an error. Columns keep the order of the definition's properties.
  std::vector<ColumnInfo> column_list(const std::string& table) {
    std::vector<ColumnInfo> out;
    const json::object& o = spec();
    const auto* defs = o.if_contains("definitions");
    const json::value* def =
        defs && defs->is_object() ? defs->as_object().if_contains(table) : nullptr;
    if (def == nullptr || !def->is_object()) return out;
    std::set<std::string> required;
    if (const auto* req = def->as_object().if_contains("required"); req && req->is_array()) {
      for (const auto& r : req->as_array())
        if (r.is_string()) required.insert(std::string(r.get_string()));
    }
    const auto* props = def->as_object().if_contains("properties");
    if (props == nullptr || !props->is_object()) return out;
    for (const auto& [name, prop] : props->as_object()) {
      ColumnInfo c;
      c.name = std::string(name);
      if (prop.is_object()) {
        const auto& p = prop.as_object();
        // format, such as "character varying", is preferred over the coarser JSON type, such as
        // "string". Both search_mode and short_type read the result.
        if (const auto* f = p.if_contains("format"); f && f->is_string()) {
          c.data_type = std::string(f->get_string());
        } else if (const auto* t = p.if_contains("type"); t && t->is_string()) {
          c.data_type = std::string(t->get_string());
        }
        if (const auto* d = p.if_contains("default"); d && !d->is_null()) {
          c.default_value = d->is_string() ? std::string(d->get_string()) : core::json_text(*d);
        }
        if (const auto* d = p.if_contains("description"); d && d->is_string()) {
          // A primary key is recognised only by a <pk/> marker in the column's description.
          c.primary_key = contains(d->get_string(), "<pk/>");
        }
      }
      c.udt_name = short_type(c.data_type);
      // A column is nullable unless the definition lists it as required.
      c.nullable = required.count(c.name) == 0;
      out.push_back(std::move(c));
    }
    return out;
  }

  const ColumnInfo& known_column(const std::vector<ColumnInfo>& cols, std::string_view name,
                                 const std::string& table) {
    for (const auto& c : cols) {
      if (c.name == name) return c;
    }
    throw ProviderError(ErrorKind::not_found,
                        "Column not found: " + std::string(name) + " (table " + table + ")");
  }

  // "&"col"=eq.value" for every match entry, each name checked against the table.
  std::string match_filter(const std::string& table, const std::vector<ColumnInfo>& cols,
                           const json::object& match) {
    // An empty match would leave the filter empty, so the request would select the table's rows
    // unfiltered; it is refused instead.
    if (match.empty()) {
      throw ProviderError(ErrorKind::invalid_request, "Name the column(s) that identify the row.");
    }
    std::string q;
    for (const auto& [key, value] : match) {
      const ColumnInfo& c = known_column(cols, key, table);
      std::string condition;
      // A null value matches with is.null, and an object or array cannot name a row and is
      // refused. Strings go in raw and other scalars as JSON text, so {"id": 7} gives &"id"=eq.7
      // before encoding.
      if (value.is_null()) {
        condition = "is.null";
      } else if (value.is_object() || value.is_array()) {
        throw ProviderError(
            ErrorKind::invalid_request,
            "The value identifying the row must be a single value (" + c.name + ").");
      } else {
        condition =
            "eq." + (value.is_string() ? std::string(value.get_string()) : core::json_text(value));
      }
      // The quoted column name and the condition are percent-encoded separately, so the '&' and
      // '=' between them stay separators.
      q += "&" + core::percent_encode(quote_rest_value(c.name)) + "=" +
           core::percent_encode(condition);
    }
    return q;
  }

  std::int64_t count_matching(const std::string& table, const std::string& filter) {
    // A HEAD request with count=exact returns no rows, only the Content-Range total. A missing
    // total is an error because require_one needs an exact count.
    Reply r = project_call("HEAD", "/rest/v1/" + core::percent_encode(table) + "?select=*" + filter,
                           {}, {"Prefer: count=exact"});
    if (r.status >= 400) throw failure(r, "counting the matching rows");
    auto total = content_range_total(r.header("content-range"));
    if (!total) {
      throw ProviderError(ErrorKind::unavailable,
                          "The Supabase project did not say how many rows match.");
    }
    return *total;
  }

  // Reads the representation that a write sent back. One row is the answer, more than one means
  // the write touched rows the earlier count did not see, and an empty array means nothing
  // matched.
  json::object single_row(const Reply& r, std::string_view what) {
    json::value v = parse_body(r, what);
    if (v.is_array() && !v.as_array().empty()) {
      if (v.as_array().size() > 1) {
        throw ProviderError(ErrorKind::conflict,
                            "More than one row was changed (" + std::string(what) +
                                "): another write matched the same key at the same time.");
      }
      return exact_row(v.as_array().front());
    }
    if (v.is_object()) return exact_row(std::move(v));
    throw ProviderError(ErrorKind::not_found, "Row not found");
  }

  // Calls fn and turns only a ProviderError into nullopt; any other exception still propagates.
  std::optional<std::int64_t> try_count(std::int64_t (Impl::*fn)()) {
    try {
      return (this->*fn)();
    } catch (const ProviderError&) {
      return std::nullopt;  // unknown, not a failure of the whole summary
    }
  }

  std::int64_t users_total() {
    // Asks for a page of one user just to read the total. The x-total-count header is used if it
    // is non-empty and all digits, otherwise a numeric total field in the body.
    Reply r = project_call("GET", "/auth/v1/admin/users?page=1&per_page=1");
    if (r.status != 200) throw failure(r, "counting the auth users");
    const std::string header = r.header("x-total-count");
    if (!header.empty() && std::all_of(header.begin(), header.end(), [](char c) {
          return std::isdigit(static_cast<unsigned char>(c)) != 0;
        })) {
      return std::stoll(header);
    }
    json::value v = parse_body(r, "auth users");
    if (v.is_object()) {
      if (const auto* t = v.as_object().if_contains("total"); t && t->is_number())
        return t->to_number<std::int64_t>();
    }
    // As a last resort, lists users up to kMaxUsers and counts them, so this answer never exceeds
    // 1000.
    return static_cast<std::int64_t>(users_page(kMaxUsers).size());
  }

  json::array users_page(std::int64_t max_users) {
    json::array out;
    // Requests pages of min(200, max_users) until enough users are collected, or a page comes back
    // short or without a users array. For max_users 450 that is three pages of 200, with only 50
    // kept from the third.
    for (std::int64_t page = 1; static_cast<std::int64_t>(out.size()) < max_users; ++page) {
      const std::int64_t per = std::min<std::int64_t>(kUserPage, max_users);
      Reply r = project_call("GET", "/auth/v1/admin/users?page=" + std::to_string(page) +
                                        "&per_page=" + std::to_string(per));
      if (r.status != 200) throw failure(r, "listing the auth users");
      json::value v = parse_body(r, "auth users");
      // The answer may be an object holding users or a bare array.
      const json::value* users =
          v.is_object() ? v.as_object().if_contains("users") : (v.is_array() ? &v : nullptr);
      if (users == nullptr || !users->is_array()) break;
      for (const auto& u : users->as_array()) {
        if (!u.is_object() || static_cast<std::int64_t>(out.size()) >= max_users) continue;
        out.push_back(user_entry(u.as_object()));
      }
      if (static_cast<std::int64_t>(users->as_array().size()) < per) break;
    }
    return out;
  }

  // Keeps six fields, a missing one becoming null and a missing app_metadata an empty object.
  // display_name falls back to full_name in user_metadata, while username has no fallback. A key
  // without a string value is left out.
  static json::object user_entry(const json::object& u) {
    auto field = [&](const char* key) -> json::value {
      const auto* v = u.if_contains(key);
      return v ? *v : json::value(nullptr);
    };
    json::object e{{"id", field("id")},
                   {"email", field("email")},
                   {"email_confirmed_at", field("email_confirmed_at")},
                   {"app_metadata", field("app_metadata")},
                   {"created_at", field("created_at")},
                   {"last_sign_in_at", field("last_sign_in_at")}};
    if (e["app_metadata"].is_null()) e["app_metadata"] = json::object{};
    if (const auto* meta = u.if_contains("user_metadata"); meta && meta->is_object()) {
      for (const char* key : {"display_name", "username"}) {
        const auto* v = meta->as_object().if_contains(key);
        const auto* alt = std::string_view(key) == "display_name"
                              ? meta->as_object().if_contains("full_name")
                              : nullptr;
        if (v && v->is_string()) {
          e[key] = *v;
        } else if (alt && alt->is_string()) {
          e[key] = *alt;
        }
      }
    }
    return e;
  }

  std::int64_t buckets_total() { return static_cast<std::int64_t>(buckets().size()); }

  json::array buckets() {
    Reply r = project_call("GET", "/storage/v1/bucket");
    if (r.status != 200) throw failure(r, "listing the storage buckets");
    json::value v = parse_body(r, "storage buckets");
    json::array out;
    // A non-array answer gives an empty list, and a public flag that is not a boolean reads as
    // false.
    if (!v.is_array()) return out;
    for (const auto& b : v.as_array()) {
      if (!b.is_object()) continue;
      const auto& o = b.as_object();
      auto field = [&](const char* key) -> json::value {
        const auto* x = o.if_contains(key);
        return x ? *x : json::value(nullptr);
      };
      json::value pub = field("public");
      out.push_back(json::object{{"id", field("id")},
                                 {"name", field("name")},
                                 {"public", pub.is_bool() ? pub.get_bool() : false},
                                 {"created_at", field("created_at")}});
    }
    return out;
  }
};

SupabaseProvider::SupabaseProvider(SupabaseConfig config, SupabaseEndpoints endpoints,
                                   NetworkPolicy network, TimeBudget budget)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(endpoints), std::move(network),
                                   budget)) {}

SupabaseProvider::~SupabaseProvider() = default;

bool SupabaseProvider::has_management_token() const {
  return !impl_->config.management_token.empty();
}

// Reading the OpenAPI description is the whole probe. A ProviderError becomes an invalid check
// carrying its text, kind and log note, while other exceptions still propagate.
ConnectionCheck SupabaseProvider::test_connection() {
  ConnectionCheck check;
  try {
    const json::object& o = impl_->spec();
    check.valid = true;
    if (const auto* info = o.if_contains("info"); info && info->is_object()) {
      if (const auto* v = info->as_object().if_contains("version"); v && v->is_string())
        check.server_version = "PostgREST " + std::string(v->get_string());
    }
  } catch (const ProviderError& e) {
    check.valid = false;
    check.error = e.what();
    check.error_kind = e.kind();
    check.log_note = e.log_note();
  }
  return check;
}

std::vector<std::string> SupabaseProvider::list_databases() {
  impl_->spec();  // proves the project answers
  // The answer is one fixed name, whatever the project holds.
  return {"postgres"};
}

std::vector<TableInfo> SupabaseProvider::list_tables() { return impl_->table_list(); }

std::vector<ColumnInfo> SupabaseProvider::columns(std::string_view table) {
  return impl_->column_list(impl_->known_table(table));
}

// Reads one page of a table. It takes the checked paging, builds a stable order and an optional
// search, then reads the rows and, when asked, a count.
RowsPage SupabaseProvider::rows(const RowsRequest& request) {
  const Paging paging = check_paging(request);
  const std::string table = impl_->known_table(request.table);
  const std::vector<ColumnInfo> cols = impl_->column_list(table);
  RowsPage page;
  for (const auto& c : cols) page.columns.push_back(c.name);

  // Order: the asked column, then the key (or the first column) so paging is stable.
  std::vector<std::string> order;
  const char* dir = paging.descending ? "desc" : "asc";
  if (!request.order_by.empty()) {
    const ColumnInfo& c = impl_->known_column(cols, request.order_by, table);
    order.push_back(quote_rest_value(c.name) + "." + dir + ".nullslast");
  }
  // The tie-breaker is every primary-key column, or the first column when none is marked. With
  // order_by "name", descending, and key id, the order is "name".desc.nullslast,"id".asc; without
  // order_by, descending gives "id".desc.
  std::vector<std::string> keys;
  for (const auto& c : cols)
    if (c.primary_key) keys.push_back(c.name);
  if (keys.empty() && !cols.empty()) keys.push_back(cols.front().name);
  for (const auto& k : keys) {
    // The ordered column is not repeated as a tie-breaker.
    if (!request.order_by.empty() && k == request.order_by) continue;
    order.push_back(quote_rest_value(k) +
                    (request.order_by.empty() ? std::string(".") + dir : std::string(".asc")));
  }

  std::string query = "?select=*&limit=" + std::to_string(paging.limit) +
                      "&offset=" + std::to_string(paging.offset);
  if (!order.empty()) {
    std::string joined;
    for (const auto& o : order) joined += (joined.empty() ? "" : ",") + o;
    query += "&order=" + core::percent_encode(joined);
  }

  if (!request.search.empty()) {
    std::vector<const ColumnInfo*> targets;
    // Without named search columns every column is a target, while named ones must exist.
    if (request.search_columns.empty()) {
      for (const auto& c : cols) targets.push_back(&c);
    } else {
      for (const auto& name : request.search_columns)
        targets.push_back(&impl_->known_column(cols, name, table));
    }
    std::vector<std::string> terms;
    // A column adds a term only if the search text fits its type. Searching 42 over name (text),
    // id (bigint) and active (boolean) gives "name".ilike."*42*" and "id".eq."42", and active adds
    // nothing.
    for (const ColumnInfo* c : targets) {
      const std::string col = quote_rest_value(c->name);
      switch (search_mode(c->data_type)) {
        case SearchMode::substring:
          terms.push_back(col + ".ilike." + ilike_pattern(request.search));
          break;
        case SearchMode::exact_text:
          terms.push_back(col + ".eq." + quote_rest_value(request.search));
          break;
        case SearchMode::uuid:
          if (core::is_uuid(request.search))
            terms.push_back(col + ".eq." + quote_rest_value(lower(request.search)));
          break;
        case SearchMode::number:
          if (looks_like_number(request.search))
            terms.push_back(col + ".eq." + quote_rest_value(request.search));
          break;
        case SearchMode::boolean: {
          const std::string t = lower(request.search);
          if (t == "true" || t == "false") terms.push_back(col + ".eq." + t);
          break;
        }
        case SearchMode::none:
          break;
      }
    }
    // Returns before any request is sent, with the column names but no rows.
    if (terms.empty()) return page;  // no column can hold the term: nothing matches
    std::string joined;
    for (const auto& t : terms) joined += (joined.empty() ? "" : ",") + t;
    // The terms go into one or=(…) group, so a row that matches in any column qualifies.
    query += "&or=" + core::percent_encode("(" + joined + ")");
  }

  const std::string path = "/rest/v1/" + core::percent_encode(table) + query;
  std::vector<std::string> prefer;
  if (request.with_count) prefer.emplace_back("Prefer: count=exact");
  Reply r = impl_->project_call("GET", path, {}, prefer);
  // Only a timeout leads to the retry with count=estimated. Any other failure of the counted read
  // is thrown as it is.
  if (request.with_count && r.status >= 400) {
    // Exact counting may run out of time on a big table; the planner's estimate still answers.
    ProviderError first = impl_->failure(r, "reading rows");
    if (first.kind() != ErrorKind::timeout) throw first;
    r = impl_->project_call("GET", path, {}, {"Prefer: count=estimated"});
    page.count_is_estimate = true;
  }
  if (r.status >= 400) throw impl_->failure(r, "reading rows of " + table);
  json::value v = impl_->parse_body(r, "rows");
  if (!v.is_array()) {
    throw ProviderError(ErrorKind::unavailable, "The Supabase project did not answer with rows.");
  }
  for (auto& row : v.as_array()) page.rows.push_back(exact_row(std::move(row)));
  if (request.with_count) {
    auto total = content_range_total(r.header("content-range"));
    // Without a Content-Range total, the count falls back to offset plus the rows read and is
    // marked as an estimate.
    page.count = total ? *total : paging.offset + static_cast<std::int64_t>(page.rows.size());
    if (!total) page.count_is_estimate = true;
  } else {
    // Without a count request the total is a lower bound: offset 100 and 30 rows give 130.
    page.count = paging.offset + static_cast<std::int64_t>(page.rows.size());
  }
  return page;
}

boost::json::object SupabaseProvider::insert_row(std::string_view table_name,
                                                 const boost::json::object& values) {
  const std::string table = impl_->known_table(table_name);
  const std::vector<ColumnInfo> cols = impl_->column_list(table);
  // Every key must be a known column, so a misspelled one is refused before anything is sent.
  for (const auto& [key, value] : values) impl_->known_column(cols, key, table);
  // return=representation asks for the inserted row back, which single_row then reads.
  Reply r = impl_->project_call("POST", "/rest/v1/" + core::percent_encode(table),
                                core::json_text(values), {"Prefer: return=representation"});
  if (r.status >= 400) throw impl_->failure(r, "inserting into " + table);
  return impl_->single_row(r, "insert");
}

boost::json::object SupabaseProvider::update_row(std::string_view table_name,
                                                 const boost::json::object& match,
                                                 const boost::json::object& values) {
  const std::string table = impl_->known_table(table_name);
  const std::vector<ColumnInfo> cols = impl_->column_list(table);
  // The filter is built first, so an empty or malformed match is refused before an empty values
  // object is.
  const std::string filter = impl_->match_filter(table, cols, match);
  if (values.empty()) throw ProviderError(ErrorKind::invalid_request, "Nothing to change.");
  for (const auto& [key, value] : values) impl_->known_column(cols, key, table);
  // Exactly one row must match before a write touches it.
  require_one(impl_->count_matching(table, filter), match, "changed");
  // The PATCH carries the same filter that was counted. single_row still refuses if more than one
  // row comes back.
  Reply r =
      impl_->project_call("PATCH", "/rest/v1/" + core::percent_encode(table) + "?select=*" + filter,
                          core::json_text(values), {"Prefer: return=representation"});
  if (r.status >= 400) throw impl_->failure(r, "updating " + table);
  return impl_->single_row(r, "update");
}

boost::json::object SupabaseProvider::delete_row(std::string_view table_name,
                                                 const boost::json::object& match) {
  const std::string table = impl_->known_table(table_name);
  const std::vector<ColumnInfo> cols = impl_->column_list(table);
  const std::string filter = impl_->match_filter(table, cols, match);
  // As with update: exactly one row must match, then a DELETE with the same filter returns the
  // deleted row.
  require_one(impl_->count_matching(table, filter), match, "deleted");
  Reply r = impl_->project_call("DELETE",
                                "/rest/v1/" + core::percent_encode(table) + "?select=*" + filter,
                                {}, {"Prefer: return=representation"});
  if (r.status >= 400) throw impl_->failure(r, "deleting from " + table);
  return impl_->single_row(r, "delete");
}

boost::json::array SupabaseProvider::find_rows(std::string_view table_name,
                                               const boost::json::object& match,
                                               std::int64_t limit) {
  const std::string table = impl_->known_table(table_name);
  const std::vector<ColumnInfo> cols = impl_->column_list(table);
  const std::string filter = impl_->match_filter(table, cols, match);
  // limit is clamped to 1…kMaxPageRows. No order is requested, so the project decides which rows
  // fill the limit.
  const std::int64_t n = std::clamp<std::int64_t>(limit, 1, kMaxPageRows);
  Reply r = impl_->project_call("GET", "/rest/v1/" + core::percent_encode(table) +
                                           "?select=*&limit=" + std::to_string(n) + filter);
  if (r.status >= 400) throw impl_->failure(r, "reading rows of " + table);
  json::value v = impl_->parse_body(r, "rows");
  json::array out;
  if (v.is_array()) {
    for (auto& row : v.as_array()) out.push_back(exact_row(std::move(row)));
  }
  return out;
}

boost::json::object SupabaseProvider::run_sql(std::string_view text) {
  // SQL goes only through the management API, so without its token the call is unsupported.
  if (impl_->config.management_token.empty()) {
    throw ProviderError(ErrorKind::unsupported,
                        "Add a Management API token to run SQL on this Supabase project "
                        "(Settings → Update credentials), or add its database connection "
                        "string there.");
  }
  const auto started = std::chrono::steady_clock::now();
  auto elapsed_ms = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 started)
        .count();
  };
  Reply r = impl_->management_call("POST", "/database/query",
                                   core::json_text(json::object{{"query", text}}));
  // Token refusals and an unknown project are thrown, while other 4xx answers are returned as
  // statement errors.
  impl_->check_management_access(r);
  if (r.status == 404) throw impl_->unknown_project();
  if (r.status >= 400 && r.status < 500) {
    // A statement error is part of the answer, as with a direct connection.
    ProviderError e = impl_->failure(r, "running SQL");
    std::string message = e.what();
    std::string sqlstate;
    // "ERROR:  42601: syntax error at or near …"
    if (auto at = message.find("ERROR:"); at != std::string::npos) {
      // Spaces after ERROR: are skipped. The next five characters become the SQLSTATE only when a
      // ':' follows them, and the text after that colon and its spaces becomes the message. A
      // message without that shape keeps its full text and an empty sqlstate.
      std::size_t i = at + 6;
      while (i < message.size() && message[i] == ' ') ++i;
      if (i + 6 <= message.size() && message[i + 5] == ':') {
        sqlstate = message.substr(i, 5);
        std::size_t j = i + 6;
        while (j < message.size() && message[j] == ' ') ++j;
        message = message.substr(j);
      }
    }
    if (auto nl = message.find('\n'); nl != std::string::npos) message = message.substr(0, nl);
    // The failed statement is answered like a script result, with success false and no position.
    return {{"success", false},     {"error", message},    {"sqlstate", sqlstate},
            {"detail", e.detail()}, {"position", nullptr}, {"execution_time_ms", elapsed_ms()}};
  }
  if (r.status >= 400) throw impl_->failure(r, "running SQL");
  json::value v = impl_->parse_body(r, "SQL result");
  json::array rows;
  json::array fields;
  std::int64_t row_count = 0;
  if (v.is_array()) {
    // row_count counts every row returned, but at most kMaxSqlRows are kept, and truncated records
    // the difference.
    row_count = static_cast<std::int64_t>(v.as_array().size());
    for (auto& row : v.as_array()) {
      if (rows.size() >= kMaxSqlRows) break;
      rows.push_back(exact_row(std::move(row)));
    }
    // Field names come from the first row's keys. The answer carries no types, so each field's
    // type is "unknown".
    if (!rows.empty()) {
      for (const auto& [name, cell] : rows.front().as_object())
        fields.push_back(json::object{{"name", name}, {"type", "unknown"}});
    }
  }
  return {{"success", true},
          {"command", ""},
          {"row_count", row_count},
          {"rows", std::move(rows)},
          {"fields", std::move(fields)},
          {"truncated", row_count > static_cast<std::int64_t>(kMaxSqlRows)},
          {"execution_time_ms", elapsed_ms()}};
}

json::value SupabaseProvider::management_get(std::string_view path_and_query,
                                             std::string_view what) {
  // A 401 or 403 is reported as an auth error before any other status is mapped; a good answer is
  // parsed as JSON.
  if (impl_->config.management_token.empty()) {
    throw ProviderError(ErrorKind::unsupported,
                        "Management API access token is not configured for this project");
  }
  Reply r = impl_->management_call("GET", std::string(path_and_query));
  impl_->check_management_access(r);
  if (r.status >= 400) throw impl_->failure(r, what);
  return impl_->parse_body(r, what);
}

// Returns the raw reply without checking its status; management_refusal can turn a bad one into an
// error.
core::HttpResponse SupabaseProvider::management_request(const ManagementRequest& request) {
  if (impl_->config.management_token.empty()) {
    throw ProviderError(ErrorKind::unsupported,
                        "Management API access token is not configured for this project");
  }
  return impl_->management_send(request);
}

ProviderError SupabaseProvider::management_refusal(const core::HttpResponse& reply,
                                                   std::string_view what) const {
  // Returns the error instead of throwing it: the access check's auth error for 401 or 403,
  // otherwise the usual failure mapping.
  try {
    impl_->check_management_access(reply);
  } catch (const ProviderError& e) {
    return e;
  }
  return impl_->failure(reply, what);
}

const std::string& SupabaseProvider::project_ref() const { return impl_->config.project_ref; }

Stats SupabaseProvider::stats() {
  Stats s;
  for (const auto& t : impl_->table_list()) {
    // Any table type other than VIEW counts as a table.
    if (t.type == "VIEW") {
      ++s.view_count;
    } else {
      ++s.table_count;
    }
  }
  s.database = impl_->config.project_ref;
  if (const auto* info = impl_->spec().if_contains("info"); info && info->is_object()) {
    if (const auto* v = info->as_object().if_contains("version"); v && v->is_string())
      s.server_version = "PostgREST " + std::string(v->get_string());
  }
  // Each optional count costs its own request, and the bucket count lists every bucket.
  s.user_count = impl_->try_count(&Impl::users_total);
  s.bucket_count = impl_->try_count(&Impl::buckets_total);
  return s;
}

// Unlike stats, this throws when the auth API refuses.
std::int64_t SupabaseProvider::user_count() { return impl_->users_total(); }

boost::json::array SupabaseProvider::list_users(std::int64_t max_users) {
  // max_users is clamped to 1…1000 before paging.
  return impl_->users_page(std::clamp<std::int64_t>(max_users, 1, kMaxUsers));
}

boost::json::array SupabaseProvider::list_buckets() { return impl_->buckets(); }

boost::json::object SupabaseProvider::create_user(const boost::json::object& attributes) {
  Reply r = impl_->project_call("POST", "/auth/v1/admin/users", core::json_text(attributes));
  if (r.status == 422 || r.status == 409) {
    // The auth API answers a taken address with 422 "email_exists".
    ProviderError e = impl_->failure(r, "creating the auth user");
    // Both statuses become conflict, keeping the message and detail that failure extracted.
    throw ProviderError(ErrorKind::conflict, e.what(), e.detail());
  }
  if (r.status >= 400) throw impl_->failure(r, "creating the auth user");
  json::value v = impl_->parse_body(r, "auth user");
  if (!v.is_object()) {
    throw ProviderError(ErrorKind::unavailable, "The Supabase project did not answer the user.");
  }
  // The new user is returned in the same six-field shape that list_users uses.
  return Impl::user_entry(v.as_object());
}

void SupabaseProvider::delete_user(std::string_view user_id) {
  // The id is a path segment: only a UUID may go there.
  if (!core::is_uuid(user_id)) throw ProviderError(ErrorKind::not_found, "User not found");
  Reply r = impl_->project_call("DELETE", "/auth/v1/admin/users/" + std::string(user_id));
  // A 404 is reported with the same text as a malformed id.
  if (r.status == 404) throw ProviderError(ErrorKind::not_found, "User not found");
  if (r.status >= 400) throw impl_->failure(r, "deleting the auth user");
}

core::HttpResponse SupabaseProvider::project_request(const ProjectRequest& request) {
  return impl_->project_request(request);
}

ProviderError SupabaseProvider::refusal(const core::HttpResponse& reply,
                                        std::string_view what) const {
  return impl_->failure(reply, what);
}

const std::string& SupabaseProvider::project_url() const { return impl_->config.url; }

// ---- rows of one user (User 360) ----

std::vector<ForeignKey> SupabaseProvider::foreign_keys() {
  // Without an access token the keys come from the OpenAPI description. With one, they come from a
  // catalogue query run through run_sql, and an answer with success false is turned back into a
  // thrown query_failed.
  if (impl_->config.management_token.empty()) return foreign_keys_from_openapi(impl_->spec());
  const json::object answer = run_sql(pg_foreign_keys_sql());
  if (const auto* ok = answer.if_contains("success"); ok && *ok == false) {
    const auto* e = answer.if_contains("error");
    throw ProviderError(ErrorKind::query_failed, e && e->is_string()
                                                     ? std::string(e->get_string())
                                                     : "Reading the foreign keys failed.");
  }
  const auto* rows = answer.if_contains("rows");
  return rows && rows->is_array() ? foreign_keys_from_rows(rows->get_array())
                                  : std::vector<ForeignKey>{};
}

// Reads the rows whose columns equal request.match, ordered by request.order_by if the table has
// that column, then by every primary-key column ascending.
RowsPage SupabaseProvider::matching_rows(const MatchRequest& request) {
  const std::string table = impl_->known_table(request.table);
  const std::vector<ColumnInfo> cols = impl_->column_list(table);
  const std::string filter = impl_->match_filter(table, cols, request.match);
  std::vector<std::string> order;
  for (const auto& c : cols) {
    // An order_by that names no column adds no ordering rather than raising an error.
    if (!request.order_by.empty() && c.name == request.order_by) {
      order.push_back(quote_rest_value(c.name) + (request.descending ? ".desc" : ".asc") +
                      ".nullslast");
    }
  }
  for (const auto& c : cols) {
    if (c.primary_key) order.push_back(quote_rest_value(c.name) + ".asc");
  }
  const std::int64_t limit = std::clamp<std::int64_t>(request.limit, 1, kMaxPageRows);
  std::string path = "/rest/v1/" + core::percent_encode(table) +
                     "?select=*&limit=" + std::to_string(limit) + filter;
  if (!order.empty()) {
    std::string joined;
    for (const auto& o : order) joined += (joined.empty() ? "" : ",") + o;
    path += "&order=" + core::percent_encode(joined);
  }
  RowsPage page;
  for (const auto& c : cols) page.columns.push_back(c.name);
  Reply r = impl_->project_call("GET", path, {}, {"Prefer: count=exact"});
  // failure is called only to see whether the counted read timed out; if so, the read is repeated
  // with count=estimated.
  if (r.status >= 400 && impl_->failure(r, "reading rows").kind() == ErrorKind::timeout) {
    r = impl_->project_call("GET", path, {}, {"Prefer: count=estimated"});
    page.count_is_estimate = true;
  }
  if (r.status >= 400) throw impl_->failure(r, "reading rows of " + table);
  json::value v = impl_->parse_body(r, "rows");
  if (v.is_array()) {
    for (auto& row : v.as_array()) page.rows.push_back(exact_row(std::move(row)));
  }
  const auto got = static_cast<std::int64_t>(page.rows.size());
  const auto total = content_range_total(r.header("content-range"));
  // The count is never below the rows read. Without a total it is exact only for a short page:
  // with limit 50, 12 rows give an exact 12, while 50 rows give 50 marked as an estimate.
  page.count = total ? std::max(*total, got) : got;
  if (!total) page.count_is_estimate = got >= limit;
  return page;
}

std::optional<boost::json::object> SupabaseProvider::auth_user(std::string_view id) {
  // The id is percent-encoded into the path. A 404, 400 or 422 means there is no such user, and so
  // does a body that is not an object.
  Reply r = impl_->project_call("GET", "/auth/v1/admin/users/" + core::percent_encode(id));
  // The auth API answers an id that is not a UUID with 400 or 422 ("user not found" shapes).
  if (r.status == 404 || r.status == 400 || r.status == 422) return std::nullopt;
  if (r.status != 200) throw impl_->failure(r, "reading the auth user");
  json::value v = impl_->parse_body(r, "auth user");
  if (!v.is_object()) return std::nullopt;
  // Unlike user_entry, every field of the user is kept, with large numbers turned into text.
  return exact_row(std::move(v));
}

SupabaseProvider::AuthUsersPage SupabaseProvider::auth_users(std::int64_t page,
                                                             std::int64_t per_page) {
  // per_page is clamped to 1…200 and page is at least 1.
  const std::int64_t per = std::clamp<std::int64_t>(per_page, 1, kUserPage);
  Reply r = impl_->project_call(
      "GET", "/auth/v1/admin/users?page=" + std::to_string(std::max<std::int64_t>(page, 1)) +
                 "&per_page=" + std::to_string(per));
  if (r.status != 200) throw impl_->failure(r, "listing the auth users");
  json::value v = impl_->parse_body(r, "auth users");
  AuthUsersPage out;
  const json::value* users =
      v.is_object() ? v.as_object().if_contains("users") : (v.is_array() ? &v : nullptr);
  if (users != nullptr && users->is_array()) {
    for (const auto& u : users->as_array()) {
      // Each user keeps every field, as with auth_user.
      if (u.is_object()) out.users.push_back(exact_row(u));
    }
  }
  const std::string header = r.header("x-total-count");
  // Prefixing '/' lets content_range_total check the header, so 1 to 18 digits give the total. An
  // empty or non-numeric header falls back to the body's numeric total field, or 0.
  if (auto total = content_range_total("/" + header)) {
    out.total = *total;
  } else if (v.is_object()) {
    const auto* t = v.as_object().if_contains("total");
    out.total = t && t->is_number() ? t->to_number<std::int64_t>() : 0;
  }
  return out;
}

}  // namespace varnel::providers
