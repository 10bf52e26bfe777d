/*
 * Talks to Firestore and the Identity Toolkit over HTTPS for one configured project, showing
 * collections as tables and documents as rows. FirebaseShared owns a pool of HTTP clients and a
 * mutex-guarded cache of OAuth access tokens, minted by posting a service-account JWT signed with
 * RS256; each provider holds it by reference, so it must outlive them. Every provider request goes
 * through Impl::call, which gets a token, sends, retries once after a 401 with a fresh token, and
 * turns Google's error bodies into ProviderError via http_error. Values cross through
 * decode_firestore_value and encode_firestore_value, which convert between Firestore's typed value
 * objects and plain JSON. Updates and deletes first resolve the caller's match to exactly one
 * document id, by __id or by an equality query.
 */
#include "providers/firebase_provider.hpp"
#include "providers/curl_errors.hpp"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <map>
#include <unordered_map>

#include "core/encoding.hpp"
#include "providers/values.hpp"

namespace varnel::providers {

namespace {

// OAuth scopes requested in every service-account assertion; one token serves Firestore reads and
// writes and the Identity Toolkit user calls.
constexpr const char* kScope =
    "https://www.googleapis.com/auth/cloud-platform https://www.googleapis.com/auth/datastore "
    "https://www.googleapis.com/auth/identitytoolkit";
// Upper bound on documents a searched rows() call reads. Matching happens here, not on the server,
// so the count reported for a search is only exact when fewer than this many documents were
// scanned.
constexpr int kSearchScan = 2000;

// A path segment or query value: unreserved characters stay, everything else is %XX.
std::string encode(std::string_view text) {
  // Uppercase digits indexed by one nibble. A space (byte 0x20) gives hex[2] and hex[0], so "a b"
  // becomes "a%20b". Bytes of multi-byte UTF-8 characters are escaped one by one.
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // Letters, digits, "-._~" and also "(" and ")" pass through unescaped, so a database id such
    // as "(default)" stays readable in the URL.
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '(' || c == ')') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // The high nibble comes first, then the low nibble; c is unsigned char, so c >> 4 is always
      // 0 to 15.
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string host_of(std::string_view url) {
  auto start = url.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  // The host ends at the first "/", "?" or "#"; with none of them the rest of the string is taken.
  auto end = url.find_first_of("/?#", start);
  return std::string(
      url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// Firestore field path: plain identifiers as they are, anything else in backticks.
std::string field_path(std::string_view name) {
  // An empty name or one holding a NUL byte cannot be a Firestore field path, so it is refused
  // before any request is built.
  if (name.empty() || name.find('\0') != std::string_view::npos) {
    throw ProviderError(ErrorKind::invalid_request, "A field name must not be empty.");
  }
  // A simple path starts with a non-digit and has only letters, digits and "_": "user_name" stays
  // as is, while "2nd" or "a.b" fall through to the quoted form.
  bool simple = !std::isdigit(static_cast<unsigned char>(name.front()));
  for (unsigned char c : name) simple = simple && (std::isalnum(c) || c == '_');
  if (simple || name == "__name__") return std::string(name);
  // Quoted form: backticks around the name, with backtick and backslash each escaped by a
  // backslash, so "a`b" becomes "`a\`b`".
  std::string out = "`";
  for (char c : name) {
    if (c == '`' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "`";
}

// Firestore resource names end with the document or database id:
// "projects/p/databases/d/documents/c/x1" gives "x1". A name without "/" is returned whole.
std::string last_segment(std::string_view name) {
  auto slash = name.rfind('/');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// Turns the millisecond count Identity Toolkit sends as text into an ISO 8601 UTC string. Text
// stoll cannot read at all is handed back unchanged.
std::string iso_from_millis_text(std::string_view ms_text) {
  std::int64_t ms = 0;
  try {
    ms = std::stoll(std::string(ms_text));
  } catch (...) {
    return std::string(ms_text);
  }
  // Whole seconds go to gmtime_r and the remainder becomes the three-digit fraction: "1500" gives
  // one second past the epoch with ".500".
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  // 80 bytes is ample for the fixed format; snprintf truncates rather than overflows.
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms % 1000));
  return buf;
}

// Reads a string member; a missing key or a non-string value yields an empty string, which callers
// treat as absent.
std::string str(const boost::json::object& o, std::string_view key) {
  if (auto* v = o.if_contains(key); v && v->is_string()) return std::string(v->get_string());
  return {};
}

// Names the type of a Firestore typed value by its first key only; a typed value carries exactly
// one key, and an empty object counts as null.
const char* firestore_type(const boost::json::object& typed) {
  if (typed.empty()) return "null";
  const auto& key = typed.begin()->key();
  if (key == "nullValue") return "null";
  if (key == "booleanValue") return "boolean";
  if (key == "integerValue") return "integer";
  if (key == "doubleValue") return "number";
  if (key == "timestampValue") return "timestamp";
  if (key == "stringValue") return "string";
  if (key == "bytesValue") return "bytes";
  if (key == "referenceValue") return "reference";
  if (key == "geoPointValue") return "geopoint";
  if (key == "arrayValue") return "array";
  if (key == "mapValue") return "map";
  return "unknown";
}

// Google's error bodies: {"error": {"code", "message", "status"}} or, from the token endpoint,
// {"error": "invalid_grant", "error_description": "…"}.
ProviderError http_error(const HttpResult& r, bool token_endpoint) {
  // The status text comes from the JSON body when it parses; when the body is not JSON or has no
  // error member, only the HTTP status number is available for the message.
  std::string message, status;
  boost::system::error_code ec;
  auto body = boost::json::parse(r.body, ec);
  if (!ec && body.is_object()) {
    const auto& o = body.get_object();
    // Two shapes: an object under "error" carries message and status, while the token endpoint
    // puts a code string under "error" and the text under "error_description".
    if (auto* e = o.if_contains("error")) {
      if (e->is_object()) {
        message = str(e->get_object(), "message");
        status = str(e->get_object(), "status");
      } else if (e->is_string()) {
        status = std::string(e->get_string());
        message = str(o, "error_description");
      }
    }
  }
  if (message.empty()) message = "HTTP status " + std::to_string(r.status);
  // Any failure from the token endpoint means the service account itself was refused, whatever the
  // HTTP status.
  if (token_endpoint) {
    return {ErrorKind::auth_failed, "The service account was rejected: " + message};
  }
  // Identity Toolkit sends codes such as "EMAIL_EXISTS" as the start of the message; these get
  // texts a person can act on instead of the bare code.
  static const std::unordered_map<std::string, std::string> readable = {
      {"EMAIL_EXISTS", "An account with this email already exists."},
      {"INVALID_EMAIL", "The email address is not valid."},
      {"MISSING_EMAIL", "An email address is required."},
      {"MISSING_PASSWORD", "A password is required."},
      {"INVALID_PAGE_SELECTION", "The page token is not valid; start again from the first page."},
      {"OPERATION_NOT_ALLOWED",
       "Email and password sign-in is not enabled for this Firebase project."},
  };
  for (const auto& [code, text] : readable) {
    // rfind(code, 0) == 0 is a prefix test, so "INVALID_EMAIL : extra" still matches. Only
    // EMAIL_EXISTS is a conflict; the other listed codes are bad input.
    if (message.rfind(code, 0) == 0) {
      return {code == "EMAIL_EXISTS" ? ErrorKind::conflict : ErrorKind::invalid_request, text};
    }
  }
  // Matched on its own because the server appends an explanation after the code; only the prefix
  // is compared.
  if (message.rfind("WEAK_PASSWORD", 0) == 0) {
    return {ErrorKind::invalid_request, "The password is too weak: use at least 6 characters."};
  }
  switch (r.status) {
    case 400:
      return {ErrorKind::invalid_request, message};
    case 401:
      return {ErrorKind::auth_failed, "The access token was rejected: " + message};
    case 403:
      return {ErrorKind::permission, "Permission denied: " + message};
    case 404:
      // Firestore answers 404 both for a missing document and for a missing database; the word
      // "database" in the message picks no_database.
      if (message.find("database") != std::string::npos) return {ErrorKind::no_database, message};
      return {ErrorKind::not_found, message};
    case 409:
      return {ErrorKind::conflict, message};
    case 429:
      // 429 is a rate limit, reported as busy so the caller knows a retry later can succeed.
      return {ErrorKind::busy, "Firebase is limiting requests; try again shortly."};
    case 504:
      return {ErrorKind::timeout, "Firebase did not answer in time."};
    default:
      break;
  }
  // Any other status, including 5xx apart from 504, ends here with the server's message kept.
  return {ErrorKind::unavailable, "Firebase answered with an error: " + message};
}

}  // namespace

// ---- values --------------------------------------------------------------------------------

boost::json::value decode_firestore_value(const boost::json::value& typed_value) {
  // A non-object or an empty object decodes to null; otherwise only the first key is read, as a
  // typed value holds one key.
  if (!typed_value.is_object() || typed_value.get_object().empty()) return nullptr;
  const auto& typed = typed_value.get_object();
  const auto& [key, v] = *typed.begin();
  if (key == "nullValue") return nullptr;
  // A booleanValue that is not a JSON bool decodes to false rather than failing.
  if (key == "booleanValue") return v.is_bool() ? v.get_bool() : false;
  if (key == "integerValue") {
    // Firestore sends 64-bit integers as decimal text; the text goes through number_or_text, and
    // anything already numeric is passed on unchanged.
    if (v.is_string()) return number_or_text(v.get_string());
    return v;
  }
  if (key == "doubleValue") return v;  // a number, or "NaN" / "Infinity" as text
  if (key == "geoPointValue" && v.is_object()) {
    const auto& g = v.get_object();
    // A geo point becomes {"latitude", "longitude"}; a coordinate the server left out becomes 0.
    return boost::json::object{
        {"latitude", g.contains("latitude") ? g.at("latitude") : boost::json::value(0)},
        {"longitude", g.contains("longitude") ? g.at("longitude") : boost::json::value(0)}};
  }
  // Arrays and maps decode element by element through this same function; a missing or malformed
  // "values" or "fields" member gives an empty array or object.
  if (key == "arrayValue") {
    boost::json::array out;
    if (v.is_object()) {
      if (auto* values = v.get_object().if_contains("values"); values && values->is_array()) {
        for (const auto& e : values->get_array()) out.push_back(decode_firestore_value(e));
      }
    }
    return out;
  }
  if (key == "mapValue") {
    boost::json::object out;
    if (v.is_object()) {
      if (auto* fields = v.get_object().if_contains("fields"); fields && fields->is_object()) {
        for (const auto& [name, e] : fields->get_object()) out[name] = decode_firestore_value(e);
      }
    }
    return out;
  }
  // timestampValue, stringValue, bytesValue (base64), referenceValue: their text.
  return v;
}

// The reverse of decode_firestore_value for plain JSON. A plain string always becomes stringValue,
// never timestampValue, bytesValue or referenceValue, so those types cannot be written through
// this path.
boost::json::object encode_firestore_value(const boost::json::value& plain) {
  switch (plain.kind()) {
    case boost::json::kind::null:
      return {{"nullValue", nullptr}};
    case boost::json::kind::bool_:
      return {{"booleanValue", plain.get_bool()}};
    case boost::json::kind::int64:
      // Integers go out as decimal text, as Firestore expects: 42 becomes {"integerValue": "42"}.
      // Unsigned values take the same path through their own to_string.
      return {{"integerValue", std::to_string(plain.get_int64())}};
    case boost::json::kind::uint64:
      return {{"integerValue", std::to_string(plain.get_uint64())}};
    case boost::json::kind::double_:
      return {{"doubleValue", plain.get_double()}};
    case boost::json::kind::string:
      return {{"stringValue", plain.get_string()}};
    case boost::json::kind::array: {
      boost::json::array values;
      // Nested arrays and objects are encoded recursively into arrayValue.values and
      // mapValue.fields.
      for (const auto& e : plain.get_array()) values.emplace_back(encode_firestore_value(e));
      return {{"arrayValue", {{"values", std::move(values)}}}};
    }
    case boost::json::kind::object: {
      boost::json::object fields;
      for (const auto& [k, e] : plain.get_object()) fields[k] = encode_firestore_value(e);
      return {{"mapValue", {{"fields", std::move(fields)}}}};
    }
  }
  return {{"nullValue", nullptr}};
}

// Checks a collection, document or database id before it is put into a URL. `what` names the kind
// in the error text, and the id is quoted back to the caller.
void check_firestore_id(std::string_view id, std::string_view what) {
  // Reserved means at least four characters that start and end with "__": "__x__" is refused,
  // while "__" (length 2) or "___" (length 3) is not caught here.
  const bool reserved = id.size() >= 4 && id.starts_with("__") && id.ends_with("__");
  // The size limit counts bytes, not characters. "/" is refused because it would split the id into
  // extra path segments, and "." and ".." would act as relative segments.
  if (id.empty() || id.size() > 1500 || id == "." || id == ".." || reserved ||
      id.find('/') != std::string_view::npos || id.find('\0') != std::string_view::npos) {
    throw ProviderError(ErrorKind::invalid_request,
                        "\"" + std::string(id) + "\" is not a valid " + std::string(what) + ".");
  }
}

// ---- JWT and tokens ------------------------------------------------------------------------

std::string sign_service_account_jwt(const ServiceAccount& account, std::string_view audience,
                                     std::string_view scope, std::int64_t now) {
  // The key id, when the account has one, goes in the header so the token endpoint can tell which
  // of the account's keys signed.
  boost::json::object header{{"alg", "RS256"}, {"typ", "JWT"}};
  if (!account.private_key_id.empty()) header["kid"] = account.private_key_id;
  // Claims: issuer is the account's email, the audience is the token URL, and the assertion is
  // valid for one hour from `now`, given in Unix seconds.
  boost::json::object claims{{"iss", account.client_email},
                             {"scope", scope},
                             {"aud", audience},
                             {"iat", now},
                             {"exp", now + 3600}};
  // The signed bytes are the base64url header and claims joined by a dot, exactly as they will
  // appear in the finished token.
  const std::string signing_input = core::base64url_encode(boost::json::serialize(header)) + "." +
                                    core::base64url_encode(boost::json::serialize(claims));
  // A read-only memory BIO over the PEM text of the key; the key string must stay alive while the
  // BIO is read.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(account.private_key.data(), static_cast<int>(account.private_key.size())),
      &BIO_free);
  // No passphrase callback prompt: an encrypted key simply fails.
  auto no_passphrase = [](char*, int, int, void*) -> int { return 0; };
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, no_passphrase, nullptr), &EVP_PKEY_free);
  // A PEM that does not parse or is encrypted yields no key; it is reported as bad input, because
  // the account file is wrong.
  if (!key)
    throw ProviderError(ErrorKind::invalid_request,
                        "The service account's private_key could not be read.");
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::size_t length = 0;
  // First EVP_DigestSign call with a null buffer only reports the maximum signature length; the
  // second call, below, writes the signature.
  if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &length,
                     reinterpret_cast<const unsigned char*>(signing_input.data()),
                     signing_input.size()) != 1) {
    throw ProviderError(ErrorKind::invalid_request,
                        "The service account's private_key cannot sign (RS256).");
  }
  std::string signature(length, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(signing_input.data()),
                     signing_input.size()) != 1) {
    throw ProviderError(ErrorKind::invalid_request,
                        "The service account's private_key cannot sign (RS256).");
  }
  // The second call may set a shorter length than the first reported, so the buffer is trimmed to
  // it.
  signature.resize(length);
  // Returns header.claims.signature, with the raw signature bytes base64url encoded.
  return signing_input + "." + core::base64url_encode(signature);
}

