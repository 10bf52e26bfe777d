/*
 * Answers loopback HTTP requests by first counting how many are in flight in route, then
 * optionally sleeping, then dispatching in serve. The token grant is the only path open without a
 * bearer token; every other request must carry a token that token() previously added to tokens_.
 * Firestore paths are split into a database id and a remainder that documents() interprets against
 * store_ (database → collection → document id → typed fields). Identity paths go to accounts(),
 * which works over users_. Test-facing methods and handlers share mutex_ for store_, users_,
 * tokens_ and auto_ids_, while the flags, latency and counters are atomics that need no lock.
 */
#pragma once
// A FAKE of Google's OAuth token endpoint, Firestore REST v1 and Identity Toolkit v1 for tests,
// on the loopback FakeHttpServer, keeping documents and users in memory. It checks what the real
// services check first: the JWT assertion's RS256 signature against the service account's
// public key, its issuer, audience and expiry, and the bearer token on every API call. Only the
// requests the provider makes are understood.
//
//   <base>/token                         OAuth JWT-bearer grant
//   <base>/v1/projects/{p}/databases…    Firestore (documents, runQuery, aggregation, …)
//   <base>/identity/v1/projects/{p}/…    Identity Toolkit accounts
//
// Page tokens are opaque to the caller: a token the fake did not issue is refused with 400, as
// Google refuses one. Like Identity Toolkit, a full page of users carries a next-page token even
// when no user follows it.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_http_server.hpp"

namespace varnel::fakes {

class FakeFirestoreServer {
 public:
  using Request = FakeHttpServer::Request;
  using Response = FakeHttpServer::Response;
  // Each field is copied into batchGet replies; an empty display name, phone or last-login value
  // is left out of the reply, and both timestamps are returned exactly as the strings given.
  struct User {
    std::string uid, email, display_name, phone;
    bool verified = false, disabled = false;
    std::vector<std::string> providers;
    std::string created_ms, last_login_ms;
  };

  // The handler captures this, which is why copying is deleted and why http_ is constructed after
  // the state it reads.
  FakeFirestoreServer(std::string project_id, std::string client_email, std::string public_key_pem)
      : project_(std::move(project_id)),
        email_(std::move(client_email)),
        public_pem_(std::move(public_key_pem)),
        http_([this](const Request& req) { return route(req); }) {}
  FakeFirestoreServer(const FakeFirestoreServer&) = delete;
  FakeFirestoreServer& operator=(const FakeFirestoreServer&) = delete;

  std::string base_url() const { return http_.base_url(); }

  // ---- state the tests arrange and inspect ------------------------------------------------
  void put_document(const std::string& collection, const std::string& id,
                    boost::json::object typed_fields, const std::string& database = "(default)") {
    std::lock_guard lock(mutex_);
    // Replaces the whole document. Fields stay in typed form, each one an object whose single key
    // names the value kind, which is what plain() reads.
    store_[database][collection][id] = std::move(typed_fields);
  }
  std::optional<boost::json::object> document(const std::string& collection, const std::string& id,
                                              const std::string& database = "(default)") {
    std::lock_guard lock(mutex_);
    // operator[] inserts missing entries, so looking up an unknown database here creates it, after
    // which it appears in list_databases and passes the existence check in serve.
    auto& docs = store_[database][collection];
    auto it = docs.find(id);
    if (it == docs.end()) return std::nullopt;
    return it->second;
  }
  void add_user(User user) {
    std::lock_guard lock(mutex_);
    users_.push_back(std::move(user));
  }
  void add_database(const std::string& id) {
    std::lock_guard lock(mutex_);
    // Creates the database with no collections, which is enough for serve to accept paths under
    // it.
    store_[id];
  }
  void deny_database_list(bool deny) { deny_databases_ = deny; }
  void revoke_tokens() {
    std::lock_guard lock(mutex_);
    // After this every bearer token already handed out is refused with 401 until a new grant is
    // made.
    tokens_.clear();
  }
  // The service account's key was deleted: every later grant is refused as Google refuses it.
  // Access tokens already issued keep working until they expire or are revoked.
  void revoke_service_account() { account_revoked_ = true; }
  // Every request waits this long before it is served (connections are served in parallel).
  void set_latency(std::chrono::milliseconds latency) { latency_ms_ = latency.count(); }
  // Counts successful grants only; refused grants never reach the increment.
  int token_grants() const { return grants_; }
  // The most requests that were being served at the same moment so far.
  int peak_requests_in_flight() const { return peak_in_flight_; }
  // "METHOD /path" of every request so far.
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    // Built from http_'s own record, so it also includes /token calls and refused requests.
    for (const auto& req : http_.requests()) out.push_back(req.method + " " + req.path);
    return out;
  }

