#pragma once
// A FAKE of Google's OAuth token endpoint, Firestore REST v1 and Identity Toolkit v1 for tests:
// a small HTTP/1.1 server on 127.0.0.1 (one request per connection) that keeps documents and
// users in memory. It checks what the real services check first: the JWT assertion's RS256
// signature against the service account's public key, its issuer, audience and expiry, and
// the bearer token on every API call. Only the requests the provider makes are understood.
//
//   <base>/token                         OAuth JWT-bearer grant
//   <base>/v1/projects/{p}/databases…    Firestore (documents, runQuery, aggregation, …)
//   <base>/identity/v1/projects/{p}/…    Identity Toolkit accounts
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

namespace varnel::fakes {

class FakeFirestoreServer {
 public:
  struct Request {
    std::string method, path, body;
    std::map<std::string, std::vector<std::string>> query;
    std::string authorization;
  };
  struct Response {
    int status = 200;
    std::string body = "{}";
  };
  struct User {
    std::string uid, email, display_name, phone;
    bool verified = false, disabled = false;
    std::vector<std::string> providers;
    std::string created_ms, last_login_ms;
  };

  FakeFirestoreServer(std::string project_id, std::string client_email, std::string public_key_pem)
      : project_(std::move(project_id)),
        email_(std::move(client_email)),
        public_pem_(std::move(public_key_pem)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 16);
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~FakeFirestoreServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // ---- state the tests arrange and inspect ------------------------------------------------
  void put_document(const std::string& collection, const std::string& id,
                    boost::json::object typed_fields, const std::string& database = "(default)") {
    std::lock_guard lock(mutex_);
    store_[database][collection][id] = std::move(typed_fields);
  }
  std::optional<boost::json::object> document(const std::string& collection, const std::string& id,
                                              const std::string& database = "(default)") {
    std::lock_guard lock(mutex_);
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
    store_[id];
  }
  void deny_database_list(bool deny) { deny_databases_ = deny; }
  void revoke_tokens() {
    std::lock_guard lock(mutex_);
    tokens_.clear();
  }
  int token_grants() const { return grants_; }
  std::vector<std::string> paths() {
    std::lock_guard lock(mutex_);
    return paths_;
  }

 private:
  // ---- HTTP ---------------------------------------------------------------------------------
  void serve() {
    while (!stop_) {
      pollfd fd{listener_, POLLIN, 0};
      if (poll(&fd, 1, 50) <= 0) continue;
      int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      handle(client);
      ::close(client);
    }
  }