FirebaseShared::FirebaseShared(FirebaseEndpoints endpoints, TimeBudget budget, PoolLimits limits)
    : endpoints_(std::move(endpoints)), budget_(budget) {
  // Every borrow in send uses the single key "https", so the per-key limit is the whole pool: at
  // least 16 clients, and the total is set equal to it.
  limits.per_key = std::max<std::size_t>(limits.per_key, 16);
  limits.total = limits.per_key;
  clients_ = std::make_unique<ConnectionPool<core::HttpClient>>(limits);
}

FirebaseShared::~FirebaseShared() = default;

HttpResult FirebaseShared::send(std::string_view method, const std::string& url,
                                const std::string& bearer, const std::string& body,
                                std::string_view content_type) {
  // Any new client is built by the factory; the check callback always accepts, so a pooled client
  // is reused as long as it was not discarded.
  auto client = clients_->borrow(
      "https", [] { return std::make_unique<core::HttpClient>(); },
      [](core::HttpClient&) { return true; });
  core::HttpRequest request;
  request.method = std::string(method);
  request.url = url;
  // The token endpoint call passes an empty bearer and so sends no Authorization header.
  if (!bearer.empty()) request.headers.push_back("Authorization: Bearer " + bearer);
  request.headers.push_back("Content-Type: " + std::string(content_type));
  request.headers.emplace_back("Accept: application/json");
  request.body = body;
  // Connect and transfer timeouts come from the shared time budget, applied to every call through
  // this pool.
  request.timeouts = {budget_.connect, budget_.statement};
  try {
    // HTTP error statuses come back in the result, not as exceptions; only transfer failures are
    // caught below.
    return client->send(request);
  } catch (const core::HttpTransferError& e) {
    // A client whose transfer failed is dropped instead of going back to the pool, and the curl
    // code becomes a ProviderError naming only the host.
    client.discard();
    throw curl_transport_error(static_cast<CURLcode>(e.curl_code()), host_of(url));
  }
}

