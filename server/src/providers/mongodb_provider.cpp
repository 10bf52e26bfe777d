/*
 * Connects the provider interface to MongoDB through the libmongoc C driver and converts BSON to
 * and from Boost.JSON. MongoPools keeps one driver pool per key in a map guarded by a mutex. Each
 * provider call borrows a Client lease, which hands its driver client back when it is destroyed.
 * The first lease taken from a pool pings the database and checks every server it reached against
 * the network policy. MongoProvider methods go through Impl, which confirms a collection exists
 * before reading or writing it, infers field types from a $sample, and resolves a match to exactly
 * one document before writing to it by its raw _id.
 */
#include "providers/mongodb_provider.hpp"

#include <mongoc/mongoc.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <unordered_map>

#include "core/encoding.hpp"
#include "providers/identifiers.hpp"
#include "providers/values.hpp"

namespace varnel::providers {

namespace {

// Owns a heap bson_t (bson_t carries an alignment attribute, so no unique_ptr<bson_t>).
class Bson {
 public:
  // Takes ownership of b. A null pointer means there is nothing to destroy.
  explicit Bson(bson_t* b = nullptr) : b_(b) {}
  Bson(Bson&& other) noexcept : b_(std::exchange(other.b_, nullptr)) {}
  // Swapping hands the previously owned document to other, whose destructor then frees it, so
  // nothing leaks and nothing is destroyed twice.
  Bson& operator=(Bson&& other) noexcept {
    std::swap(b_, other.b_);
    return *this;
  }
  Bson(const Bson&) = delete;
  Bson& operator=(const Bson&) = delete;
  ~Bson() {
    if (b_ != nullptr) bson_destroy(b_);
  }
  bson_t* get() const { return b_; }