  static std::string decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '%' && i + 2 < text.size()) {
        out.push_back(
            static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
        i += 2;
      } else if (text[i] == '+') {
        out.push_back(' ');
      } else {
        out.push_back(text[i]);
      }
    }
    return out;
  }

  void handle(int client) {
    std::string data;
    char buf[8192];
    std::size_t header_end = std::string::npos;
    std::size_t length = 0;
    for (;;) {
      ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) return;
      data.append(buf, static_cast<std::size_t>(n));
      if (header_end == std::string::npos &&
          (header_end = data.find("\r\n\r\n")) != std::string::npos) {
        std::string lower = data.substr(0, header_end);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (auto at = lower.find("content-length:"); at != std::string::npos) {
          length = std::stoul(lower.substr(at + 15));
        }
      }
      if (header_end != std::string::npos && data.size() >= header_end + 4 + length) break;
    }
    Request req;
    std::string head = data.substr(0, header_end);
    req.body = data.substr(header_end + 4, length);
    auto line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    auto sp1 = first.find(' '), sp2 = first.rfind(' ');
    req.method = first.substr(0, sp1);
    std::string target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    auto q = target.find('?');
    req.path = decode(target.substr(0, q));
    if (q != std::string::npos) {
      std::string query = target.substr(q + 1);
      std::size_t start = 0;
      while (start <= query.size()) {
        auto amp = query.find('&', start);
        std::string pair =
            query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        auto eq = pair.find('=');
        if (eq != std::string::npos)
          req.query[decode(pair.substr(0, eq))].push_back(decode(pair.substr(eq + 1)));
        if (amp == std::string::npos) break;
        start = amp + 1;
      }
    }
    std::string lower_head = head;
    std::transform(lower_head.begin(), lower_head.end(), lower_head.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (auto at = lower_head.find("\r\nauthorization:"); at != std::string::npos) {
      auto end = head.find("\r\n", at + 2);
      req.authorization = head.substr(at + 16, end - at - 16);
      while (!req.authorization.empty() && req.authorization.front() == ' ')
        req.authorization.erase(0, 1);
    }
    Response res = route(req);
    static const std::map<int, const char*> reasons = {{200, "OK"},           {400, "Bad Request"},
                                                       {401, "Unauthorized"}, {403, "Forbidden"},
                                                       {404, "Not Found"},    {409, "Conflict"}};
    std::string out =
        "HTTP/1.1 " + std::to_string(res.status) + " " +
        (reasons.count(res.status) ? reasons.at(res.status) : "Error") +
        "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
        std::to_string(res.body.size()) + "\r\n\r\n" + res.body;
    std::size_t sent = 0;
    while (sent < out.size()) {
      ssize_t n = ::send(client, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  }

  static Response error(int status, const std::string& message, const std::string& code) {
    return {status, boost::json::serialize(boost::json::object{
                        {"error", {{"code", status}, {"message", message}, {"status", code}}}})};
  }

  // ---- OAuth --------------------------------------------------------------------------------
  static std::string unbase64url(std::string text) {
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
    std::map<std::string, std::string> form;
    std::size_t start = 0;
    while (start <= req.body.size()) {
      auto amp = req.body.find('&', start);
      std::string pair =
          req.body.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
      auto eq = pair.find('=');
      if (eq != std::string::npos) form[decode(pair.substr(0, eq))] = decode(pair.substr(eq + 1));
      if (amp == std::string::npos) break;
      start = amp + 1;
    }
    if (form["grant_type"] != "urn:ietf:params:oauth:grant-type:jwt-bearer")
      return invalid("Invalid grant_type.");
    const std::string& jwt = form["assertion"];
    auto d1 = jwt.find('.'), d2 = jwt.rfind('.');
    if (d1 == std::string::npos || d1 == d2) return invalid("Invalid JWT.");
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
    if (c.at("iss") != boost::json::value(email_)) return invalid("Invalid issuer.");
    if (c.at("aud") != boost::json::value(base_url() + "/token"))
      return invalid("Invalid audience.");
    if (c.at("exp").as_int64() < now || c.at("iat").as_int64() > now + 60)
      return invalid("Invalid JWT: expired.");
    if (std::string(c.at("scope").as_string())
            .find("https://www.googleapis.com/auth/cloud-platform") == std::string::npos) {
      return invalid("Invalid scope.");
    }
    std::lock_guard lock(mutex_);
    std::string issued = "fake-token-" + std::to_string(++grants_);
    tokens_.insert(issued);
    return {200, boost::json::serialize(boost::json::object{
                     {"access_token", issued}, {"expires_in", 3599}, {"token_type", "Bearer"}})};
  }

  // ---- routing ------------------------------------------------------------------------------
  Response route(const Request& req) {
    {
      std::lock_guard lock(mutex_);
      paths_.push_back(req.method + " " + req.path);
    }
    if (req.path == "/token" && req.method == "POST") return token(req);
    {
      std::lock_guard lock(mutex_);
      if (!req.authorization.starts_with("Bearer ") ||
          !tokens_.count(req.authorization.substr(7))) {
        return error(401, "Request had invalid authentication credentials.", "UNAUTHENTICATED");
      }
    }
    const std::string firestore = "/v1/projects/" + project_ + "/databases";
    const std::string identity = "/identity/v1/projects/" + project_ + "/accounts";
    if (req.path == firestore && req.method == "GET") return list_databases();
    if (req.path.starts_with(firestore + "/")) {
      std::string rest = req.path.substr(firestore.size() + 1);
      auto slash = rest.find('/');
      std::string db = rest.substr(0, slash);
      rest = slash == std::string::npos ? "" : rest.substr(slash);
      std::lock_guard lock(mutex_);
      if (!store_.count(db))
        return error(404, "The database " + db + " does not exist for project " + project_,
                     "NOT_FOUND");
      return documents(req, db, rest);
    }
    if (req.path.starts_with(identity)) return accounts(req, req.path.substr(identity.size()));
    return error(404, "Unknown path " + req.path, "NOT_FOUND");
  }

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
    return {{"name",
             "projects/" + project_ + "/databases/" + db + "/documents/" + collection + "/" + id},
            {"fields", fields},
            {"createTime", "2024-05-01T10:00:00.000000Z"},
            {"updateTime", "2024-05-01T10:00:00.000000Z"}};
  }

  static std::optional<boost::json::value> plain(const boost::json::object& fields,
                                                 const std::string& path) {
    auto* typed = fields.if_contains(path);
    if (!typed || !typed->is_object() || typed->as_object().empty()) return std::nullopt;
    const auto& [kind, v] = *typed->as_object().begin();
    if (kind == "integerValue") return boost::json::value(std::stoll(std::string(v.as_string())));
    return v;
  }

  static bool less(const boost::json::value& a, const boost::json::value& b) {
    if (a.is_number() && b.is_number()) return a.to_number<double>() < b.to_number<double>();
    return boost::json::serialize(a) < boost::json::serialize(b);
  }

  static std::string unquote_path(std::string path) {
    if (path.size() >= 2 && path.front() == '`') path = path.substr(1, path.size() - 2);
    return path;
  }

  static bool matches(const boost::json::object& fields, const boost::json::object& filter) {
    if (auto* f = filter.if_contains("fieldFilter")) {
      const auto& ff = f->as_object();
      auto value =
          plain(fields, unquote_path(std::string(ff.at("field").at("fieldPath").as_string())));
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
    auto body = req.body.empty() ? boost::json::value(boost::json::object{})
                                 : boost::json::parse(req.body, ec);
    if (ec) return error(400, "Invalid JSON payload received.", "INVALID_ARGUMENT");
    if (rest == "/documents:listCollectionIds" && req.method == "POST") {
      std::vector<std::string> ids;
      for (const auto& [name, docs] : collections) {
        if (!docs.empty()) ids.push_back(name);
      }
      std::size_t from = 0;
      if (auto* t = body.as_object().if_contains("pageToken"))
        from = std::stoul(std::string(t->as_string()));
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
      if (out.empty()) out.emplace_back(boost::json::object{{"readTime", "2024-05-01T10:00:00Z"}});
      return {200, boost::json::serialize(out)};
    }
    if (!rest.starts_with("/documents/")) return error(404, "Unknown path", "NOT_FOUND");
    std::string path = rest.substr(11);
    auto slash = path.find('/');
    std::string collection = path.substr(0, slash);
    std::string id = slash == std::string::npos ? "" : path.substr(slash + 1);
    auto& docs = collections[collection];
    if (id.empty() && req.method == "GET") {
      std::size_t size = req.query.count("pageSize") ? std::stoul(req.query.at("pageSize")[0]) : 20;
      std::size_t from =
          req.query.count("pageToken") ? std::stoul(req.query.at("pageToken")[0]) : 0;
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
      std::string new_id = req.query.count("documentId") ? req.query.at("documentId")[0]
                                                         : "auto" + std::to_string(++auto_ids_);
      if (docs.count(new_id))
        return error(409, "Document already exists: " + new_id, "ALREADY_EXISTS");
      docs[new_id] = body.as_object().contains("fields") ? body.at("fields").as_object()
                                                         : boost::json::object{};
      return {200, boost::json::serialize(document_json(db, collection, new_id, docs[new_id]))};
    }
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
      if (req.query.count("updateMask.fieldPaths")) {
        for (const auto& p : req.query.at("updateMask.fieldPaths")) {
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
    if (rest == ":batchGet" && req.method == "GET") {
      std::size_t size =
          req.query.count("maxResults") ? std::stoul(req.query.at("maxResults")[0]) : 20;
      std::size_t from =
          req.query.count("nextPageToken") ? std::stoul(req.query.at("nextPageToken")[0]) : 0;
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
        if (u.disabled) o["disabled"] = true;
        if (!u.last_login_ms.empty()) o["lastLoginAt"] = u.last_login_ms;
        list.emplace_back(std::move(o));
      }
      boost::json::object out{{"users", list}};
      if (from + size < users_.size()) out["nextPageToken"] = std::to_string(from + size);
      return {200, boost::json::serialize(out)};
    }
    if (rest == ":query" && req.method == "POST") {
      return {200, boost::json::serialize(
                       boost::json::object{{"recordsCount", std::to_string(users_.size())}})};
    }
    if (rest.empty() && req.method == "POST") {
      auto body = boost::json::parse(req.body).as_object();
      std::string email(body.at("email").as_string());
      for (const auto& u : users_) {
        if (u.email == email) return error(400, "EMAIL_EXISTS", "INVALID_ARGUMENT");
      }
      if (body.at("password").as_string().size() < 6) {
        return error(400, "WEAK_PASSWORD : Password should be at least 6 characters",
                     "INVALID_ARGUMENT");
      }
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
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> deny_databases_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, std::map<std::string, std::map<std::string, boost::json::object>>> store_{
      {"(default)", {}}};
  std::vector<User> users_;
  std::set<std::string> tokens_;
  std::atomic<int> grants_{0};
  int auto_ids_ = 0;
  std::vector<std::string> paths_;
};

}  // namespace varnel::fakes