std::string FirebaseShared::access_token(const ServiceAccount& account) {
  // The cache key joins the account's email with the fingerprint of its settings, so a changed key
  // under the same email gets its own token. forget_token builds the same key.
  const std::string key =
      account.client_email + "|" + fingerprint(ConnectionSettings(FirebaseConfig{account, "", ""}));
  const auto now = std::chrono::steady_clock::now();
  {
    // The lock covers only the cache lookup and is released before the network call, so threads do
    // not wait on one another's token requests; two may both mint, and the later one is stored.
    std::lock_guard lock(tokens_mutex_);
    if (auto it = tokens_.find(key); it != tokens_.end() && it->second.expires > now)
      return it->second.value;
  }
  // The assertion's iat uses wall-clock seconds, while cache expiry uses the steady clock taken
  // before the request.
  const std::string assertion =
      sign_service_account_jwt(account, endpoints_.token_url, kScope,
                               std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
  // The form body carries the JWT bearer grant type and the assertion; the base64url assertion
  // needs no further escaping.
  HttpResult r = send(
      "POST", endpoints_.token_url, "",
      "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion=" + assertion,
      "application/x-www-form-urlencoded");
  // A non-200 answer becomes auth_failed through the token-endpoint branch of http_error.
  if (r.status != 200) throw http_error(r, true);
  boost::system::error_code ec;
  auto body = boost::json::parse(r.body, ec);
  // A 200 answer without an access_token member is treated as a broken answer, not a refused
  // account.
  if (ec || !body.is_object() || !body.get_object().contains("access_token")) {
    throw ProviderError(ErrorKind::unavailable, "The token endpoint gave an unreadable answer.");
  }
  const auto& o = body.get_object();
  // One hour is assumed when the answer gives no numeric expires_in.
  std::int64_t lifetime = 3600;
  if (auto* e = o.if_contains("expires_in"); e && e->is_number())
    lifetime = e->to_number<std::int64_t>();
  // The token is cached for five minutes less than its lifetime, but never less than 30 seconds:
  // expires_in 3600 gives 3300 s, while 100 gives 30 s.
  Token token{std::string(o.at("access_token").as_string()),
              now + std::chrono::seconds(std::max<std::int64_t>(lifetime - 300, 30))};
  std::lock_guard lock(tokens_mutex_);
  tokens_[key] = token;
  return token.value;
}

// Drops the cached token so the next access_token call mints a new one; used after a 401 and by
// test_connection.
void FirebaseShared::forget_token(const ServiceAccount& account) {
  const std::string key =
      account.client_email + "|" + fingerprint(ConnectionSettings(FirebaseConfig{account, "", ""}));
  std::lock_guard lock(tokens_mutex_);
  tokens_.erase(key);
}

// ---- provider ------------------------------------------------------------------------------

struct FirebaseProvider::Impl {
  // config holds the account, project and database id; the constructor fills in empty project and
  // database ids.
  FirebaseConfig config;
  FirebaseShared& shared;

  // An empty request means the configured database. "(default)" is taken as is, and every other id
  // is checked before it enters a URL.
  std::string database(std::string_view requested) const {
    std::string db = requested.empty() ? config.database_id : std::string(requested);
    if (db != "(default)") check_firestore_id(db, "database id");
    return db;
  }

  std::string project_path() const { return "/projects/" + encode(config.project_id); }

  // Base URL for document operations, such as .../projects/p/databases/(default)/documents, with
  // project and database each percent-encoded.
  std::string documents(std::string_view db) const {
    return shared.endpoints().firestore_base + project_path() + "/databases/" +
           encode(database(db)) + "/documents";
  }

  // One authorised call; a rejected token is minted again once.
  boost::json::value call(std::string_view method, const std::string& url,
                          const boost::json::value& body = nullptr) {
    // A null body means no request body at all, as for GET and DELETE.
    const std::string text = body.is_null() ? std::string() : boost::json::serialize(body);
    for (int attempt = 0;; ++attempt) {
      HttpResult r = shared.send(method, url, shared.access_token(config.account), text);
      // A 401 on the first attempt is taken as an expired or revoked token: it is forgotten and
      // the loop sends once more with a new one. A second 401 falls through to http_error.
      if (r.status == 401 && attempt == 0) {
        shared.forget_token(config.account);
        continue;
      }
      if (r.status >= 400) throw http_error(r, false);
      // An empty body, as a DELETE returns, reads as null instead of a parse error.
      if (r.body.empty()) return nullptr;
      boost::system::error_code ec;
      auto parsed = boost::json::parse(r.body, ec);
      if (ec) throw ProviderError(ErrorKind::unavailable, "Firebase gave an unreadable answer.");
      return parsed;
    }
  }

  // Turns a Firestore document into a flat row: "__id" from the last name segment, then each field
  // decoded to plain JSON.
  static boost::json::object row_of(const boost::json::object& document) {
    boost::json::object row{{"__id", last_segment(str(document, "name"))}};
    if (auto* fields = document.if_contains("fields"); fields && fields->is_object()) {
      for (const auto& [k, v] : fields->get_object()) row[k] = decode_firestore_value(v);
    }
    return row;
  }

  // Runs a structured query and keeps only the documents. Answer items without a "document"
  // member, such as those carrying only a read time, are skipped.
  std::vector<boost::json::object> run_query(std::string_view db, boost::json::object structured) {
    auto answer = call("POST", documents(db) + ":runQuery",
                       boost::json::object{{"structuredQuery", std::move(structured)}});
    std::vector<boost::json::object> out;
    if (answer.is_array()) {
      for (const auto& item : answer.get_array()) {
        if (auto* doc = item.as_object().if_contains("document"); doc && doc->is_object()) {
          out.push_back(doc->get_object());
        }
      }
    }
    return out;
  }

  // Encodes a plain row into Firestore fields; keys starting "__" are left out, so "__id" is never
  // written as a field.
  static boost::json::object fields_of(const boost::json::object& plain) {
    boost::json::object fields;
    for (const auto& [k, v] : plain) {
      if (k.starts_with("__")) continue;  // document id and metadata are not fields
      fields[k] = encode_firestore_value(v);
    }
    return fields;
  }

  // The id of the one document `match` names: by __id directly, else by an equality query.
  std::string resolve(std::string_view collection, const boost::json::object& match,
                      std::string_view verb) {
    // An empty match would select any document, so it is refused before a query is made.
    if (match.empty())
      throw ProviderError(ErrorKind::invalid_request, "Name the document: no key was given.");
    if (auto* id = match.if_contains("__id")) {
      // An __id that is not a string is used in its JSON text: 42 becomes "42", then checked as a
      // document id.
      const std::string text =
          id->is_string() ? std::string(id->get_string()) : boost::json::serialize(*id);
      check_firestore_id(text, "document id");
      return text;
    }
    // Each other key of the match becomes an EQUAL filter; one filter stands alone, several are
    // joined with AND. {"sku": "x1"} filters on sku alone.
    boost::json::array filters;
    for (const auto& [k, v] : match) {
      filters.emplace_back(boost::json::object{{"fieldFilter",
                                                {{"field", {{"fieldPath", field_path(k)}}},
                                                 {"op", "EQUAL"},
                                                 {"value", encode_firestore_value(v)}}}});
    }
    boost::json::object where =
        filters.size() == 1
            ? filters[0].as_object()
            : boost::json::object{{"compositeFilter", {{"op", "AND"}, {"filters", filters}}}};
    // The limit of 2 is just enough to tell one match from several. The query runs in the
    // configured database, the same one document_url uses.
    auto docs = run_query({}, {{"from", boost::json::array{{{"collectionId", collection}}}},
                               {"where", where},
                               {"limit", 2}});
    if (docs.size() != 1) {
      if (docs.empty()) throw ProviderError(ErrorKind::not_found, "Row not found");
      std::string names;
      // Names the match keys in the conflict text: {"a", "b"} gives "a, b is not unique here:
      // ...", with the verb saying what was not done.
      for (const auto& [k, v] : match) names += (names.empty() ? "" : ", ") + std::string(k);
      throw ProviderError(ErrorKind::conflict,
                          names + " is not unique here: several documents match; nothing was " +
                              std::string(verb) + ".");
    }
    return last_segment(str(docs[0], "name"));
  }

  // Document URL in the configured database, with collection and id each percent-encoded as one
  // path segment.
  std::string document_url(std::string_view collection, std::string_view id) const {
    return documents({}) + "/" + encode(collection) + "/" + encode(id);
  }
};

FirebaseProvider::FirebaseProvider(FirebaseConfig config, FirebaseShared& shared)
    : impl_(std::make_unique<Impl>(Impl{std::move(config), shared})) {
  // An empty database id means Firestore's default database, and an empty project id means the
  // service account's own project.
  if (impl_->config.database_id.empty()) impl_->config.database_id = "(default)";
  if (impl_->config.project_id.empty()) impl_->config.project_id = impl_->config.account.project_id;
}

FirebaseProvider::~FirebaseProvider() = default;

const std::string& FirebaseProvider::database_id() const { return impl_->config.database_id; }
const std::string& FirebaseProvider::project_id() const { return impl_->config.project_id; }

ConnectionCheck FirebaseProvider::test_connection() {
  ConnectionCheck check;
  try {
    // The cached token is dropped first, so the check really mints a new token and proves the
    // credentials, not just the cache.
    impl_->shared.forget_token(impl_->config.account);  // really mint one
    // Listing one collection id is a small request that needs both a valid token and an existing
    // project and database.
    impl_->call("POST", impl_->documents({}) + ":listCollectionIds",
                boost::json::object{{"pageSize", 1}});
    check.valid = true;
  } catch (const ProviderError& e) {
    check.error = e.what();
    check.error_kind = e.kind();
    check.log_note = e.log_note();
  }
  return check;
}

std::vector<FirestoreDatabase> FirebaseProvider::databases() {
  std::vector<FirestoreDatabase> out;
  try {
    auto answer = impl_->call(
        "GET", impl_->shared.endpoints().firestore_base + impl_->project_path() + "/databases");
    // Each database entry gives its id twice (from the name's last segment), then its type,
    // location and concurrency mode, each empty when missing.
    if (auto* list = answer.as_object().if_contains("databases"); list && list->is_array()) {
      for (const auto& d : list->get_array()) {
        const auto& o = d.as_object();
        const std::string id = last_segment(str(o, "name"));
        out.push_back({id, id, str(o, "type"), str(o, "locationId"), str(o, "concurrencyMode")});
      }
    }
  } catch (const ProviderError& e) {
    // Only a permission error falls back; every other failure propagates to the caller.
    if (e.kind() != ErrorKind::permission) throw;
    // Without the right to list databases, the configured one still exists.
    out.push_back(
        {impl_->config.database_id, impl_->config.database_id, "FIRESTORE_NATIVE", "", ""});
  }
  return out;
}

std::vector<std::string> FirebaseProvider::list_databases() {
  std::vector<std::string> out;
  for (const auto& d : databases()) out.push_back(d.id);
  return out;
}

// Reads up to 20 pages of 300 ids, so at most 6000 collection ids, then sorts them by byte order.
std::vector<std::string> FirebaseProvider::collection_ids(std::string_view database) {
  std::vector<std::string> out;
  std::string token;
  for (int page = 0; page < 20; ++page) {
    boost::json::object body{{"pageSize", 300}};
    if (!token.empty()) body["pageToken"] = token;
    auto answer = impl_->call("POST", impl_->documents(database) + ":listCollectionIds", body);
    const auto& o = answer.is_object() ? answer.get_object() : boost::json::object{};
    if (auto* ids = o.if_contains("collectionIds"); ids && ids->is_array()) {
      for (const auto& id : ids->get_array()) out.emplace_back(id.as_string());
    }
    // An empty or missing nextPageToken ends the loop before the page limit.
    token = str(o, "nextPageToken");
    if (token.empty()) break;
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::int64_t FirebaseProvider::count_documents(std::string_view collection,
                                               std::string_view database) {
  // Counts with a server-side COUNT aggregation, so no documents are transferred.
  check_firestore_id(collection, "collection id");
  boost::json::object body{
      {"structuredAggregationQuery",
       {{"structuredQuery", {{"from", boost::json::array{{{"collectionId", collection}}}}}},
        {"aggregations",
         boost::json::array{{{"alias", "count"}, {"count", boost::json::object{}}}}}}}};
  auto answer = impl_->call("POST", impl_->documents(database) + ":runAggregationQuery", body);
  // The answer is a stream array; the first item with a readable integer count wins, and 0 is
  // returned when none has one.
  if (answer.is_array()) {
    for (const auto& item : answer.get_array()) {
      const auto* result = item.as_object().if_contains("result");
      if (!result) continue;
      const auto* fields = result->as_object().if_contains("aggregateFields");
      if (!fields) continue;
      if (const auto* count = fields->as_object().if_contains("count")) {
        auto v = decode_firestore_value(*count);
        if (v.is_int64()) return v.get_int64();
      }
    }
  }
  return 0;
}

std::vector<TableInfo> FirebaseProvider::list_tables() {
  std::vector<TableInfo> out;
  // Only the first 100 collections get a count, one aggregation request each; later ones keep
  // row_count empty.
  std::size_t counted = 0;
  for (const auto& id : collection_ids()) {
    TableInfo t{id, "collection", std::nullopt};
    if (counted++ < 100) t.row_count = count_documents(id);
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<FirebaseProvider::Field> FirebaseProvider::infer_schema(std::string_view collection,
                                                                    std::int64_t& sampled,
                                                                    std::string_view database,
                                                                    int sample_size) {
  check_firestore_id(collection, "collection id");
  // Samples the first documents the query returns, between 1 and 1000 of them, and infers field
  // types from those alone.
  auto docs =
      impl_->run_query(database, {{"from", boost::json::array{{{"collectionId", collection}}}},
                                  {"limit", std::clamp(sample_size, 1, 1000)}});
  sampled = static_cast<std::int64_t>(docs.size());
  // Per field: how many sampled documents hold it, whether any holds null, how often each type
  // appears, and when the field was first seen.
  struct Seen {
    std::int64_t present = 0;
    bool null_seen = false;
    std::map<std::string, std::int64_t> types;
    std::size_t order = 0;
  };
  std::unordered_map<std::string, Seen> seen;
  for (const auto& doc : docs) {
    auto* fields = doc.if_contains("fields");
    if (!fields || !fields->is_object()) continue;
    for (const auto& [k, v] : fields->get_object()) {
      auto [it, inserted] = seen.try_emplace(k);
      // order takes the map size after insertion, so fields get 1, 2, 3... in first-seen order;
      // the unordered map itself keeps no order.
      if (inserted) it->second.order = seen.size();
      ++it->second.present;
      // A value that is not an object counts as "unknown", as does an object whose key
      // firestore_type does not know.
      const char* type = v.is_object() ? firestore_type(v.get_object()) : "unknown";
      if (std::string_view(type) == "null") it->second.null_seen = true;
      ++it->second.types[type];
    }
  }
  // Fields are restored to first-seen order, since the unordered map's own iteration order is
  // unspecified.
  std::vector<std::pair<std::string, Seen>> ordered(seen.begin(), seen.end());
  std::sort(ordered.begin(), ordered.end(),
            [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
  std::vector<Field> out;
  for (auto& [name, s] : ordered) {
    std::vector<std::pair<std::string, std::int64_t>> types(s.types.begin(), s.types.end());
    // Types sort by how often they were seen, most common first; stable_sort keeps equal counts in
    // the std::map's alphabetical order. Seven strings and three nulls give "string | null".
    std::stable_sort(types.begin(), types.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string type;
    for (const auto& [t, n] : types) type += (type.empty() ? "" : " | ") + t;
    // Nullable when a null was seen or some sampled document lacks the field. Presence is a
    // percentage with one decimal: 7 of 9 gives round(7000 / 9) = 778, then 77.8.
    out.push_back({name, type, s.null_seen || s.present < sampled,
                   sampled ? std::round(static_cast<double>(s.present) * 1000.0 /
                                        static_cast<double>(sampled)) /
                                 10.0
                           : 0});
  }
  return out;
}

std::vector<ColumnInfo> FirebaseProvider::columns(std::string_view collection) {
  return sampled_columns(collection, 100);
}

// Columns come from a sample: "__id" first, as the non-null string primary key, then each inferred
// field with its type text as both data_type and udt_name.
std::vector<ColumnInfo> FirebaseProvider::sampled_columns(std::string_view collection,
                                                          int sample_size,
                                                          std::string_view database) {
  std::int64_t sampled = 0;
  std::vector<ColumnInfo> out;
  ColumnInfo id;
  id.name = "__id";
  id.data_type = id.udt_name = "string";
  id.nullable = false;
  id.primary_key = true;
  out.push_back(id);
  for (const auto& f : infer_schema(collection, sampled, database, sample_size)) {
    ColumnInfo c;
    c.name = f.name;
    c.data_type = c.udt_name = f.type;
    c.nullable = f.nullable;
    out.push_back(std::move(c));
  }
  return out;
}

DocumentsPage FirebaseProvider::fetch_documents(std::string_view collection, int limit,
                                                std::string_view page_token,
                                                std::string_view database) {
  check_firestore_id(collection, "collection id");
  // Firestore list calls take a page size from 1 to 300 here; values outside are clamped.
  limit = std::clamp(limit, 1, 300);
  std::string url =
      impl_->documents(database) + "/" + encode(collection) + "?pageSize=" + std::to_string(limit);
  if (!page_token.empty()) url += "&pageToken=" + encode(page_token);
  auto answer = impl_->call("GET", url);
  DocumentsPage page;
  // "__id" is always the first field; other field names are added in first-seen order across the
  // page's documents.
  page.fields.emplace_back("__id");
  const auto& o = answer.is_object() ? answer.get_object() : boost::json::object{};
  if (auto* docs = o.if_contains("documents"); docs && docs->is_array()) {
    for (const auto& d : docs->get_array()) {
      auto row = Impl::row_of(d.as_object());
      for (const auto& [k, v] : row) {
        if (std::find(page.fields.begin(), page.fields.end(), k) == page.fields.end())
          page.fields.emplace_back(k);
      }
      page.data.emplace_back(std::move(row));
    }
  }
  page.next_page_token = str(o, "nextPageToken");
  // The total is a separate aggregation request made for every page, counted in the same database.
  page.count = count_documents(collection, database);
  return page;
}

RowsPage FirebaseProvider::rows(const RowsRequest& request) {
  const Paging paging = check_paging(request);
  check_firestore_id(request.table, "collection id");
  // Sort on the requested field, then on the document name so equal values have a stable order.
  // Ordering by "__id" sorts by name alone, in the requested direction.
  const char* direction = paging.descending ? "DESCENDING" : "ASCENDING";
  boost::json::array order;
  if (!request.order_by.empty() && request.order_by != "__id") {
    order.emplace_back(boost::json::object{{"field", {{"fieldPath", field_path(request.order_by)}}},
                                           {"direction", direction}});
  }
  order.emplace_back(
      boost::json::object{{"field", {{"fieldPath", "__name__"}}},
                          {"direction", request.order_by == "__id" ? direction : "ASCENDING"}});
  boost::json::object query{{"from", boost::json::array{{{"collectionId", request.table}}}},
                            {"orderBy", order}};
  RowsPage page;
  // Without search, offset and limit go to the server, and the page is exactly what it returns.
  if (request.search.empty()) {
    query["offset"] = paging.offset;
    query["limit"] = paging.limit;
    for (const auto& doc : impl_->run_query({}, query)) page.rows.emplace_back(Impl::row_of(doc));
    // Without with_count the count is offset plus rows on this page, a lower bound that needs no
    // extra request.
    page.count = request.with_count ? count_documents(request.table)
                                    : paging.offset + static_cast<std::int64_t>(page.rows.size());
  } else {
    // With search, the server returns up to kSearchScan documents in the same order and matching
    // and paging happen here.
    query["limit"] = kSearchScan;
    std::string needle = request.search;
    // Case folding uses tolower per byte, so only ASCII letters fold; other UTF-8 bytes compare
    // exactly.
    std::transform(needle.begin(), needle.end(), needle.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    auto docs = impl_->run_query({}, query);
    std::int64_t matched = 0;
    for (const auto& doc : docs) {
      auto row = Impl::row_of(doc);
      bool hit = false;
      // Each row field, "__id" included, is searched unless search_columns names the fields to
      // look in.
      for (const auto& [k, v] : row) {
        if (!request.search_columns.empty() &&
            std::find(request.search_columns.begin(), request.search_columns.end(), k) ==
                request.search_columns.end()) {
          continue;
        }
        // Strings are matched by their text, other values by their JSON text, so a search for
        // "true" finds boolean fields.
        std::string text = v.is_string() ? std::string(v.get_string()) : boost::json::serialize(v);
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (text.find(needle) != std::string::npos) {
          hit = true;
          break;
        }
      }
      if (!hit) continue;
      // Only matches inside the page window are kept, but all are counted: offset 20 and limit 10
      // keep the 21st to 30th matches.
      if (matched >= paging.offset && matched < paging.offset + paging.limit)
        page.rows.emplace_back(std::move(row));
      ++matched;
    }
    page.count = matched;
    // When the scan hit the cap, more matches may lie beyond it, so the count is flagged as an
    // estimate.
    page.count_is_estimate = static_cast<int>(docs.size()) >= kSearchScan;
  }
  // Columns list "__id" first, then each other key in the order it first appears on the page.
  page.columns.emplace_back("__id");
  for (const auto& row : page.rows) {
    for (const auto& [k, v] : row.as_object()) {
      if (std::find(page.columns.begin(), page.columns.end(), k) == page.columns.end())
        page.columns.emplace_back(k);
    }
  }
  return page;
}

boost::json::object FirebaseProvider::create_document(std::string_view collection,
                                                      const boost::json::object& data,
                                                      std::string_view database) {
  std::string id;
  // Only a string "__id" picks the new document's id; otherwise Firestore assigns one.
  if (auto* v = data.if_contains("__id"); v && v->is_string()) id = v->get_string();
  // fields_of drops "__"-prefixed keys, so the id never becomes a stored field.
  return create_typed_document(collection, id, Impl::fields_of(data), database);
}

boost::json::object FirebaseProvider::create_typed_document(std::string_view collection,
                                                            std::string_view document_id,
                                                            boost::json::object typed_fields,
                                                            std::string_view database) {
  check_firestore_id(collection, "collection id");
  std::string url = impl_->documents(database) + "/" + encode(collection);
  if (!document_id.empty()) {
    check_firestore_id(document_id, "document id");
    // With documentId given, the create names the document; without it the server generates an id.
    // The answer is the created document.
    url += "?documentId=" + encode(document_id);
  }
  auto answer = impl_->call("POST", url, boost::json::object{{"fields", std::move(typed_fields)}});
  if (!answer.is_object())
    throw ProviderError(ErrorKind::unavailable, "Firebase gave an unreadable answer.");
  return Impl::row_of(answer.get_object());
}

boost::json::object FirebaseProvider::insert_row(std::string_view collection,
                                                 const boost::json::object& document) {
  return create_document(collection, document);
}

boost::json::object FirebaseProvider::update_row(std::string_view collection,
                                                 const boost::json::object& match,
                                                 const boost::json::object& values) {
  check_firestore_id(collection, "collection id");
  // Keys starting "__" are dropped first; a values object with only such keys has nothing to write
  // and is refused.
  auto fields = Impl::fields_of(values);
  if (fields.empty())
    throw ProviderError(ErrorKind::invalid_request,
                        "Nothing to update: no writable field was given.");
  const std::string id = impl_->resolve(collection, match, "changed");
  // The exists precondition makes the PATCH fail instead of creating a document when it vanished
  // after resolve.
  std::string url = impl_->document_url(collection, id) + "?currentDocument.exists=true";
  // The update mask lists each written field, so fields not named keep their stored values. Each
  // path is built by field_path, then percent-encoded as a query value.
  for (const auto& [k, v] : fields) url += "&updateMask.fieldPaths=" + encode(field_path(k));
  try {
    auto answer = impl_->call("PATCH", url, boost::json::object{{"fields", fields}});
    return Impl::row_of(answer.as_object());
  } catch (const ProviderError& e) {
    // A precondition failure means the document is gone.
    if (e.kind() == ErrorKind::not_found ||
        std::string_view(e.what()).find("exist") != std::string_view::npos) {
      throw ProviderError(ErrorKind::not_found, "Row not found");
    }
    throw;
  }
}

boost::json::object FirebaseProvider::delete_row(std::string_view collection,
                                                 const boost::json::object& match) {
  check_firestore_id(collection, "collection id");
  const std::string id = impl_->resolve(collection, match, "deleted");
  boost::json::value before;
  try {
    // The document is read first so the deleted row can be returned; a missing one gives the same
    // "Row not found" text as update_row.
    before = impl_->call("GET", impl_->document_url(collection, id));
  } catch (const ProviderError& e) {
    if (e.kind() == ErrorKind::not_found)
      throw ProviderError(ErrorKind::not_found, "Row not found");
    throw;
  }
  // The delete has the exists precondition, so it fails if the document vanished after the read.
  impl_->call("DELETE", impl_->document_url(collection, id) + "?currentDocument.exists=true");
  return Impl::row_of(before.as_object());
}

boost::json::object FirebaseProvider::run_sql(std::string_view) {
  // Firestore has no SQL; the failure is returned as data, not thrown, in the same shape a SQL
  // result uses.
  return {{"success", false}, {"error", "SQL is not available for Firestore projects."}};
}

Stats FirebaseProvider::stats() {
  Stats s;
  // Counting collections uses collection_ids, so it lists every page of ids in the configured
  // database.
  s.table_count = static_cast<std::int64_t>(collection_ids().size());
  s.database = impl_->config.database_id;
  return s;
}

boost::json::object FirebaseProvider::list_auth_users(std::string_view page_token,
                                                      int max_results) {
  boost::json::object page = auth_users_page(page_token, max_results);
  // Identity Toolkit hands out a token after every full page, the last one too; "Next" must not
  // open an empty page, so a token is kept only when a user stands behind it.
  if (auto* next = page.if_contains("next_page_token"); next && next->is_string()) {
    // One extra request with a page size of 1 checks whether any user follows the token.
    const boost::json::object probe = auth_users_page(next->get_string(), 1);
    if (probe.at("users").as_array().empty()) page.erase("next_page_token");
  }
  return page;
}

boost::json::object FirebaseProvider::auth_users_page(std::string_view page_token,
                                                      int max_results) {
  // Page size is clamped to 1..1000; the page token goes back as the nextPageToken query
  // parameter.
  max_results = std::clamp(max_results, 1, 1000);
  std::string url = impl_->shared.endpoints().identity_base + impl_->project_path() +
                    "/accounts:batchGet?maxResults=" + std::to_string(max_results);
  if (!page_token.empty()) url += "&nextPageToken=" + encode(page_token);
  auto answer = impl_->call("GET", url);
  const auto& o = answer.is_object() ? answer.get_object() : boost::json::object{};
  boost::json::array users;
  if (auto* list = o.if_contains("users"); list && list->is_array()) {
    for (const auto& u : list->get_array()) {
      const auto& user = u.as_object();
      boost::json::array providers;
      if (auto* infos = user.if_contains("providerUserInfo"); infos && infos->is_array()) {
        for (const auto& p : infos->get_array()) {
          providers.emplace_back(
              boost::json::object{{"provider_id", str(p.as_object(), "providerId")}});
        }
      }
      // A flag is true only when present and a JSON true; missing or non-boolean values give
      // false.
      auto flag = [&](const char* key) {
        auto* v = user.if_contains(key);
        return v && v->is_bool() && v->get_bool();
      };
      // createdAt and lastLoginAt arrive as millisecond counts in text; missing values become JSON
      // null, others ISO 8601 text.
      const std::string created = str(user, "createdAt"), last = str(user, "lastLoginAt");
      users.emplace_back(boost::json::object{
          {"uid", str(user, "localId")},
          {"email", str(user, "email")},
          {"email_verified", flag("emailVerified")},
          {"display_name", str(user, "displayName")},
          {"phone_number", str(user, "phoneNumber")},
          {"providers", std::move(providers)},
          {"disabled", flag("disabled")},
          {"created_at", created.empty() ? boost::json::value(nullptr)
                                         : boost::json::value(iso_from_millis_text(created))},
          {"last_sign_in", last.empty() ? boost::json::value(nullptr)
                                        : boost::json::value(iso_from_millis_text(last))}});
    }
  }
  boost::json::object out{{"users", std::move(users)}};
  const std::string next = str(o, "nextPageToken");
  // The token is only set when the server gave one, so its absence marks the last page.
  if (!next.empty()) out["next_page_token"] = next;
  return out;
}

std::int64_t FirebaseProvider::auth_user_count() {
  // Asks only for the record count, without user data, so one request counts all users.
  auto answer = impl_->call(
      "POST", impl_->shared.endpoints().identity_base + impl_->project_path() + "/accounts:query",
      boost::json::object{{"returnUserInfo", false}});
  if (auto* n = answer.as_object().if_contains("recordsCount")) {
    // recordsCount may arrive as text; it goes through number_or_text, and a value that is not an
    // int64 gives 0.
    auto v = n->is_string() ? number_or_text(n->get_string()) : *n;
    if (v.is_int64()) return v.get_int64();
  }
  return 0;
}

boost::json::object FirebaseProvider::create_auth_user(std::string_view email,
                                                       std::string_view password,
                                                       std::string_view display_name) {
  // Errors such as an existing email or a weak password come back through http_error as conflict
  // or invalid_request with readable texts.
  boost::json::object body{{"email", email}, {"password", password}};
  if (!display_name.empty()) body["displayName"] = display_name;
  auto answer = impl_->call(
      "POST", impl_->shared.endpoints().identity_base + impl_->project_path() + "/accounts", body);
  // Only the new uid and email are returned, not the password or display name.
  return {
      {"user",
       {{"uid", str(answer.as_object(), "localId")}, {"email", str(answer.as_object(), "email")}}}};
}

}  // namespace varnel::providers