 private:
  bson_t* b_;
};

// These deleters let std::unique_ptr release each driver handle with its own destroy function.
struct UriDeleter {
  void operator()(mongoc_uri_t* u) const { mongoc_uri_destroy(u); }
};
struct CollectionDeleter {
  void operator()(mongoc_collection_t* c) const { mongoc_collection_destroy(c); }
};
struct CursorDeleter {
  void operator()(mongoc_cursor_t* c) const { mongoc_cursor_destroy(c); }
};
struct DatabaseDeleter {
  void operator()(mongoc_database_t* d) const { mongoc_database_destroy(d); }
};
struct ClientDeleter {
  void operator()(mongoc_client_t* c) const { mongoc_client_destroy(c); }
};

// Collects the strings that must not appear in error text. The whole URI is always included, and
// the password is added when the URI parses and the password is non-empty. An unparsable URI still
// yields the URI itself.
std::vector<std::string> secrets_of(const MongoConfig& config) {
  std::vector<std::string> out{config.uri};
  std::unique_ptr<mongoc_uri_t, UriDeleter> uri(mongoc_uri_new(config.uri.c_str()));
  if (uri) {
    if (const char* p = mongoc_uri_get_password(uri.get()); p && *p) out.emplace_back(p);
  }
  return out;
}

// Every driver failure in this file goes through here, so the secrets always reach
// map_mongo_error.
[[noreturn]] void throw_error(const bson_error_t& error, const std::vector<std::string>& secrets) {
  throw map_mongo_error(error.domain, error.code, error.message, secrets);
}

// Converts through JSON text so that libbson reads extended JSON, which is how match_filter and
// rows write ObjectIds as {"$oid": ...}. A parse failure is reported as invalid_request, because
// the input was bad rather than the driver.
Bson to_bson(const boost::json::value& value) {
  const std::string text = boost::json::serialize(value);
  bson_error_t error;
  bson_t* b = bson_new_from_json(reinterpret_cast<const uint8_t*>(text.data()),
                                 static_cast<ssize_t>(text.size()), &error);
  if (b == nullptr) {
    throw ProviderError(ErrorKind::invalid_request,
                        std::string("Not a valid document: ") + error.message);
  }
  return Bson(b);
}

// Formats BSON milliseconds since the epoch as UTC ISO 8601 text with millisecond precision.
std::string iso_from_millis(std::int64_t ms) {
  // Floors toward negative infinity so millis stays within 0..999. For ms = -1, seconds is
  // (-1000)/1000 = -1 and millis is 999, giving 1969-12-31T23:59:59.999Z. For ms = -1000, seconds
  // is (-1999)/1000 = -1 and millis is 0.
  std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  int millis = static_cast<int>(ms - static_cast<std::int64_t>(seconds) * 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  return buf;
}

boost::json::value iter_to_json(bson_iter_t* it);

// Reads every remaining element from an iterator that is already positioned. A repeated key
// overwrites the earlier value.
boost::json::object document_to_json(bson_iter_t* child) {
  boost::json::object o;
  while (bson_iter_next(child)) o[bson_iter_key(child)] = iter_to_json(child);
  return o;
}

// Converts the element under the iterator. Documents and arrays recurse through child iterators.
boost::json::value iter_to_json(bson_iter_t* it) {
  switch (bson_iter_type(it)) {
    case BSON_TYPE_DOUBLE: {
      double d = bson_iter_double(it);
      // JSON has no NaN or infinities, so these become the strings "NaN", "Infinity" or
      // "-Infinity".
      if (!std::isfinite(d))
        return boost::json::string(std::isnan(d) ? "NaN" : d > 0 ? "Infinity" : "-Infinity");
      return d;
    }
    case BSON_TYPE_UTF8: {
      uint32_t len = 0;
      const char* s = bson_iter_utf8(it, &len);
      return boost::json::string(std::string_view(s, len));
    }
    case BSON_TYPE_DOCUMENT: {
      bson_iter_t child;
      bson_iter_recurse(it, &child);
      return document_to_json(&child);
    }
    case BSON_TYPE_ARRAY: {
      bson_iter_t child;
      bson_iter_recurse(it, &child);
      boost::json::array a;
      while (bson_iter_next(&child)) a.push_back(iter_to_json(&child));
      return a;
    }
    // Binary data of any subtype becomes base64 text, and the subtype is dropped.
    case BSON_TYPE_BINARY: {
      bson_subtype_t subtype;
      uint32_t len = 0;
      const uint8_t* data = nullptr;
      bson_iter_binary(it, &subtype, &len, &data);
      return boost::json::string(
          core::base64_encode(std::string_view(reinterpret_cast<const char*>(data), len)));
    }
    case BSON_TYPE_OID: {
      // Holds 24 hex digits plus the terminating NUL.
      char hex[25];
      bson_oid_to_string(bson_iter_oid(it), hex);
      return boost::json::string(hex);
    }
    case BSON_TYPE_BOOL:
      return bson_iter_bool(it);
    case BSON_TYPE_DATE_TIME:
      return boost::json::string(iso_from_millis(bson_iter_date_time(it)));
    // Rendered as /pattern/options, with empty options when the driver returns none.
    case BSON_TYPE_REGEX: {
      const char* options = nullptr;
      const char* pattern = bson_iter_regex(it, &options);
      return boost::json::string("/" + std::string(pattern) + "/" + (options ? options : ""));
    }
    case BSON_TYPE_INT32:
      // Widened to int64 so every BSON int32 becomes a JSON integer.
      return static_cast<std::int64_t>(bson_iter_int32(it));
    case BSON_TYPE_INT64:
      return number_or_text(std::to_string(bson_iter_int64(it)));
    // Kept as an object holding the seconds t and the increment i.
    case BSON_TYPE_TIMESTAMP: {
      uint32_t t = 0, i = 0;
      bson_iter_timestamp(it, &t, &i);
      return boost::json::object{{"t", t}, {"i", i}};
    }
    case BSON_TYPE_DECIMAL128: {
      bson_decimal128_t dec;
      bson_iter_decimal128(it, &dec);
      char text[BSON_DECIMAL128_STRING];
      bson_decimal128_to_string(&dec, text);
      return number_or_text(text);
    }
    case BSON_TYPE_CODE: {
      uint32_t len = 0;
      return boost::json::string(std::string_view(bson_iter_code(it, &len), len));
    }
    // Only the code text is kept; the scope document is dropped.
    case BSON_TYPE_CODEWSCOPE: {
      uint32_t len = 0, scope_len = 0;
      const uint8_t* scope = nullptr;
      return boost::json::string(
          std::string_view(bson_iter_codewscope(it, &len, &scope_len, &scope), len));
    }
    case BSON_TYPE_SYMBOL: {
      uint32_t len = 0;
      return boost::json::string(std::string_view(bson_iter_symbol(it, &len), len));
    }
    case BSON_TYPE_MINKEY:
      return "MinKey";
    case BSON_TYPE_MAXKEY:
      return "MaxKey";
    default:
      return nullptr;  // null, undefined, DBPointer
  }
}

// Supplies the names used in inferred type strings. The text search keeps fields whose type text
// contains "string", so the UTF8 entry is what makes a field searchable. Unlisted types, including
// undefined and code, come out as "other".
const char* type_name(bson_type_t type) {
  switch (type) {
    case BSON_TYPE_DOUBLE:
      return "double";
    case BSON_TYPE_UTF8:
      return "string";
    case BSON_TYPE_DOCUMENT:
      return "object";
    case BSON_TYPE_ARRAY:
      return "array";
    case BSON_TYPE_BINARY:
      return "binData";
    case BSON_TYPE_OID:
      return "objectId";
    case BSON_TYPE_BOOL:
      return "bool";
    case BSON_TYPE_DATE_TIME:
      return "date";
    case BSON_TYPE_NULL:
      return "null";
    case BSON_TYPE_REGEX:
      return "regex";
    case BSON_TYPE_INT32:
      return "int";
    case BSON_TYPE_TIMESTAMP:
      return "timestamp";
    case BSON_TYPE_INT64:
      return "long";
    case BSON_TYPE_DECIMAL128:
      return "decimal";
    default:
      return "other";
  }
}

// True only for exactly 24 hexadecimal digits in either case. Used to decide when a term may also
// be an ObjectId.
bool is_hex24(std::string_view s) {
  return s.size() == 24 &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// Rejects empty names, names starting with $ (the server would read them as operators) and names
// containing NUL, which would cut the C string short. Dotted paths pass.
void check_field_name(std::string_view name) {
  if (name.empty() || name.front() == '$' || name.find('\0') != std::string_view::npos) {
    throw ProviderError(ErrorKind::invalid_request,
                        "\"" + std::string(name) + "\" is not a usable field name.");
  }
}

// A filter that matches values literally: {$eq: v} keeps a JSON object in the request from
// acting as a query operator. A 24-hex _id matches the ObjectId or the same text.
boost::json::object match_filter(const boost::json::object& match) {
  // An empty filter would match every document, so a write would land on whichever document came
  // first.
  if (match.empty())
    throw ProviderError(ErrorKind::invalid_request, "Name the document: no key was given.");
  boost::json::object filter;
  for (const auto& [name, value] : match) {
    check_field_name(name);
    if (name == "_id" && value.is_string() && is_hex24(value.get_string())) {
      // Written as extended JSON so that to_bson turns the first alternative into a real ObjectId.
      filter[name] = {{"$in", boost::json::array{boost::json::object{{"$oid", value}}, value}}};
    } else {
      filter[name] = {{"$eq", value}};
    }
  }
  return filter;
}

// Builds the driver URI with timeouts taken from the budget. Server selection and connection both
// use the connect budget. The socket timeout is the statement budget plus 5 seconds, so 30000 ms
// becomes 35000 ms, leaving room beyond the statement budget.
std::unique_ptr<mongoc_uri_t, UriDeleter> prepared_uri(const MongoConfig& config,
                                                       const TimeBudget& budget,
                                                       std::size_t pool_size) {
  bson_error_t error;
  std::unique_ptr<mongoc_uri_t, UriDeleter> uri(
      mongoc_uri_new_with_error(config.uri.c_str(), &error));
  if (!uri) throw_error(error, secrets_of(config));
  const auto connect_ms = static_cast<int32_t>(budget.connect.count());
  mongoc_uri_set_option_as_int32(uri.get(), MONGOC_URI_SERVERSELECTIONTIMEOUTMS, connect_ms);
  mongoc_uri_set_option_as_int32(uri.get(), MONGOC_URI_CONNECTTIMEOUTMS, connect_ms);
  mongoc_uri_set_option_as_int32(uri.get(), MONGOC_URI_SOCKETTIMEOUTMS,
                                 static_cast<int32_t>(budget.statement.count() + 5'000));
  // Sets the driver's client count per pool to the caller's pool_size.
  mongoc_uri_set_option_as_int32(uri.get(), MONGOC_URI_MAXPOOLSIZE,
                                 static_cast<int32_t>(pool_size));
  mongoc_uri_set_appname(uri.get(), "varnel");
  return uri;
}

// Pings the database, then checks every server the driver found (seed list, SRV answer and
// the members a replica set announced) against the network policy.
void check_reached_servers(mongoc_client_t* client, const MongoConfig& config,
                           const NetworkPolicy& policy) {
  bson_error_t error;
  Bson ping(BCON_NEW("ping", BCON_INT32(1)));
  bson_t reply;
  // The ping runs against the configured database. Once it succeeds a server has been selected, so
  // the driver's server descriptions below are populated.
  bool ok = mongoc_client_command_simple(client, config.database.c_str(), ping.get(), nullptr,
                                         &reply, &error);
  // The driver initializes reply whether or not the command succeeded, so it is destroyed before
  // the error check.
  bson_destroy(&reply);
  if (!ok) throw_error(error, secrets_of(config));
  std::size_t n = 0;
  mongoc_server_description_t** servers = mongoc_client_get_server_descriptions(client, &n);
  std::string refused;
  // Stops at the first refused server. Other ProviderError kinds from check_target are ignored
  // here, so only a blocked target fails this loop.
  for (std::size_t i = 0; i < n && refused.empty(); ++i) {
    const mongoc_host_list_t* host = mongoc_server_description_host(servers[i]);
    try {
      check_target(host->host, host->port, policy);
    } catch (const ProviderError& e) {
      if (e.kind() == ErrorKind::blocked_target) refused = e.what();
    }
  }
  // The description array is freed before the throw below.
  mongoc_server_descriptions_destroy_all(servers, n);
  if (!refused.empty()) throw ProviderError(ErrorKind::blocked_target, refused);
}

// Checks the listed hosts before any connection is attempted. An SRV configuration has no host
// list until the driver resolves it.
void check_seed_hosts(const MongoConfig& config, const NetworkPolicy& policy) {
  if (config.srv) return;  // resolved by the driver; checked after connecting
  for (const auto& [host, port] : config.hosts) check_target(host, port, policy);
}

}  // namespace

// A document that libbson cannot iterate yields an empty object instead of an error.
boost::json::value bson_to_json(const bson_t* document) {
  bson_iter_t it;
  if (!bson_iter_init(&it, document)) return boost::json::object{};
  return document_to_json(&it);
}

// Serializes a schema as {fields: [{name, type, nullable, coverage}], sampled_documents}.
boost::json::value to_json(const InferredSchema& schema) {
  boost::json::array fields;
  for (const auto& f : schema.fields) {
    fields.emplace_back(boost::json::object{
        {"name", f.name}, {"type", f.type}, {"nullable", f.nullable}, {"coverage", f.coverage}});
  }
  return boost::json::object{{"fields", std::move(fields)},
                             {"sampled_documents", schema.sampled_documents}};
}

// A collection name must be 1 to 120 characters with no $ or NUL. system.* names are refused, so
// the collections that names() hides cannot be reached by name either.
void check_collection_name(std::string_view name) {
  if (name.empty() || name.size() > 120 || name.find('$') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos || name.starts_with("system.")) {
    throw ProviderError(ErrorKind::invalid_request,
                        "\"" + std::string(name) + "\" is not a valid collection name.");
  }
}

// ---- pools ---------------------------------------------------------------------------------

MongoPools::MongoPools(PoolLimits limits) : limits_(limits) { detail::init_mongoc_once(); }

// Destroys every pool still in the map.
MongoPools::~MongoPools() {
  for (auto& [key, entry] : entries_) mongoc_client_pool_destroy(entry.pool);
}

// The moved-from lease keeps no client, so only one of the two returns it to the pool.
MongoPools::Client::Client(Client&& other) noexcept
    : owner_(other.owner_),
      key_(std::move(other.key_)),
      pool_(other.pool_),
      client_(std::exchange(other.client_, nullptr)) {}

// give_back returns the client, decrements in_use and refreshes last_used.
MongoPools::Client::~Client() {
  if (client_ != nullptr) owner_->give_back(key_, pool_, client_);
}

// Looks up the key under the lock first. A missing pool is built outside the lock, so host checks
// and pool construction do not block other keys. It is then registered with a second lookup.
MongoPools::Client MongoPools::borrow(const std::string& key, const MongoConfig& config,
                                      const TimeBudget& budget, const NetworkPolicy& policy) {
  mongoc_client_pool_t* pool = nullptr;
  bool checked = false;
  {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(key); it != entries_.end()) {
      pool = it->second.pool;
      checked = it->second.checked;
      // in_use is raised while the lock is held, so neither sweep nor eviction can close this pool
      // before the client is popped.
      ++it->second.in_use;
      it->second.last_used = std::chrono::steady_clock::now();
    }
  }
  // Only a key with no pool checks its seed hosts. An existing pool passed that check when it was
  // created.
  if (pool == nullptr) {
    check_seed_hosts(config, policy);
    auto uri = prepared_uri(config, budget, limits_.per_key);
    bson_error_t error;
    mongoc_client_pool_t* fresh = mongoc_client_pool_new_with_error(uri.get(), &error);
    if (fresh == nullptr) throw_error(error, secrets_of(config));
    // Selects the driver's version 2 error domains for clients popped from this pool.
    // test_connection sets the same on its own client.
    mongoc_client_pool_set_error_api(fresh, MONGOC_ERROR_API_VERSION_2);
    std::vector<mongoc_client_pool_t*> to_close;
    {
      std::lock_guard lock(mutex_);
      // try_emplace keeps an entry that a racing thread already inserted. Each key therefore holds
      // one pool, and the losing thread's pool is closed below.
      auto [it, inserted] = entries_.try_emplace(key);
      if (!inserted) {
        to_close.push_back(fresh);  // another thread was faster
      } else {
        it->second.pool = fresh;
      }
      pool = it->second.pool;
      checked = it->second.checked;
      ++it->second.in_use;
      it->second.last_used = std::chrono::steady_clock::now();
      // Bound the number of driver pools: drop the least recently used idle ones.
      while (entries_.size() > limits_.total) {
        // A linear scan finds the idle entry with the oldest last_used. The entry just registered
        // has in_use of at least 1, so it is never chosen.
        auto oldest = entries_.end();
        for (auto e = entries_.begin(); e != entries_.end(); ++e) {
          if (e->second.in_use == 0 &&
              (oldest == entries_.end() || e->second.last_used < oldest->second.last_used)) {
            oldest = e;
          }
        }
        // When every pool is in use the loop stops, so the map can stay above limits_.total until
        // leases come back.
        if (oldest == entries_.end()) break;
        to_close.push_back(oldest->second.pool);
        entries_.erase(oldest);
      }
    }
    // Pools are destroyed after the lock is released, so no other borrower waits while the driver
    // tears them down.
    for (auto* p : to_close) mongoc_client_pool_destroy(p);
  }
  // Because the URI sets a maximum pool size, this call can wait until another lease returns a
  // client.
  mongoc_client_t* client = mongoc_client_pool_pop(pool);
  // The lease exists before the server check, so a throw below still returns the client through
  // the lease's destructor.
  Client lease(this, key, pool, client);
  // checked is a snapshot taken under the lock. Concurrent first borrowers may each run the check
  // until one of them stores true.
  if (!checked) {
    try {
      check_reached_servers(client, config, policy);
    } catch (const ProviderError& e) {
      // A blocked server leaves the pool unchecked, so every later borrow repeats the check and
      // fails the same way. Any other failure also leaves the flag unset, because the throw skips
      // the store below.
      if (e.kind() == ErrorKind::blocked_target) {
        std::lock_guard lock(mutex_);
        if (auto it = entries_.find(key); it != entries_.end()) it->second.checked = false;
      }
      throw;
    }
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(key); it != entries_.end()) it->second.checked = true;
  }
  return lease;
}

// The client goes back to the driver pool before in_use drops, so sweep cannot destroy the pool
// while this client is still outside it.
void MongoPools::give_back(const std::string& key, mongoc_client_pool_t* pool,
                           mongoc_client_t* client) {
  mongoc_client_pool_push(pool, client);
  std::lock_guard lock(mutex_);
  // The entry is normally present, because eviction and sweep remove only entries with no leases.
  if (auto it = entries_.find(key); it != entries_.end()) {
    --it->second.in_use;
    it->second.last_used = std::chrono::steady_clock::now();
  }
}

// Closes pools that have no leases and have been idle longer than idle_timeout. With a 5-minute
// timeout, an idle pool last used 6 minutes ago is removed. The destruction happens after the lock
// is released.
void MongoPools::sweep() {
  std::vector<mongoc_client_pool_t*> to_close;
  {
    std::lock_guard lock(mutex_);
    const auto limit = std::chrono::steady_clock::now() - limits_.idle_timeout;
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second.in_use == 0 && it->second.last_used < limit) {
        to_close.push_back(it->second.pool);
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto* p : to_close) mongoc_client_pool_destroy(p);
}

// Number of registered pools, busy or idle.
std::size_t MongoPools::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

// ---- provider ------------------------------------------------------------------------------

struct MongoProvider::Impl {
  MongoConfig config;
  // The shared pool registry. Being a reference, it must outlive the provider.
  MongoPools& pools;
  // The pool key, which the constructor extends with a fingerprint of the settings.
  std::string key;
  NetworkPolicy policy;
  TimeBudget budget;
  // Strings scrubbed from error messages, produced by secrets_of.
  std::vector<std::string> secrets;

  // Every call borrows a new lease. Callers keep the lease alive while they use collections taken
  // from it.
  MongoPools::Client client() { return pools.borrow(key, config, budget, policy); }

  // The name is copied into a std::string to get a NUL-terminated C string.
  std::unique_ptr<mongoc_collection_t, CollectionDeleter> collection(const MongoPools::Client& c,
                                                                     std::string_view name) {
    return std::unique_ptr<mongoc_collection_t, CollectionDeleter>(
        mongoc_client_get_collection(c.get(), config.database.c_str(), std::string(name).c_str()));
  }

  // Lists only real collections (the type filter excludes views), drops system.* names and sorts
  // the rest. The sort is what lets require_collection, create_collection and rename_collection
  // use binary_search.
  std::vector<std::string> names(const MongoPools::Client& c) {
    std::unique_ptr<mongoc_database_t, DatabaseDeleter> db(
        mongoc_client_get_database(c.get(), config.database.c_str()));
    Bson opts(
        BCON_NEW("filter", "{", "type", BCON_UTF8("collection"), "}", "nameOnly", BCON_BOOL(true)));
    bson_error_t error;
    char** list = mongoc_database_get_collection_names_with_opts(db.get(), opts.get(), &error);
    if (list == nullptr) throw_error(error, secrets);
    std::vector<std::string> out;
    for (char** p = list; *p != nullptr; ++p) {
      if (!std::string_view(*p).starts_with("system.")) out.emplace_back(*p);
    }
    bson_strfreev(list);
    std::sort(out.begin(), out.end());
    return out;
  }

  // The collection must exist (catalogue check) before it is read or written.
  void require_collection(const MongoPools::Client& c, std::string_view name) {
    // The name is validated before any round trip to the server.
    check_collection_name(name);
    auto list = names(c);
    if (!std::binary_search(list.begin(), list.end(), std::string(name))) {
      throw ProviderError(ErrorKind::not_found, "Collection not found: " + std::string(name));
    }
  }

  // Runs a find and turns every document into JSON. mongoc_cursor_next returns false both at the
  // end and on an error, so the cursor error is checked after the loop.
  std::vector<boost::json::object> find(mongoc_collection_t* coll, const bson_t* filter,
                                        const bson_t* opts) {
    std::unique_ptr<mongoc_cursor_t, CursorDeleter> cursor(
        mongoc_collection_find_with_opts(coll, filter, opts, nullptr));
    std::vector<boost::json::object> out;
    const bson_t* doc = nullptr;
    while (mongoc_cursor_next(cursor.get(), &doc)) out.push_back(bson_to_json(doc).as_object());
    bson_error_t error;
    if (mongoc_cursor_error(cursor.get(), &error)) throw_error(error, secrets);
    return out;
  }

  // Samples up to sample_size random documents with $sample, bounded by the statement budget. For
  // each top-level field it tallies how many documents hold it, whether it was ever null, and a
  // count per type name.
  InferredSchema infer(mongoc_collection_t* coll, int sample_size) {
    Bson pipeline(BCON_NEW("pipeline", "[", "{", "$sample", "{", "size", BCON_INT32(sample_size),
                           "}", "}", "]"));
    Bson opts(BCON_NEW("maxTimeMS", BCON_INT64(budget.statement.count())));
    std::unique_ptr<mongoc_cursor_t, CursorDeleter> cursor(
        mongoc_collection_aggregate(coll, MONGOC_QUERY_NONE, pipeline.get(), opts.get(), nullptr));
    struct Seen {
      std::int64_t present = 0;
      bool null_seen = false;
      std::unordered_map<std::string, std::int64_t> types;
      // The 1-based position at which the field was first seen, so fields keep the order the
      // sample revealed them.
      std::size_t order = 0;
    };
    std::unordered_map<std::string, Seen> seen;
    InferredSchema schema;
    const bson_t* doc = nullptr;
    while (mongoc_cursor_next(cursor.get(), &doc)) {
      ++schema.sampled_documents;
      bson_iter_t it;
      if (!bson_iter_init(&it, doc)) continue;
      while (bson_iter_next(&it)) {
        auto [entry, inserted] = seen.try_emplace(bson_iter_key(&it));
        // Right after an insertion, seen.size() is the new field's 1-based rank.
        if (inserted) entry->second.order = seen.size();
        ++entry->second.present;
        const bson_type_t t = bson_iter_type(&it);
        // Undefined counts as null for nullability, although type_name reports it as "other".
        if (t == BSON_TYPE_NULL || t == BSON_TYPE_UNDEFINED) entry->second.null_seen = true;
        ++entry->second.types[type_name(t)];
      }
    }
    bson_error_t error;
    if (mongoc_cursor_error(cursor.get(), &error)) throw_error(error, secrets);
    std::vector<std::pair<std::string, Seen>> ordered(seen.begin(), seen.end());
    // _id always sorts first; the rest follow in order of first appearance.
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
      if ((a.first == "_id") != (b.first == "_id")) return a.first == "_id";
      return a.second.order < b.second.order;
    });
    for (auto& [name, s] : ordered) {
      std::vector<std::pair<std::string, std::int64_t>> types(s.types.begin(), s.types.end());
      // The most frequent type comes first and ties sort alphabetically, joined with " | ". For
      // example, 15 strings and 5 ints give "string | int".
      std::sort(types.begin(), types.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
      });
      std::string type;
      for (const auto& [t, n] : types) type += (type.empty() ? "" : " | ") + t;
      InferredField f;
      f.name = name;
      f.type = type;
      // A field missing from any sampled document is also nullable.
      f.nullable = s.null_seen || s.present < schema.sampled_documents;
      // Coverage is the percentage of sampled documents that hold the field, rounded to one
      // decimal. 7 of 20 gives round(350)/10 = 35.0, and 1 of 3 gives round(333.3)/10 = 33.3. A
      // field exists only after some document was read, so the divisor is never zero.
      f.coverage = std::round(static_cast<double>(s.present) * 1000.0 /
                              static_cast<double>(schema.sampled_documents)) /
                   10.0;
      schema.fields.push_back(std::move(f));
    }
    return schema;
  }