 private:
  // Google-style error envelope carrying the numeric status, the message, and the status name.
  static Response error(int status, const std::string& message, const std::string& code) {
    return {status, boost::json::serialize(boost::json::object{
                        {"error", {{"code", status}, {"message", message}, {"status", code}}}})};
  }

  // ---- OAuth --------------------------------------------------------------------------------
  static std::string unbase64url(std::string text) {
    // Maps the base64url alphabet onto standard base64 and pads to a multiple of 4, which is what
    // EVP_DecodeBlock accepts. The decoder emits 3 bytes per 4 characters, padding included, so
    // the '=' count is subtracted afterwards: "YQ" becomes "YQ==", which decodes to 3 bytes, minus
    // 2 for padding, leaving 1.
    for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (text.size() % 4) text.push_back('=');
    std::string out(text.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0) return {};
    std::size_t pad = std::count(text.end() - 2, text.end(), '=');
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
  }

  // Parses the PEM public key on each call and verifies a SHA-256 digest signature over the given
  // bytes; a key that fails to parse counts as a bad signature.
  bool signature_valid(const std::string& signed_part, const std::string& signature) {
    BIO* bio = BIO_new_mem_buf(public_pem_.data(), static_cast<int>(public_pem_.size()));
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (key == nullptr) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
              EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()),
                               signature.size(),
                               reinterpret_cast<const unsigned char*>(signed_part.data()),
                               signed_part.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
  }

  Response token(const Request& req) {
    auto invalid = [](const std::string& why) {
      return Response{400, boost::json::serialize(boost::json::object{{"error", "invalid_grant"},
                                                                      {"error_description", why}})};
    };
    // A revoked account is refused before the request body is even read.
    if (account_revoked_) return invalid("Invalid JWT Signature.");
    auto form = FakeHttpServer::decode_form(req.body);
    if (form["grant_type"] != "urn:ietf:params:oauth:grant-type:jwt-bearer")
      return invalid("Invalid grant_type.");
    const std::string& jwt = form["assertion"];
    auto d1 = jwt.find('.'), d2 = jwt.rfind('.');
    // d1 is the first dot and d2 the last; a missing dot or a single dot means the token is not
    // three parts.
    if (d1 == std::string::npos || d1 == d2) return invalid("Invalid JWT.");
    // The signature over header.payload is checked before any claim is parsed, so claims from an
    // unsigned or altered token are never looked at.
    if (!signature_valid(jwt.substr(0, d2), unbase64url(jwt.substr(d2 + 1))))
      return invalid("Invalid JWT Signature.");
    boost::system::error_code ec;
    auto header = boost::json::parse(unbase64url(jwt.substr(0, d1)), ec);
    if (ec || header.as_object().at("alg") != "RS256") return invalid("Invalid JWT.");
    auto claims = boost::json::parse(unbase64url(jwt.substr(d1 + 1, d2 - d1 - 1)), ec);
    if (ec) return invalid("Invalid JWT.");
    const auto& c = claims.as_object();
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // The issuer must be the configured client email, and the audience must be this server's own
    // token URL, so the caller has to sign for the fake's base URL.
    if (c.at("iss") != boost::json::value(email_)) return invalid("Invalid issuer.");
    if (c.at("aud") != boost::json::value(base_url() + "/token"))
      return invalid("Invalid audience.");
    // Refused when exp is already past, or when iat is more than 60 seconds in the future.
    if (c.at("exp").as_int64() < now || c.at("iat").as_int64() > now + 60)
      return invalid("Invalid JWT: expired.");
    if (std::string(c.at("scope").as_string())
            .find("https://www.googleapis.com/auth/cloud-platform") == std::string::npos) {
      return invalid("Invalid scope.");
    }
    std::lock_guard lock(mutex_);
    // The grant counter makes each token distinct: fake-token-1, then fake-token-2, and so on.
    std::string issued = "fake-token-" + std::to_string(++grants_);
    tokens_.insert(issued);
    return {200, boost::json::serialize(boost::json::object{
                     {"access_token", issued}, {"expires_in", 3599}, {"token_type", "Bearer"}})};
  }

  // ---- routing ------------------------------------------------------------------------------
  Response route(const Request& req) {
    // Raises the peak with a compare-exchange loop. On failure peak is reloaded, and the loop ends
    // once peak is at least the current count or the swap succeeds; with 3 in flight and a stored
    // peak of 2, the swap writes 3.
    const int now_in_flight = ++in_flight_;
    for (int peak = peak_in_flight_;
         now_in_flight > peak && !peak_in_flight_.compare_exchange_weak(peak, now_in_flight);) {
    }
    // The counter goes down only after serve returns, so requests asleep in the latency delay
    // count as in flight.
    Response response = serve(req);
    --in_flight_;
    return response;
  }

  Response serve(const Request& req) {
    // The sleep happens before any lock is taken, so delayed requests can overlap and push the
    // peak up.
    if (const auto wait = latency_ms_.load(); wait > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    // The grant endpoint is reached without a bearer token; every other path is checked against
    // tokens_ first.
    if (req.path == "/token" && req.method == "POST") return token(req);
    {
      std::lock_guard lock(mutex_);
      const std::string authorization = req.header("authorization");
      // substr(7) drops the "Bearer " prefix and leaves the bare token.
      if (!authorization.starts_with("Bearer ") || !tokens_.count(authorization.substr(7))) {
        return error(401, "Request had invalid authentication credentials.", "UNAUTHENTICATED");
      }
    }
    // Only paths for the configured project are recognised; any other project falls through to
    // 404.
    const std::string firestore = "/v1/projects/" + project_ + "/databases";
    const std::string identity = "/identity/v1/projects/" + project_ + "/accounts";
    if (req.path == firestore && req.method == "GET") return list_databases();
    if (req.path.starts_with(firestore + "/")) {
      // For ".../databases/(default)/documents/users/u1", db is "(default)" and rest is
      // "/documents/users/u1".
      std::string rest = req.path.substr(firestore.size() + 1);
      auto slash = rest.find('/');
      std::string db = rest.substr(0, slash);
      rest = slash == std::string::npos ? "" : rest.substr(slash);
      // The lock is held through documents(), which does not lock on its own.
      std::lock_guard lock(mutex_);
      // count() is used instead of operator[] so that an unknown database is reported as 404 and
      // not created.
      if (!store_.count(db))
        return error(404, "The database " + db + " does not exist for project " + project_,
                     "NOT_FOUND");
      return documents(req, db, rest);
    }
    // accounts() takes mutex_ itself.
    if (req.path.starts_with(identity)) return accounts(req, req.path.substr(identity.size()));
    return error(404, "Unknown path " + req.path, "NOT_FOUND");
  }

  // Lists one entry per key in store_, in the map's sorted order; the deny flag is checked before
  // any locking.
  Response list_databases() {
    if (deny_databases_)
      return error(403, "Missing permission datastore.databases.list", "PERMISSION_DENIED");
    boost::json::array list;
    std::lock_guard lock(mutex_);
    for (const auto& [id, collections] : store_) {
      list.emplace_back(boost::json::object{{"name", "projects/" + project_ + "/databases/" + id},
                                            {"locationId", "eur3"},
                                            {"type", "FIRESTORE_NATIVE"},
                                            {"concurrencyMode", "PESSIMISTIC"}});
    }
    return {200, boost::json::serialize(boost::json::object{{"databases", list}})};
  }

  boost::json::object document_json(const std::string& db, const std::string& collection,
                                    const std::string& id,
                                    const boost::json::object& fields) const {
    // The resource name is assembled from its path parts, and both timestamps are fixed values.
    return {{"name",
             "projects/" + project_ + "/databases/" + db + "/documents/" + collection + "/" + id},
            {"fields", fields},
            {"createTime", "2024-05-01T10:00:00.000000Z"},
            {"updateTime", "2024-05-01T10:00:00.000000Z"}};
  }

  // Turns a typed value into a plain JSON value for comparing. Only the first key of the typed
  // object is read; integerValue strings become int64, and every other kind is returned unchanged,
  // so {"stringValue":"a"} gives "a". The path is looked up as one top-level key.
  static std::optional<boost::json::value> plain(const boost::json::object& fields,
                                                 const std::string& path) {
    auto* typed = fields.if_contains(path);
    if (!typed || !typed->is_object() || typed->as_object().empty()) return std::nullopt;
    const auto& [kind, v] = *typed->as_object().begin();
    if (kind == "integerValue") return boost::json::value(std::stoll(std::string(v.as_string())));
    return v;
  }

  // A page token this fake issued (a position), or nothing for one it did not.
  static std::optional<std::size_t> position(const std::optional<std::string>& token) {
    // An absent token means position 0. Only 1 to 9 decimal digits are accepted, which keeps stoul
    // within range: "20" gives 20, while "" or "abc" give nothing.
    if (!token) return 0;
    if (token->empty() || token->size() > 9 ||
        !std::all_of(token->begin(), token->end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    return std::stoul(*token);
  }

  static bool less(const boost::json::value& a, const boost::json::value& b) {
    // Numbers compare by value; anything else compares by its serialized JSON text.
    if (a.is_number() && b.is_number()) return a.to_number<double>() < b.to_number<double>();
    return boost::json::serialize(a) < boost::json::serialize(b);
  }

  static std::string unquote_path(std::string path) {
    // Strips a surrounding pair of backticks: "`a-b`" becomes "a-b".
    if (path.size() >= 2 && path.front() == '`') path = path.substr(1, path.size() - 2);
    return path;
  }

  // A field filter is tested as equality of plain values, and its operator is not read. A
  // composite filter requires every one of its sub-filters to match. Any other filter matches
  // everything.
  static bool matches(const boost::json::object& fields, const boost::json::object& filter) {
    if (auto* f = filter.if_contains("fieldFilter")) {
      const auto& ff = f->as_object();
      auto value =
          plain(fields, unquote_path(std::string(ff.at("field").at("fieldPath").as_string())));
      // The wanted value is wrapped in an object so that plain() can unwrap it the same way it
      // unwraps stored fields.
      boost::json::object wanted_holder{{"x", ff.at("value")}};
      auto wanted = plain(wanted_holder, "x");
      return value && wanted && *value == *wanted;
    }
    if (auto* c = filter.if_contains("compositeFilter")) {
      for (const auto& sub : c->at("filters").as_array()) {
        if (!matches(fields, sub.as_object())) return false;
      }
      return true;
    }
    return true;
  }

  // Called with mutex_ held.
  Response documents(const Request& req, const std::string& db, const std::string& rest) {
    auto& collections = store_[db];
    boost::system::error_code ec;
    // An empty body is treated as an empty object, so the as_object calls below succeed.
    auto body = req.body.empty() ? boost::json::value(boost::json::object{})
                                 : boost::json::parse(req.body, ec);
    if (ec) return error(400, "Invalid JSON payload received.", "INVALID_ARGUMENT");
    // Lists only collections that hold documents, in sorted map order, with a default page size of
    // 100. The next-page token is the index of the next id: with 5 ids, pageSize 2 and no token,
    // the reply is ids 0 and 1 with token "2".
    if (rest == "/documents:listCollectionIds" && req.method == "POST") {
      std::vector<std::string> ids;
      for (const auto& [name, docs] : collections) {
        if (!docs.empty()) ids.push_back(name);
      }
      std::optional<std::string> token;
      if (auto* t = body.as_object().if_contains("pageToken")) token = std::string(t->as_string());
      const auto start = position(token);
      if (!start) return error(400, "Invalid page token.", "INVALID_ARGUMENT");
      const std::size_t from = *start;
      std::size_t size = body.as_object().contains("pageSize")
                             ? body.at("pageSize").to_number<std::size_t>()
                             : 100;
      boost::json::array page;
      for (std::size_t i = from; i < ids.size() && i < from + size; ++i) page.emplace_back(ids[i]);
      boost::json::object out{{"collectionIds", page}};
      if (from + size < ids.size()) out["nextPageToken"] = std::to_string(from + size);
      return {200, boost::json::serialize(out)};
    }
    if (rest == "/documents:runAggregationQuery" && req.method == "POST") {
      const auto& query = body.at("structuredAggregationQuery").at("structuredQuery").as_object();
      std::string collection(query.at("from").as_array()[0].at("collectionId").as_string());
      // Counts the whole collection and ignores any filter; operator[] creates an empty collection
      // when the name is unknown.
      auto count = collections[collection].size();
      return {200,
              boost::json::serialize(boost::json::array{boost::json::object{
                  {"result",
                   {{"aggregateFields", {{"count", {{"integerValue", std::to_string(count)}}}}}}},
                  {"readTime", "2024-05-01T10:00:00Z"}}})};
    }
    if (rest == "/documents:runQuery" && req.method == "POST") {
      const auto& query = body.at("structuredQuery").as_object();
      std::string collection(query.at("from").as_array()[0].at("collectionId").as_string());
      std::vector<std::pair<std::string, const boost::json::object*>> docs;
      for (const auto& [id, fields] : collections[collection]) {
        if (auto* where = query.if_contains("where"); where && !matches(fields, where->as_object()))
          continue;
        docs.emplace_back(id, &fields);
      }
      // Only the first orderBy entry is used. When ordering by a field, documents lacking that
      // field are dropped and the rest are stable-sorted; __name__ keeps the map's id order and
      // reverses it for DESCENDING.
      if (auto* order = query.if_contains("orderBy")) {
        const auto& first = order->as_array()[0].as_object();
        std::string path = unquote_path(std::string(first.at("field").at("fieldPath").as_string()));
        bool desc = first.at("direction") == "DESCENDING";
        if (path != "__name__") {
          std::erase_if(docs, [&](const auto& d) { return !plain(*d.second, path); });
          std::stable_sort(docs.begin(), docs.end(), [&](const auto& a, const auto& b) {
            auto va = *plain(*a.second, path), vb = *plain(*b.second, path);
            return desc ? less(vb, va) : less(va, vb);
          });
        } else if (desc) {
          std::reverse(docs.begin(), docs.end());
        }
      }
      // Offset and limit are applied after filtering and sorting; without a limit every remaining
      // document is returned.
      std::size_t offset =
          query.contains("offset") ? query.at("offset").to_number<std::size_t>() : 0;
      std::size_t limit =
          query.contains("limit") ? query.at("limit").to_number<std::size_t>() : docs.size();
      boost::json::array out;
      for (std::size_t i = offset; i < docs.size() && i < offset + limit; ++i) {
        out.emplace_back(boost::json::object{
            {"document", document_json(db, collection, docs[i].first, *docs[i].second)},
            {"readTime", "2024-05-01T10:00:00Z"}});
      }
      // An empty result still carries one element that holds only a readTime.
      if (out.empty()) out.emplace_back(boost::json::object{{"readTime", "2024-05-01T10:00:00Z"}});
      return {200, boost::json::serialize(out)};
    }
    if (!rest.starts_with("/documents/")) return error(404, "Unknown path", "NOT_FOUND");
    // 11 is the length of "/documents/".
    std::string path = rest.substr(11);
    auto slash = path.find('/');
    std::string collection = path.substr(0, slash);
    // "users/u1" splits into collection "users" and id "u1"; a bare "users" leaves the id empty,
    // which selects the list and create cases.
    std::string id = slash == std::string::npos ? "" : path.substr(slash + 1);
    auto& docs = collections[collection];
    if (id.empty() && req.method == "GET") {
      // The list page size defaults to 20, and the next-page token is the index of the next
      // document in id order.
      const std::size_t size = std::stoul(req.param("pageSize").value_or("20"));
      const auto start = position(req.param("pageToken"));
      if (!start) return error(400, "Invalid page token.", "INVALID_ARGUMENT");
      const std::size_t from = *start;
      boost::json::array list;
      std::size_t i = 0;
      for (const auto& [doc_id, fields] : docs) {
        if (i >= from && i < from + size)
          list.emplace_back(document_json(db, collection, doc_id, fields));
        ++i;
      }
      boost::json::object out{{"documents", list}};
      if (from + size < docs.size()) out["nextPageToken"] = std::to_string(from + size);
      return {200, boost::json::serialize(out)};
    }
    if (id.empty() && req.method == "POST") {
      const auto wanted_id = req.param("documentId");
      // A documentId parameter wins over a generated id; generated ids run auto1, auto2, and so
      // on, and an id already in use gets 409.
      const std::string new_id = wanted_id ? *wanted_id : "auto" + std::to_string(++auto_ids_);
      if (docs.count(new_id))
        return error(409, "Document already exists: " + new_id, "ALREADY_EXISTS");
      docs[new_id] = body.as_object().contains("fields") ? body.at("fields").as_object()
                                                         : boost::json::object{};
      return {200, boost::json::serialize(document_json(db, collection, new_id, docs[new_id]))};
    }
    // GET, DELETE and PATCH on a missing document all get 404.
    auto it = docs.find(id);
    if (it == docs.end())
      return error(404, "No document to update: " + collection + "/" + id, "NOT_FOUND");
    if (req.method == "GET")
      return {200, boost::json::serialize(document_json(db, collection, id, it->second))};
    if (req.method == "DELETE") {
      docs.erase(it);
      return {200, "{}"};
    }
    if (req.method == "PATCH") {
      const auto& fields = body.at("fields").as_object();
      // With a mask, each named field is set from the body, or removed when the body does not
      // carry it. Without a mask, the whole document is replaced.
      if (const auto mask = req.params("updateMask.fieldPaths"); !mask.empty()) {
        for (const auto& p : mask) {
          std::string name = unquote_path(p);
          if (fields.contains(name)) {
            it->second[name] = fields.at(name);
          } else {
            it->second.erase(name);
          }
        }
      } else {
        it->second = fields;
      }
      return {200, boost::json::serialize(document_json(db, collection, id, it->second))};
    }
    return error(400, "Unsupported method", "INVALID_ARGUMENT");
  }

  Response accounts(const Request& req, const std::string& rest) {
    std::lock_guard lock(mutex_);
    // Pages through users_ in insertion order, with a default of 20 per page and the page token
    // read from nextPageToken.
    if (rest == ":batchGet" && req.method == "GET") {
      const std::size_t size = std::stoul(req.param("maxResults").value_or("20"));
      const auto start = position(req.param("nextPageToken"));
      if (!start) return error(400, "INVALID_PAGE_SELECTION", "INVALID_ARGUMENT");
      const std::size_t from = *start;
      boost::json::array list;
      for (std::size_t i = from; i < users_.size() && i < from + size; ++i) {
        const auto& u = users_[i];
        boost::json::array infos;
        for (const auto& p : u.providers)
          infos.emplace_back(boost::json::object{{"providerId", p}});
        boost::json::object o{{"localId", u.uid},
                              {"email", u.email},
                              {"emailVerified", u.verified},
                              {"providerUserInfo", infos},
                              {"createdAt", u.created_ms}};
        if (!u.display_name.empty()) o["displayName"] = u.display_name;
        if (!u.phone.empty()) o["phoneNumber"] = u.phone;
        if (u.disabled) o["disabled"] = true;
        if (!u.last_login_ms.empty()) o["lastLoginAt"] = u.last_login_ms;
        list.emplace_back(std::move(o));
      }
      boost::json::object out{{"users", list}};
      // A full page always carries a token. With 4 users and maxResults 2, the page starting at 2
      // returns token "4", and the following call returns an empty list with no token.
      if (list.size() == size) out["nextPageToken"] = std::to_string(from + size);
      return {200, boost::json::serialize(out)};
    }
    if (rest == ":query" && req.method == "POST") {
      // Returns the total number of users; the request body is not read.
      return {200, boost::json::serialize(
                       boost::json::object{{"recordsCount", std::to_string(users_.size())}})};
    }
    // Checks the email (must contain '@' and no space), then uniqueness, then a password of at
    // least 6 characters, before the user is added.
    if (rest.empty() && req.method == "POST") {
      auto body = boost::json::parse(req.body).as_object();
      std::string email(body.at("email").as_string());
      if (email.find('@') == std::string::npos || email.find(' ') != std::string::npos)
        return error(400, "INVALID_EMAIL", "INVALID_ARGUMENT");
      for (const auto& u : users_) {
        if (u.email == email) return error(400, "EMAIL_EXISTS", "INVALID_ARGUMENT");
      }
      if (body.at("password").as_string().size() < 6) {
        return error(400, "WEAK_PASSWORD : Password should be at least 6 characters",
                     "INVALID_ARGUMENT");
      }
      // The new uid comes from the current user count; the account is created unverified, with
      // only the password provider.
      User u{"uid" + std::to_string(users_.size() + 1),
             email,
             "",
             "",
             false,
             false,
             {"password"},
             "1714557600000",
             ""};
      if (auto* name = body.if_contains("displayName"))
        u.display_name = std::string(name->as_string());
      users_.push_back(u);
      return {200,
              boost::json::serialize(boost::json::object{{"localId", u.uid}, {"email", u.email}})};
    }
    return error(404, "Unknown path", "NOT_FOUND");
  }

  std::string project_, email_, public_pem_;
  // Flags and counters are atomics, so they are read and written without mutex_.
  std::atomic<bool> deny_databases_{false};
  std::atomic<bool> account_revoked_{false};
  std::atomic<std::int64_t> latency_ms_{0};
  std::atomic<int> in_flight_{0}, peak_in_flight_{0};
  std::mutex mutex_;
  // Starts out holding the "(default)" database, so the default database exists before any test
  // arranges anything.
  std::map<std::string, std::map<std::string, std::map<std::string, boost::json::object>>> store_{
      {"(default)", {}}};
  std::vector<User> users_;
  std::set<std::string> tokens_;
  std::atomic<int> grants_{0};
  // Guarded by mutex_, since it is only touched inside documents().
  int auto_ids_ = 0;
  FakeHttpServer http_;  // last: stops serving before the state it serves goes away
};

}  // namespace varnel::fakes