  // Receives at most 2, because find_one limits its query to 2, so 2 means "more than one". For
  // example, a match on {email} that hits two documents throws conflict "email is not unique here:
  // 2 documents match; nothing was changed."
  static void require_one(std::size_t n, const boost::json::object& match, std::string_view verb) {
    if (n == 1) return;
    if (n == 0) throw ProviderError(ErrorKind::not_found, "Row not found");
    std::string names;
    for (const auto& [name, value] : match)
      names += (names.empty() ? "" : ", ") + std::string(name);
    throw ProviderError(ErrorKind::conflict, names + " is not unique here: " + std::to_string(n) +
                                                 " documents match; nothing was " +
                                                 std::string(verb) + ".");
  }

  // The one document `match` names, with its raw _id for the write that follows.
  std::pair<boost::json::object, Bson> find_one(mongoc_collection_t* coll,
                                                const boost::json::object& match,
                                                std::string_view verb) {
    // match_filter validates the field names and makes every value match literally.
    Bson filter = to_bson(match_filter(match));
    // A limit of 2 is enough to tell none, one and several apart without reading every match.
    Bson opts(BCON_NEW("limit", BCON_INT64(2), "maxTimeMS", BCON_INT64(budget.statement.count())));
    std::unique_ptr<mongoc_cursor_t, CursorDeleter> cursor(
        mongoc_collection_find_with_opts(coll, filter.get(), opts.get(), nullptr));
    std::vector<Bson> docs;
    const bson_t* doc = nullptr;
    while (mongoc_cursor_next(cursor.get(), &doc)) docs.emplace_back(bson_copy(doc));
    bson_error_t error;
    if (mongoc_cursor_error(cursor.get(), &error)) throw_error(error, secrets);
    // Throws unless exactly one document was found, so docs[0] below always exists.
    require_one(docs.size(), match, verb);
    bson_iter_t it;
    // The raw _id element is copied with its BSON type. The following update or delete then
    // targets exactly the document found, whether its _id is an ObjectId, a string or another
    // type.
    Bson by_id(bson_new());
    if (bson_iter_init_find(&it, docs[0].get(), "_id"))
      bson_append_iter(by_id.get(), "_id", 3, &it);
    return {bson_to_json(docs[0].get()).as_object(), std::move(by_id)};
  }
};

MongoProvider::MongoProvider(MongoConfig config, MongoPools& pools, std::string pool_key,
                             NetworkPolicy policy, TimeBudget budget)
    : impl_(std::make_unique<Impl>(Impl{config, pools, std::move(pool_key), std::move(policy),
                                        budget, secrets_of(config)})) {
  // The settings are fingerprinted into the key, so providers with different settings never share
  // a pool.
  impl_->key += "|" + fingerprint(ConnectionSettings(impl_->config));
}

MongoProvider::~MongoProvider() = default;

// Builds its own unpooled client with a pool size of 1. Problems are reported in the returned
// check rather than thrown, but only ProviderError is caught.
ConnectionCheck MongoProvider::test_connection() {
  ConnectionCheck check;
  try {
    check_seed_hosts(impl_->config, impl_->policy);
    auto uri = prepared_uri(impl_->config, impl_->budget, 1);
    bson_error_t error;
    std::unique_ptr<mongoc_client_t, ClientDeleter> client(
        mongoc_client_new_from_uri_with_error(uri.get(), &error));
    if (!client) throw_error(error, impl_->secrets);
    mongoc_client_set_error_api(client.get(), MONGOC_ERROR_API_VERSION_2);
    check_reached_servers(client.get(), impl_->config, impl_->policy);
    Bson cmd(BCON_NEW("buildInfo", BCON_INT32(1)));
    bson_t reply;
    // A failed buildInfo does not fail the check; server_version simply stays unset.
    if (mongoc_client_command_simple(client.get(), "admin", cmd.get(), nullptr, &reply, &error)) {
      bson_iter_t it;
      if (bson_iter_init_find(&it, &reply, "version") && BSON_ITER_HOLDS_UTF8(&it)) {
        check.server_version = bson_iter_utf8(&it, nullptr);
      }
    }
    bson_destroy(&reply);
    check.valid = true;
  } catch (const ProviderError& e) {
    check.error = e.what();
    check.error_kind = e.kind();
  }
  return check;
}

// admin, local and config are server-internal databases and are left out.
std::vector<std::string> MongoProvider::list_databases() {
  auto c = impl_->client();
  Bson opts(BCON_NEW("nameOnly", BCON_BOOL(true)));
  bson_error_t error;
  char** list = mongoc_client_get_database_names_with_opts(c.get(), opts.get(), &error);
  if (list == nullptr) throw_error(error, impl_->secrets);
  std::vector<std::string> out;
  for (char** p = list; *p != nullptr; ++p) {
    std::string_view name = *p;
    if (name != "admin" && name != "local" && name != "config") out.emplace_back(name);
  }
  bson_strfreev(list);
  return out;
}

std::vector<std::string> MongoProvider::collection_names() {
  auto c = impl_->client();
  return impl_->names(c);
}

// Counts come from the collection's metadata estimate under the count budget. A failed estimate (a
// negative result) is reported as an unknown count rather than as an error.
std::vector<TableInfo> MongoProvider::list_tables() {
  auto c = impl_->client();
  std::vector<TableInfo> out;
  for (const auto& name : impl_->names(c)) {
    auto coll = impl_->collection(c, name);
    bson_error_t error;
    Bson opts(BCON_NEW("maxTimeMS", BCON_INT64(impl_->budget.count.count())));
    std::int64_t n = mongoc_collection_estimated_document_count(coll.get(), opts.get(), nullptr,
                                                                nullptr, &error);
    out.push_back(
        TableInfo{name, "collection", n >= 0 ? std::optional<std::int64_t>(n) : std::nullopt});
  }
  return out;
}

InferredSchema MongoProvider::infer_schema(std::string_view collection, int sample_size) {
  auto c = impl_->client();
  impl_->require_collection(c, collection);
  auto coll = impl_->collection(c, collection);
  return impl_->infer(coll.get(), sample_size);
}

// Each inferred field becomes a column. The joined type text fills both data_type and udt_name,
// and only _id is marked as a primary key.
std::vector<ColumnInfo> MongoProvider::columns(std::string_view collection) {
  std::vector<ColumnInfo> out;
  for (const auto& f : infer_schema(collection).fields) {
    ColumnInfo col;
    col.name = f.name;
    col.data_type = f.type;
    col.udt_name = f.type;
    col.nullable = f.nullable;
    col.primary_key = f.name == "_id";
    out.push_back(std::move(col));
  }
  return out;
}

RowsPage MongoProvider::rows(const RowsRequest& request) {
  // Paging is validated first, so bad paging fails before a client is borrowed.
  const Paging paging = check_paging(request);
  auto c = impl_->client();
  impl_->require_collection(c, request.table);
  auto coll = impl_->collection(c, request.table);
  boost::json::object filter;
  std::vector<std::string> fields;
  // The search becomes an $or of case-insensitive regex matches. The fields searched are the
  // requested columns, or every field found in 100 sampled documents.
  if (!request.search.empty()) {
    if (!request.search_columns.empty()) {
      fields = request.search_columns;
    } else {
      for (const auto& f : impl_->infer(coll.get(), 100).fields) fields.push_back(f.name);
    }
    boost::json::array any;
    const std::string pattern = escape_regex(request.search);
    for (const auto& field : fields) {
      check_field_name(field);
      any.emplace_back(boost::json::object{{field, {{"$regex", pattern}, {"$options", "i"}}}});
    }
    // A 24-hex term may also be an ObjectId, so an exact _id match joins the alternatives.
    if (is_hex24(request.search)) {
      any.emplace_back(boost::json::object{{"_id", {{"$oid", request.search}}}});
    }
    filter["$or"] = std::move(any);
  }
  boost::json::object sort;
  if (!request.order_by.empty()) {
    check_field_name(request.order_by);
    sort[request.order_by] = paging.descending ? -1 : 1;
  }
  // _id is added as a tiebreaker so skip and limit give stable pages when order_by values repeat.
  // Ordering by _id itself uses only the requested direction.
  if (request.order_by != "_id") sort["_id"] = 1;
  boost::json::object opts{{"sort", sort},
                           {"skip", paging.offset},
                           {"limit", paging.limit},
                           {"maxTimeMS", impl_->budget.statement.count()}};
  Bson filter_bson = to_bson(filter);
  Bson opts_bson = to_bson(opts);
  RowsPage page;
  std::vector<std::string> seen;
  // The column list is the union of the page's document keys, in first-seen order.
  for (auto& doc : impl_->find(coll.get(), filter_bson.get(), opts_bson.get())) {
    for (const auto& [k, v] : doc) {
      if (std::find(seen.begin(), seen.end(), k) == seen.end()) seen.emplace_back(k);
    }
    page.rows.emplace_back(std::move(doc));
  }
  page.columns = seen;
  const auto got = static_cast<std::int64_t>(page.rows.size());
  // When with_count is false, or the page is short, the total is offset plus rows: offset 50,
  // limit 25 and 10 rows give 60. An empty page after the first cannot tell where the rows ended,
  // so it falls through to a real count.
  if (!request.with_count || (got < paging.limit && (got > 0 || paging.offset == 0))) {
    page.count = paging.offset + got;
    return page;
  }
  Bson count_opts(BCON_NEW("maxTimeMS", BCON_INT64(impl_->budget.count.count())));
  bson_error_t error;
  std::int64_t n = mongoc_collection_count_documents(coll.get(), filter_bson.get(),
                                                     count_opts.get(), nullptr, nullptr, &error);
  if (n >= 0) {
    page.count = n;
    return page;
  }
  // Only a timeout falls back to an estimate; any other count error is thrown.
  auto mapped = map_mongo_error(error.domain, error.code, error.message, impl_->secrets);
  if (mapped.kind() != ErrorKind::timeout) throw mapped;
  Bson est_opts(BCON_NEW("maxTimeMS", BCON_INT64(impl_->budget.count.count())));
  // The estimate ignores the filter. A failed estimate of -1 loses to offset + got in the max
  // below, so offset 0 with 25 rows gives 25.
  std::int64_t estimate = mongoc_collection_estimated_document_count(coll.get(), est_opts.get(),
                                                                     nullptr, nullptr, &error);
  page.count = std::max(estimate, paging.offset + got);
  page.count_is_estimate = true;
  return page;
}

boost::json::object MongoProvider::insert_row(std::string_view collection,
                                              const boost::json::object& document) {
  auto c = impl_->client();
  impl_->require_collection(c, collection);
  auto coll = impl_->collection(c, collection);
  Bson body = to_bson(document);
  Bson doc(bson_new());
  bson_iter_t it;
  // A missing _id is generated here and placed ahead of the body's fields, so the _id is known for
  // the read-back.
  if (!bson_iter_init_find(&it, body.get(), "_id")) {
    bson_oid_t oid;
    bson_oid_init(&oid, nullptr);
    BSON_APPEND_OID(doc.get(), "_id", &oid);
  }
  bson_concat(doc.get(), body.get());
  bson_error_t error;
  if (!mongoc_collection_insert_one(coll.get(), doc.get(), nullptr, nullptr, &error))
    throw_error(error, impl_->secrets);
  Bson filter(bson_new());
  if (bson_iter_init_find(&it, doc.get(), "_id")) bson_append_iter(filter.get(), "_id", 3, &it);
  // Reads the stored document back. If that read finds nothing, the document as sent is returned.
  auto found = impl_->find(coll.get(), filter.get(), nullptr);
  return found.empty() ? bson_to_json(doc.get()).as_object() : found.front();
}

boost::json::object MongoProvider::update_row(std::string_view collection,
                                              const boost::json::object& match,
                                              const boost::json::object& values) {
  auto c = impl_->client();
  impl_->require_collection(c, collection);
  auto coll = impl_->collection(c, collection);
  boost::json::object set;
  for (const auto& [name, value] : values) {
    check_field_name(name);
    if (name != "_id") set[name] = value;  // the identity of a document never changes
  }
  // Checked before the lookup, so an update that names only _id fails before any document is
  // looked up.
  if (set.empty())
    throw ProviderError(ErrorKind::invalid_request,
                        "Nothing to update: no writable field was given.");
  // Exactly one document must match, and its raw _id becomes the update filter.
  auto [before, by_id] = impl_->find_one(coll.get(), match, "changed");
  Bson update = to_bson(boost::json::object{{"$set", set}});
  bson_error_t error;
  if (!mongoc_collection_update_one(coll.get(), by_id.get(), update.get(), nullptr, nullptr,
                                    &error)) {
    throw_error(error, impl_->secrets);
  }
  auto found = impl_->find(coll.get(), by_id.get(), nullptr);
  // If the document vanished between the update and the read-back, the copy from before the update
  // is returned.
  return found.empty() ? before : found.front();
}

boost::json::object MongoProvider::delete_row(std::string_view collection,
                                              const boost::json::object& match) {
  auto c = impl_->client();
  impl_->require_collection(c, collection);
  auto coll = impl_->collection(c, collection);
  // The document is read before deletion so the caller receives what was removed.
  auto [before, by_id] = impl_->find_one(coll.get(), match, "deleted");
  bson_error_t error;
  if (!mongoc_collection_delete_one(coll.get(), by_id.get(), nullptr, nullptr, &error))
    throw_error(error, impl_->secrets);
  return before;
}

boost::json::object MongoProvider::run_sql(std::string_view text) {
  boost::system::error_code ec;
  auto parsed = boost::json::parse(text, ec);
  // Any non-empty JSON object is run as a command against the configured database. Unparsable,
  // non-object or empty text returns a failure result without borrowing a client.
  if (ec || !parsed.is_object() || parsed.get_object().empty()) {
    return {{"success", false},
            {"error", "Give a MongoDB command as a JSON document, for example {\"ping\": 1}."}};
  }
  auto c = impl_->client();
  Bson command = to_bson(parsed);
  bson_t reply;
  bson_error_t error;
  const auto started = std::chrono::steady_clock::now();
  bool ok = mongoc_client_command_simple(c.get(), impl_->config.database.c_str(), command.get(),
                                         nullptr, &reply, &error);
  // Times only the command's round trip.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
  boost::json::value result = bson_to_json(&reply);
  bson_destroy(&reply);
  if (!ok) {
    auto mapped = map_mongo_error(error.domain, error.code, error.message, impl_->secrets);
    // Server selection and stream errors mean the server was not reached, so they throw like other
    // calls. Command errors come back as a result carrying the scrubbed message and the server's
    // code.
    if (error.domain == MONGOC_ERROR_SERVER_SELECTION || error.domain == MONGOC_ERROR_STREAM)
      throw mapped;
    return {{"success", false},
            {"error", scrub(error.message, impl_->secrets)},
            {"code", error.code},
            {"execution_time_ms", ms}};
  }
  return {{"success", true}, {"result", std::move(result)}, {"execution_time_ms", ms}};
}

Stats MongoProvider::stats() {
  auto c = impl_->client();
  Bson cmd(BCON_NEW("dbStats", BCON_INT32(1)));
  bson_t reply;
  bson_error_t error;
  if (!mongoc_client_command_simple(c.get(), impl_->config.database.c_str(), cmd.get(), nullptr,
                                    &reply, &error)) {
    bson_destroy(&reply);
    throw_error(error, impl_->secrets);
  }
  auto json = bson_to_json(&reply).as_object();
  bson_destroy(&reply);
  // Reads a numeric field as int64, truncating doubles. It yields 0 when the field is absent or
  // has another type.
  auto number = [&](const char* key) -> std::int64_t {
    if (auto* v = json.if_contains(key)) {
      if (v->is_int64()) return v->get_int64();
      if (v->is_double()) return static_cast<std::int64_t>(v->get_double());
    }
    return 0;
  };
  Stats s;
  s.table_count = number("collections");
  s.view_count = number("views");
  // The size counts data plus indexes.
  s.size_bytes = number("dataSize") + number("indexSize");
  s.database = impl_->config.database;
  Bson build(BCON_NEW("buildInfo", BCON_INT32(1)));
  // reply is reused for buildInfo. A failure leaves server_version unset.
  if (mongoc_client_command_simple(c.get(), "admin", build.get(), nullptr, &reply, &error)) {
    bson_iter_t it;
    if (bson_iter_init_find(&it, &reply, "version") && BSON_ITER_HOLDS_UTF8(&it)) {
      s.server_version = bson_iter_utf8(&it, nullptr);
    }
  }
  bson_destroy(&reply);
  return s;
}

void MongoProvider::create_collection(std::string_view name) {
  // The name is checked before a client is borrowed. An existing name raises conflict rather than
  // a driver error.
  check_collection_name(name);
  auto c = impl_->client();
  auto existing = impl_->names(c);
  if (std::binary_search(existing.begin(), existing.end(), std::string(name))) {
    throw ProviderError(ErrorKind::conflict,
                        "Collection \"" + std::string(name) + "\" already exists");
  }
  std::unique_ptr<mongoc_database_t, DatabaseDeleter> db(
      mongoc_client_get_database(c.get(), impl_->config.database.c_str()));
  bson_error_t error;
  mongoc_collection_t* created =
      mongoc_database_create_collection(db.get(), std::string(name).c_str(), nullptr, &error);
  if (created == nullptr) throw_error(error, impl_->secrets);
  // Only the creation matters, so the returned handle is released at once.
  mongoc_collection_destroy(created);
}

void MongoProvider::drop_collection(std::string_view name) {
  auto c = impl_->client();
  // Validates the name and confirms the collection exists, so an unknown name raises not_found.
  impl_->require_collection(c, name);
  auto coll = impl_->collection(c, name);
  bson_error_t error;
  if (!mongoc_collection_drop_with_opts(coll.get(), nullptr, &error))
    throw_error(error, impl_->secrets);
}

void MongoProvider::rename_collection(std::string_view from, std::string_view to) {
  // to is validated here and from through require_collection.
  check_collection_name(to);
  auto c = impl_->client();
  impl_->require_collection(c, from);
  auto existing = impl_->names(c);
  if (std::binary_search(existing.begin(), existing.end(), std::string(to))) {
    throw ProviderError(ErrorKind::conflict,
                        "Collection \"" + std::string(to) + "\" already exists");
  }
  auto coll = impl_->collection(c, from);
  bson_error_t error;
  // The false argument means the rename never drops an existing target, consistent with the
  // conflict check above.
  if (!mongoc_collection_rename_with_opts(coll.get(), impl_->config.database.c_str(),
                                          std::string(to).c_str(), false, nullptr, &error)) {
    throw_error(error, impl_->secrets);
  }
}

}  // namespace varnel::providers
