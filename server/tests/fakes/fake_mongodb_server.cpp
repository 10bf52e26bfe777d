// The FAKE MongoDB server: wire messages in, commands run on in-memory databases, replies out.
#include "fake_mongodb_server.hpp"

#include <arpa/inet.h>
#include <bson/bson.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

namespace varnel::fakes {
namespace {

// Opcodes of the MongoDB wire protocol: OP_MSG requests get OP_MSG replies, and OP_QUERY requests
// get the older OP_REPLY.
constexpr std::int32_t kOpReply = 1;
constexpr std::int32_t kOpQuery = 2004;
constexpr std::int32_t kOpMsg = 2013;
// Ceiling on a message's total length: serve refuses any length prefix above it and ends the
// connection, and hello reports the same number as maxMessageSizeBytes, so a driver never builds a
// larger message.
constexpr std::int32_t kMaxMessage = 48'000'000;
// Fields any command may carry; the fake has nothing to do with them.
constexpr std::string_view kGenericFields[] = {
    "$db",        "lsid",         "$readPreference",     "$clusterTime",
    "maxTimeMS",  "writeConcern", "readConcern",         "comment",
    "apiVersion", "apiStrict",    "apiDeprecationErrors"};

// ---- owned BSON documents ------------------------------------------------------------------

// bson_t carries an alignment attribute, so it is owned by hand rather than by unique_ptr.
class Doc {
 public:
  // An empty, owned, growable document; replies are built by appending into it through get().
  Doc() : b_(bson_new()) {}
  // Deep copy, so a Doc outlives the read-only views that inner() lays over another document's
  // bytes.
  explicit Doc(const bson_t* source) : b_(bson_copy(source)) {}
  // Parses raw wire bytes; libbson returns null for bytes that are not a well-formed document,
  // which parse_msg and parse_query detect through valid().
  Doc(const std::uint8_t* data, std::size_t length) : b_(bson_new_from_data(data, length)) {}
  Doc(const Doc& other) : b_(bson_copy(other.b_)) {}
  // The moved-from Doc holds null, which the destructor and valid() both accept.
  Doc(Doc&& other) noexcept : b_(std::exchange(other.b_, nullptr)) {}
  // Copy-and-swap: the parameter is already a copy or a moved value, and the old pointer is
  // released when the parameter is destroyed.
  Doc& operator=(Doc other) noexcept {
    std::swap(b_, other.b_);
    return *this;
  }
  ~Doc() {
    if (b_ != nullptr) bson_destroy(b_);
  }
  bool valid() const { return b_ != nullptr; }
  // Non-owning pointer; appending through it changes the Doc itself, even though the accessor is
  // const.
  bson_t* get() const { return b_; }

 private:
  // Null only after a move or after construction from bytes that failed to parse.
  bson_t* b_;
};

// A command that fails: the server's error code, code name and message.
struct CommandError : std::runtime_error {
  // what() becomes errmsg, and code and code_name become code and codeName, when error_reply turns
  // this into an ok:0 reply.
  CommandError(std::int32_t c, std::string name, const std::string& message)
      : std::runtime_error(message), code(c), code_name(std::move(name)) {}
  std::int32_t code;
  std::string code_name;
};

// Every rejected argument and unsupported feature ends here, so a test sees a server-style
// BadValue reply instead of a crashed connection.
[[noreturn]] void bad_value(const std::string& message) {
  throw CommandError(2, "BadValue", message);
}

// A document or array held in a value, read in place.
bson_t inner(const bson_value_t* v) {
  // A read-only bson_t over the bytes inside a document or array value, with no copy; it stays
  // valid only while the owner of those bytes lives.
  bson_t b;
  // If the bytes do not form a document, an empty document is used, so callers simply iterate
  // nothing.
  if (!bson_init_static(&b, v->value.v_doc.data, v->value.v_doc.data_len)) bson_init(&b);
  return b;
}

// The numeric types that share one rank in type_rank and compare by value with one another.
bool is_number(bson_type_t t) {
  return t == BSON_TYPE_INT32 || t == BSON_TYPE_INT64 || t == BSON_TYPE_DOUBLE ||
         t == BSON_TYPE_DECIMAL128;
}

// Widens every numeric type to long double, so int32 3, int64 3 and double 3.0 compare equal;
// Decimal128 goes through its text form and strtold.
long double number_of(const bson_value_t* v) {
  switch (v->value_type) {
    case BSON_TYPE_INT32:
      return v->value.v_int32;
    case BSON_TYPE_INT64:
      return static_cast<long double>(v->value.v_int64);
    case BSON_TYPE_DOUBLE:
      return v->value.v_double;
    case BSON_TYPE_DECIMAL128: {
      char text[BSON_DECIMAL128_STRING];
      bson_decimal128_to_string(&v->value.v_decimal128, text);
      return std::strtold(text, nullptr);
    }
    default:
      // Non-numeric values read as 0; flag() and $exists rely on this, so a string there counts as
      // false.
      return 0;
  }
}

// MongoDB's order of types when values of different types are compared.
int type_rank(bson_type_t t) {
  // Types of equal rank are compared by value; null and undefined share a rank, as do string and
  // symbol.
  switch (t) {
    case BSON_TYPE_MINKEY:
      return 0;
    case BSON_TYPE_UNDEFINED:
    case BSON_TYPE_NULL:
      return 1;
    case BSON_TYPE_INT32:
    case BSON_TYPE_INT64:
    case BSON_TYPE_DOUBLE:
    case BSON_TYPE_DECIMAL128:
      return 2;
    case BSON_TYPE_SYMBOL:
    case BSON_TYPE_UTF8:
      return 3;
    case BSON_TYPE_DOCUMENT:
      return 4;
    case BSON_TYPE_ARRAY:
      return 5;
    case BSON_TYPE_BINARY:
      return 6;
    case BSON_TYPE_OID:
      return 7;
    case BSON_TYPE_BOOL:
      return 8;
    case BSON_TYPE_DATE_TIME:
      return 9;
    case BSON_TYPE_TIMESTAMP:
      return 10;
    case BSON_TYPE_REGEX:
      return 11;
    case BSON_TYPE_MAXKEY:
      return 13;
    default:
      // Any type not listed ranks between regex and MaxKey.
      return 12;
  }
}

template <typename T>
int three_way(const T& a, const T& b) {
  // Needs only operator< and yields -1, 0 or 1; on bools false sorts before true.
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Declared ahead because compare_documents and compare_values call each other.
int compare_values(const bson_value_t* a, const bson_value_t* b);

// Documents and arrays compare element by element: type, then name, then value.
int compare_documents(const bson_value_t* a, const bson_value_t* b) {
  // Both sides are read in place; if either cannot be iterated, the two count as equal.
  bson_t da = inner(a), db = inner(b);
  bson_iter_t ia, ib;
  if (!bson_iter_init(&ia, &da) || !bson_iter_init(&ib, &db)) return 0;
  for (;;) {
    const bool more_a = bson_iter_next(&ia), more_b = bson_iter_next(&ib);
    // When one side runs out first, the shorter sorts first: {a:1} against {a:1,b:2} gives
    // three_way(false, true) = -1.
    if (!more_a || !more_b) return three_way(more_a, more_b);
    // Type rank decides before the key name: {a:"x"} is greater than {b:1} because strings rank
    // above numbers, even though "a" < "b".
    if (int c = three_way(type_rank(bson_iter_type(&ia)), type_rank(bson_iter_type(&ib))); c != 0)
      return c;
    // strcmp can return any magnitude, so it is narrowed to -1 or 1.
    if (int c = std::strcmp(bson_iter_key(&ia), bson_iter_key(&ib)); c != 0) return c < 0 ? -1 : 1;
    if (int c = compare_values(bson_iter_value(&ia), bson_iter_value(&ib)); c != 0) return c;
  }
}

// Rank decides first, so every number sorts below every string; after that the switch on a's type
// is enough, because equal rank means both values take the same branch.
int compare_values(const bson_value_t* a, const bson_value_t* b) {
  if (int c = three_way(type_rank(a->value_type), type_rank(b->value_type)); c != 0) return c;
  switch (a->value_type) {
    case BSON_TYPE_MINKEY:
    case BSON_TYPE_MAXKEY:
    case BSON_TYPE_NULL:
    case BSON_TYPE_UNDEFINED:
      // These types carry no payload, so two values of the same rank are always equal.
      return 0;
    case BSON_TYPE_INT32:
    case BSON_TYPE_INT64:
    case BSON_TYPE_DOUBLE:
    case BSON_TYPE_DECIMAL128:
      // Compared as long double, so int32 2 equals double 2.0 and 1 sorts before 1.5.
      return three_way(number_of(a), number_of(b));
    case BSON_TYPE_UTF8:
    case BSON_TYPE_SYMBOL:
      // Plain byte order of the two strings, with no collation.
      return three_way(std::string_view(a->value.v_utf8.str, a->value.v_utf8.len),
                       std::string_view(b->value.v_utf8.str, b->value.v_utf8.len));
    case BSON_TYPE_DOCUMENT:
    case BSON_TYPE_ARRAY:
      return compare_documents(a, b);
    case BSON_TYPE_BINARY: {
      const auto& x = a->value.v_binary;
      const auto& y = b->value.v_binary;
      // Binary values order by length first, then subtype, then content, so memcmp runs only on
      // two buffers of the same length.
      if (int c = three_way(x.data_len, y.data_len); c != 0) return c;
      if (int c = three_way(static_cast<int>(x.subtype), static_cast<int>(y.subtype)); c != 0)
        return c;
      // memcmp's sign is narrowed to -1, 0 or 1.
      return three_way(std::memcmp(x.data, y.data, x.data_len), 0);
    }
    case BSON_TYPE_OID:
      return three_way(bson_oid_compare(&a->value.v_oid, &b->value.v_oid), 0);
    case BSON_TYPE_BOOL:
      // false sorts before true.
      return three_way(a->value.v_bool, b->value.v_bool);
    case BSON_TYPE_DATE_TIME:
      return three_way(a->value.v_datetime, b->value.v_datetime);
    case BSON_TYPE_TIMESTAMP:
      // The pair orders timestamps by seconds first and increment second.
      return three_way(
          std::make_pair(a->value.v_timestamp.timestamp, a->value.v_timestamp.increment),
          std::make_pair(b->value.v_timestamp.timestamp, b->value.v_timestamp.increment));
    case BSON_TYPE_REGEX:
      // Regexes order by pattern text, then by option letters.
      return three_way(std::make_pair(std::string(a->value.v_regex.regex),
                                      std::string(a->value.v_regex.options)),
                       std::make_pair(std::string(b->value.v_regex.regex),
                                      std::string(b->value.v_regex.options)));
    // Types with no case of their own compare equal to any value of the same rank.
    default:
      return 0;
  }
}

// The value at a dotted path, or nothing when the document has no such field.
const bson_value_t* field_of(const bson_t* doc, const std::string& path, bson_iter_t& holder) {
  // A plain key is looked up among top-level fields; a dotted key walks into subdocuments one
  // segment at a time, so array elements are reached only by index, as in "a.0.b".
  bson_iter_t it;
  if (!bson_iter_init(&it, doc)) return nullptr;
  if (path.find('.') == std::string::npos) {
    if (!bson_iter_find(&it, path.c_str())) return nullptr;
    // The returned pointer points into the iterator, so the iterator is copied into the caller's
    // holder, which must outlive the value.
    holder = it;
  } else if (!bson_iter_find_descendant(&it, path.c_str(), &holder)) {
    return nullptr;
  }
  return bson_iter_value(&holder);
}

// A null pointer means the field is missing; missing, null and undefined are all treated alike
// here.
bool is_nullish(const bson_value_t* v) {
  return v == nullptr || v->value_type == BSON_TYPE_NULL || v->value_type == BSON_TYPE_UNDEFINED;
}

// Calls `each` with the value and, for an array, with each element, until it answers true.
template <typename Each>
bool any_of_value(const bson_value_t* v, const Each& each) {
  // each first sees the whole value, including nullptr for a missing field, so every callback must
  // accept null; for field [1,2] and wanted value 2, the whole array fails and then element 2
  // matches.
  if (each(v)) return true;
  // Only one level is opened: for [[2]] the elements are arrays, and their contents are not
  // visited.
  if (v == nullptr || v->value_type != BSON_TYPE_ARRAY) return false;
  bson_t arr = inner(v);
  bson_iter_t it;
  if (!bson_iter_init(&it, &arr)) return false;
  while (bson_iter_next(&it)) {
    if (each(bson_iter_value(&it))) return true;
  }
  return false;
}

// {field: value} as the server reads it: null also matches a missing field, and an array
// field matches when any element does.
bool equals(const bson_value_t* field, const bson_value_t* want) {
  // A null wanted value matches a missing field, null, undefined, or an array holding one of
  // these: {a:null} matches both {} and {a:[1,null]}.
  if (is_nullish(want)) {
    return any_of_value(field, [](const bson_value_t* v) { return is_nullish(v); });
  }
  // compare_values checks type rank first, so a wanted array [1,2] matches only a field that is
  // that exact array or that holds it as an element.
  return any_of_value(
      field, [&](const bson_value_t* v) { return v != nullptr && compare_values(v, want) == 0; });
}

// Only the 'i' option is honoured, with std::regex's ECMAScript grammar; any other option letter
// is refused rather than ignored.
std::regex compile_regex(std::string_view pattern, std::string_view options) {
  auto flags = std::regex::ECMAScript;
  for (char o : options) {
    if (o == 'i') {
      flags |= std::regex::icase;
    } else {
      bad_value("fake MongoDB server: $options '" + std::string(1, o) + "' is not supported");
    }
  }
  try {
    return std::regex(pattern.begin(), pattern.end(), flags);
  } catch (const std::regex_error& e) {
    // A pattern std::regex cannot compile is reported under this code and code name, with the
    // library's message attached.
    throw CommandError(51091, "Location51091",
                       "Regular expression is invalid: " + std::string(e.what()));
  }
}

// Non-strings give "", so a wrong-typed $options or collection name reads as empty.
std::string text_of(const bson_value_t* v) {
  return v->value_type == BSON_TYPE_UTF8 ? std::string(v->value.v_utf8.str, v->value.v_utf8.len)
                                         : std::string();
}

bool matches(const bson_t* doc, const bson_t* filter);

// A string field (or an array element) the pattern finds.
bool regex_matches(const bson_value_t* field, std::string_view pattern, std::string_view options) {
  // The pattern is compiled before the field is looked at, so an invalid pattern fails the command
  // even for documents that lack the field.
  const std::regex re = compile_regex(pattern, options);
  return any_of_value(field, [&](const bson_value_t* v) {
    // Unlike equals, a missing field or a non-string value never matches a pattern.
    if (v == nullptr || v->value_type != BSON_TYPE_UTF8) return false;
    // regex_search finds the pattern anywhere in the text, so "ab" matches "xaby" unless the
    // pattern is anchored.
    return std::regex_search(v->value.v_utf8.str, v->value.v_utf8.str + v->value.v_utf8.len, re);
  });
}

// Only the first key decides: {$eq:1} is read as operators, while {a:1,$eq:2} is compared whole as
// a literal subdocument.
bool first_key_is_operator(const bson_value_t* v) {
  if (v->value_type != BSON_TYPE_DOCUMENT) return false;
  bson_t d = inner(v);
  bson_iter_t it;
  return bson_iter_init(&it, &d) && bson_iter_next(&it) && bson_iter_key(&it)[0] == '$';
}

// {field: {$op: …, …}}
bool matches_operators(const bson_value_t* field, const bson_value_t* ops) {
  // All operators in the document must hold, so together they act as AND; an operator that fails
  // ends the check at once.
  bson_t d = inner(ops);
  bson_iter_t it;
  bson_iter_init(&it, &d);
  std::string options;
  bson_iter_t find;
  // $options is read before the loop, so it takes effect whether it comes before or after $regex.
  if (bson_iter_init_find(&find, &d, "$options")) options = text_of(bson_iter_value(&find));
  while (bson_iter_next(&it)) {
    const std::string op = bson_iter_key(&it);
    const bson_value_t* arg = bson_iter_value(&it);
    if (op == "$eq") {
      if (!equals(field, arg)) return false;
    } else if (op == "$ne") {
      // Exactly the negation of equals, so {$ne:null} also excludes documents that lack the field.
      if (equals(field, arg)) return false;
    } else if (op == "$in") {
      // Each element is tried with equals, so a null element matches a missing field and an empty
      // array matches nothing.
      if (arg->value_type != BSON_TYPE_ARRAY) bad_value("$in needs an array");
      bson_t arr = inner(arg);
      bson_iter_t e;
      bson_iter_init(&e, &arr);
      bool any = false;
      while (!any && bson_iter_next(&e)) any = equals(field, bson_iter_value(&e));
      if (!any) return false;
    } else if (op == "$exists") {
      // Booleans count as given, numbers count when nonzero, and other types read as 0 and so as
      // false; only presence matters, so a field holding null still exists.
      const bool want = arg->value_type == BSON_TYPE_BOOL ? arg->value.v_bool : number_of(arg) != 0;
      if ((field != nullptr) != want) return false;
    } else if (op == "$regex") {
      // A BSON regex value carries its own options, and any sibling $options is not applied to it.
      if (arg->value_type == BSON_TYPE_REGEX) {
        if (!regex_matches(field, arg->value.v_regex.regex, arg->value.v_regex.options))
          return false;
      } else if (arg->value_type == BSON_TYPE_UTF8) {
        // A string pattern uses the $options text read before the loop.
        if (!regex_matches(field, text_of(arg), options)) return false;
      } else {
        bad_value("$regex has to be a string");
      }
    } else if (op == "$options") {
      // $options does nothing itself; it must only sit beside a $regex, where its text is applied.
      if (!bson_iter_init_find(&find, &d, "$regex")) bad_value("$options needs a $regex");
    } else {
      // Any other operator, such as $gt, $lt or $nin, is refused rather than skipped, so a filter
      // the fake cannot evaluate fails loudly.
      bad_value("unknown operator: " + op + " (not supported by the fake MongoDB server)");
    }
  }
  return true;
}

// $or / $and: a non-empty array of filters.
std::vector<Doc> clauses(const bson_value_t* arg, const std::string& op) {
  // Each clause is copied into an owned Doc, so the list stays valid however matches recurses into
  // it.
  if (arg->value_type != BSON_TYPE_ARRAY) bad_value(op + " must be an array");
  bson_t arr = inner(arg);
  bson_iter_t it;
  bson_iter_init(&it, &arr);
  std::vector<Doc> out;
  while (bson_iter_next(&it)) {
    if (!BSON_ITER_HOLDS_DOCUMENT(&it)) bad_value("$or/$and/$nor entries need to be full objects");
    bson_t clause = inner(bson_iter_value(&it));
    out.emplace_back(&clause);
  }
  // An empty clause array is refused, as are entries that are not documents.
  if (out.empty()) bad_value("$and/$or/$nor must be a nonempty array");
  return out;
}

// Top-level keys are combined with AND; a null filter, an empty filter, or one that cannot be
// iterated matches every document.
bool matches(const bson_t* doc, const bson_t* filter) {
  bson_iter_t it;
  if (filter == nullptr || !bson_iter_init(&it, filter)) return true;
  while (bson_iter_next(&it)) {
    const std::string key = bson_iter_key(&it);
    const bson_value_t* arg = bson_iter_value(&it);
    if (key == "$or" || key == "$and") {
      // Both any and all are computed, so every clause is evaluated, and an unknown operator in a
      // later clause raises an error even when an earlier clause already decided the result.
      auto list = clauses(arg, key);
      const bool any = std::any_of(list.begin(), list.end(),
                                   [&](const Doc& c) { return matches(doc, c.get()); });
      const bool all = std::all_of(list.begin(), list.end(),
                                   [&](const Doc& c) { return matches(doc, c.get()); });
      if (key == "$or" ? !any : !all) return false;
      continue;
    }
    // Of the top-level $ keys, only $or and $and are understood.
    if (!key.empty() && key.front() == '$') bad_value("unknown top level operator: " + key);
    bson_iter_t holder;
    // A missing field comes back as nullptr, which equals and the operators treat as absent.
    const bson_value_t* field = field_of(doc, key, holder);
    // {field: /pattern/options}, which is also what {$regex, $options} written as extended
    // JSON becomes.
    const bool ok = arg->value_type == BSON_TYPE_REGEX
                        ? regex_matches(field, arg->value.v_regex.regex, arg->value.v_regex.options)
                    : first_key_is_operator(arg) ? matches_operators(field, arg)
                                                 : equals(field, arg);
    if (!ok) return false;
  }
  return true;
}

// ---- replies -------------------------------------------------------------------------------

void append_array(bson_t* parent, const char* key, const std::vector<Doc>& docs) {
  // BSON arrays need the keys "0", "1", …; bson_uint32_to_string writes them into the buffer or
  // points k at a prebuilt string, and each document is copied into the array.
  bson_t child;
  bson_append_array_begin(parent, key, -1, &child);
  for (std::uint32_t i = 0; i < docs.size(); ++i) {
    char index[16];
    const char* k = nullptr;
    bson_uint32_to_string(i, &k, index, sizeof index);
    bson_append_document(&child, k, -1, docs[i].get());
  }
  bson_append_array_end(parent, &child);
}

// The whole result goes into firstBatch with cursor id 0, which tells the driver no further batch
// exists, so no getMore ever arrives; ns is "db.collection".
Doc cursor_reply(const std::string& ns, const std::vector<Doc>& batch) {
  Doc reply;
  bson_t cursor;
  bson_append_document_begin(reply.get(), "cursor", -1, &cursor);
  append_array(&cursor, "firstBatch", batch);
  BSON_APPEND_INT64(&cursor, "id", 0);
  BSON_APPEND_UTF8(&cursor, "ns", ns.c_str());
  bson_append_document_end(reply.get(), &cursor);
  BSON_APPEND_DOUBLE(reply.get(), "ok", 1.0);
  return reply;
}

Doc ok_reply() {
  Doc reply;
  BSON_APPEND_DOUBLE(reply.get(), "ok", 1.0);
  return reply;
}

// ok:0 with errmsg, code and codeName, sent as an ordinary reply so the connection stays usable
// after a failed command.
Doc error_reply(const CommandError& e) {
  Doc reply;
  BSON_APPEND_DOUBLE(reply.get(), "ok", 0.0);
  BSON_APPEND_UTF8(reply.get(), "errmsg", e.what());
  BSON_APPEND_INT32(reply.get(), "code", e.code);
  BSON_APPEND_UTF8(reply.get(), "codeName", e.code_name.c_str());
  return reply;
}

// ---- commands ------------------------------------------------------------------------------

using Collection = std::vector<Doc>;
using Database = std::map<std::string, Collection>;

// A command as received: its document (document sequences folded in as arrays) and database.
struct Command {
  // For OP_MSG, the document sequences have already been appended here as arrays, so
  // documents("documents") reads the same whether the client sent them inline or as a sequence.
  Doc body;
  // Taken from $db for OP_MSG, or from the "<db>.$cmd" namespace for OP_QUERY.
  std::string db;
  // The first key of the body, as set by named().
  std::string name;

  // On success, holder is left positioned on the key; the returned pointer stays valid only while
  // holder and body are alive.
  const bson_value_t* get(const char* key, bson_iter_t& holder) const {
    if (!bson_iter_init_find(&holder, body.get(), key)) return nullptr;
    return bson_iter_value(&holder);
  }
  // A missing or non-string field gives "".
  std::string text(const char* key) const {
    bson_iter_t h;
    const bson_value_t* v = get(key, h);
    return v ? text_of(v) : std::string();
  }
  // A missing field gives nullopt and a present non-document gives BadValue; a present document is
  // copied, so the result owns its bytes.
  std::optional<Doc> document(const char* key) const {
    bson_iter_t h;
    const bson_value_t* v = get(key, h);
    if (v == nullptr) return std::nullopt;
    if (v->value_type != BSON_TYPE_DOCUMENT) bad_value(std::string(key) + " must be a document");
    bson_t d = inner(v);
    return Doc(&d);
  }
  // A missing field gives an empty vector, so an insert without documents inserts nothing and an
  // update without updates changes nothing.
  std::vector<Doc> documents(const char* key) const {
    bson_iter_t h;
    const bson_value_t* v = get(key, h);
    std::vector<Doc> out;
    if (v == nullptr) return out;
    if (v->value_type != BSON_TYPE_ARRAY) bad_value(std::string(key) + " must be an array");
    bson_t arr = inner(v);
    bson_iter_t it;
    bson_iter_init(&it, &arr);
    while (bson_iter_next(&it)) {
      if (!BSON_ITER_HOLDS_DOCUMENT(&it)) bad_value(std::string(key) + " must hold documents");
      bson_t d = inner(bson_iter_value(&it));
      out.emplace_back(&d);
    }
    return out;
  }
  std::int64_t integer(const char* key, std::int64_t fallback) const {
    bson_iter_t h;
    const bson_value_t* v = get(key, h);
    if (v == nullptr) return fallback;
    if (!is_number(v->value_type)) bad_value(std::string(key) + " must be a number");
    // The cast truncates toward zero, so a skip of 2.9 becomes 2.
    return static_cast<std::int64_t>(number_of(v));
  }
  // Booleans count as given, numbers count when nonzero, and any other type reads as false through
  // number_of.
  bool flag(const char* key, bool fallback) const {
    bson_iter_t h;
    const bson_value_t* v = get(key, h);
    if (v == nullptr) return fallback;
    return v->value_type == BSON_TYPE_BOOL ? v->value.v_bool : number_of(v) != 0;
  }
  // Refuses any field the fake does not act on, beyond the ones every command may carry.
  void allow(std::initializer_list<const char*> known) const {
    // The first element is the command's name key, such as find, so it is stepped over before the
    // options are checked.
    bson_iter_t it;
    bson_iter_init(&it, body.get());
    bson_iter_next(&it);  // the command's own name
    while (bson_iter_next(&it)) {
      const std::string key = bson_iter_key(&it);
      if (std::find(std::begin(kGenericFields), std::end(kGenericFields), key) !=
          std::end(kGenericFields))
        continue;
      // An unknown option fails the whole command, and the message names both the command and the
      // option.
      if (std::none_of(known.begin(), known.end(), [&](const char* k) { return key == k; }))
        bad_value("fake MongoDB server: " + name + " option '" + key + "' is not supported");
    }
  }
};

// Refused names come back as InvalidNamespace; insert, create and the target of a rename are
// checked here.
void check_collection_name(const std::string& name) {
  if (name.empty() || name.find('$') != std::string::npos || name.find('\0') != std::string::npos) {
    throw CommandError(73, "InvalidNamespace", "Invalid collection name: " + name);
  }
}

// "db.collection" → {db, collection}
std::pair<std::string, std::string> split_namespace(const std::string& ns) {
  // The split is at the first dot, so "db.a.b" gives {"db", "a.b"}, and collection names may
  // contain dots.
  const auto dot = ns.find('.');
  if (dot == std::string::npos)
    throw CommandError(73, "InvalidNamespace", "Invalid namespace: " + ns);
  return {ns.substr(0, dot), ns.substr(dot + 1)};
}

// Keys keep their order, so the first key sorts first and later keys break ties; anything other
// than numeric 1 or -1, including true or "asc", is refused.
std::vector<std::pair<std::string, int>> sort_keys(const std::optional<Doc>& sort) {
  std::vector<std::pair<std::string, int>> keys;
  if (!sort) return keys;
  bson_iter_t it;
  bson_iter_init(&it, sort->get());
  while (bson_iter_next(&it)) {
    const bson_value_t* v = bson_iter_value(&it);
    const long double dir = is_number(v->value_type) ? number_of(v) : 0;
    if (dir != 1 && dir != -1) bad_value("fake MongoDB server: sort directions are 1 or -1");
    keys.emplace_back(bson_iter_key(&it), dir > 0 ? 1 : -1);
  }
  return keys;
}

// The sort is stable, so documents that tie on every key keep their stored order.
void sort_documents(std::vector<Doc>& docs, const std::vector<std::pair<std::string, int>>& keys) {
  // A missing field sorts as null, so missing and null tie, and both sort below numbers in
  // ascending order.
  bson_value_t null_value{};
  null_value.value_type = BSON_TYPE_NULL;
  std::stable_sort(docs.begin(), docs.end(), [&](const Doc& a, const Doc& b) {
    for (const auto& [path, dir] : keys) {
      bson_iter_t ha, hb;
      const bson_value_t* va = field_of(a.get(), path, ha);
      const bson_value_t* vb = field_of(b.get(), path, hb);
      const int c = compare_values(va ? va : &null_value, vb ? vb : &null_value);
      // Multiplying by dir flips descending order: with dir -1, a=5 and b=3, c is 1, -1 < 0 holds,
      // and 5 comes first.
      if (c != 0) return dir * c < 0;
    }
    return false;
  });
}

// Skip is applied before limit: with 10 documents, skip 3 and limit -4 keep the fourth to seventh
// documents; a limit of 0 keeps everything.
void skip_and_limit(std::vector<Doc>& docs, std::int64_t skip, std::int64_t limit) {
  if (skip < 0) bad_value("skip value must be non-negative");
  // A skip beyond the end is clamped to the size, which leaves the list empty.
  if (skip > 0)
    docs.erase(docs.begin(),
               docs.begin() + std::min<std::int64_t>(skip, static_cast<std::int64_t>(docs.size())));
  if (limit < 0) limit = -limit;
  if (limit > 0 && static_cast<std::int64_t>(docs.size()) > limit)
    docs.resize(static_cast<std::size_t>(limit));
}

// Sums the BSON byte lengths; listDatabases and dbStats report this as the size.
std::int64_t data_size(const Collection& c) {
  std::int64_t n = 0;
  for (const auto& d : c) n += d.get()->len;
  return n;
}

// An _id first, as the server stores it.
Doc with_id_first(const bson_t* doc, bool& generated) {
  // A client's _id is kept with its own type; without one, a fresh ObjectId is made and generated
  // is set to true.
  bson_iter_t it;
  generated = !bson_iter_init_find(&it, doc, "_id");
  Doc out;
  if (generated) {
    bson_oid_t oid;
    bson_oid_init(&oid, nullptr);
    BSON_APPEND_OID(out.get(), "_id", &oid);
  } else {
    // The _id element is copied from the iterator, so its type and value are kept unchanged.
    bson_append_iter(out.get(), "_id", 3, &it);
  }
  bson_iter_init(&it, doc);
  while (bson_iter_next(&it)) {
    // A null key with length 0 keeps each element's own key, so the other fields follow in their
    // original order.
    if (std::strcmp(bson_iter_key(&it), "_id") != 0) bson_append_iter(out.get(), nullptr, 0, &it);
  }
  return out;
}

}  // namespace

// ---- the server ----------------------------------------------------------------------------

struct FakeMongoServer::State {
  int listener = -1;
  // Chosen by the kernel, because the address is bound with port 0, and read back with
  // getsockname.
  unsigned short port = 0;
  // Read by accept_loop and by the delay wait; the destructor sets it under mutex, so a waiting
  // reply cannot miss the change.
  std::atomic<bool> stop{false};
  std::thread acceptor;
  // Read once, when the server starts; when set, every command is printed to stderr as JSON, along
  // with any unsupported opcode.
  bool trace = std::getenv("VARNEL_FAKE_MONGODB_TRACE") != nullptr;

  // Separate from mutex, so accepting a connection never waits for a command that is running.
  std::mutex connections_mutex;
  // One thread per connection; threads are joined only in the destructor.
  std::vector<std::thread> threads;
  // Sockets are shut down by serve but closed only in the destructor, so a descriptor number
  // cannot be reused while it is still listed here.
  std::vector<int> sockets;

  std::mutex mutex;  // guards everything below
  // Wakes replies held back by delay when the destructor sets stop.
  std::condition_variable stopping;
  // Database name → collection name → documents in insertion order.
  std::map<std::string, Database> databases;
  // "<db>.<collection>" → the validator it was created with; listCollections shows it.
  std::map<std::string, Doc> validators;
  // Command names in arrival order; handshakes are never recorded.
  std::vector<std::string> seen;
  // Applied before each non-handshake reply; zero means no wait.
  std::chrono::milliseconds delay{0};
  bool close_mid_reply = false;
  // Used by $sample; it is touched only inside run, which holds mutex.
  std::mt19937 random{std::random_device{}()};
  // Advanced once per reply, under mutex, because connections run in parallel.
  std::int32_t next_request_id = 1;
  // Ids start at 1, one per connection, and hello reports them as connectionId.
  std::int32_t next_connection_id = 1;

  // ---- transport

  void accept_loop() {
    while (!stop) {
      pollfd fd{listener, POLLIN, 0};
      // The 50 ms poll timeout lets the loop notice stop soon after it is set, without a blocking
      // accept.
      if (poll(&fd, 1, 50) <= 0) continue;
      const int client = ::accept(listener, nullptr, nullptr);
      if (client < 0) continue;
      // The socket and its thread are recorded under one lock, so the destructor always sees them
      // together.
      std::lock_guard lock(connections_mutex);
      sockets.push_back(client);
      threads.emplace_back([this, client] { serve(client); });
    }
  }

  // recv may return fewer bytes than asked for, so it is called again until n bytes arrive; a
  // closed peer or an error gives false.
  static bool read_exact(int fd, void* out, std::size_t n) {
    auto* p = static_cast<char*>(out);
    while (n > 0) {
      const ssize_t got = ::recv(fd, p, n, 0);
      if (got <= 0) return false;
      p += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }

  // Sends only the first n bytes of bytes, which lets close_mid_reply cut a reply short;
  // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
  static bool write_all(int fd, const std::string& bytes, std::size_t n) {
    std::size_t sent = 0;
    while (sent < n) {
      const ssize_t k = ::send(fd, bytes.data() + sent, n - sent, MSG_NOSIGNAL);
      if (k <= 0) return false;
      sent += static_cast<std::size_t>(k);
    }
    return true;
  }

  static std::int32_t int32_at(const std::string& bytes, std::size_t at) {
    std::int32_t v = 0;
    // memcpy avoids an unaligned read from the string's buffer.
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
  }

  static void put32(std::string& out, std::int32_t v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
  }

  void serve(int fd) {
    // Each connection takes its id once, when it opens, and keeps it for every reply.
    const std::int32_t connection_id = [&] {
      std::lock_guard lock(mutex);
      return next_connection_id++;
    }();
    for (;;) {
      std::int32_t length = 0;
      // A message shorter than its 16-byte header, or longer than kMaxMessage, ends the
      // connection.
      if (!read_exact(fd, &length, sizeof length) || length < 16 || length > kMaxMessage) break;
      std::string message(static_cast<std::size_t>(length), '\0');
      // The buffer starts with the length again, so offsets in answer and in the parsers match the
      // wire layout: requestID at 4, opCode at 12.
      std::memcpy(message.data(), &length, sizeof length);
      if (!read_exact(fd, message.data() + 4, static_cast<std::size_t>(length) - 4)) break;
      if (!answer(fd, message, connection_id)) break;
    }
    ::shutdown(fd, SHUT_RDWR);
  }

  // Reads one message, runs it and writes the reply; false ends the connection.
  bool answer(int fd, const std::string& message, std::int32_t connection_id) {
    // Header layout: messageLength at 0, requestID at 4, responseTo at 8, opCode at 12.
    const std::int32_t request_id = int32_at(message, 4);
    const std::int32_t opcode = int32_at(message, 12);
    std::optional<Command> command;
    bool more_to_come = false;
    if (opcode == kOpMsg) {
      // Flag bit 1 of OP_MSG is moreToCome: the client expects no reply, but the command still
      // runs.
      more_to_come = (static_cast<std::uint32_t>(int32_at(message, 16)) & 2u) != 0;
      command = parse_msg(message);
    } else if (opcode == kOpQuery) {
      command = parse_query(message);
    }
    // Another opcode, or a message that cannot be parsed, ends the connection without a reply.
    if (!command) {
      if (trace) std::cerr << "[fake mongodb] unsupported opcode " << opcode << "\n";
      return false;
    }
    // Handshakes skip the delay and the cut-short reply, so a driver can still connect and monitor
    // the server while those faults are switched on.
    const bool handshake =
        command->name == "hello" || command->name == "isMaster" || command->name == "ismaster";
    if (trace) {
      char* json = bson_as_relaxed_extended_json(command->body.get(), nullptr);
      std::cerr << "[fake mongodb] " << (opcode == kOpMsg ? "OP_MSG " : "OP_QUERY ") << json
                << "\n";
      bson_free(json);
    }
    Doc reply;
    try {
      reply = run(*command, connection_id);
    } catch (const CommandError& e) {
      // A failed command becomes an ok:0 reply on the same connection.
      reply = error_reply(e);
    }
    // With moreToCome, nothing is written, and the connection stays open for the next message.
    if (more_to_come) return true;
    std::string out;
    // Placeholder for the total length, written over once the reply is complete.
    put32(out, 0);
    {
      std::lock_guard lock(mutex);
      put32(out, next_request_id++);
    }
    // responseTo echoes the client's requestID, which is how the driver matches this reply to its
    // request.
    put32(out, request_id);
    const bson_t* b = reply.get();
    if (opcode == kOpMsg) {
      // OP_MSG reply: flag bits 0 and one kind-0 section holding the reply document.
      put32(out, kOpMsg);
      put32(out, 0);  // flag bits
      out.push_back('\0');
      out.append(reinterpret_cast<const char*>(bson_get_data(b)), b->len);
    } else {
      // OP_REPLY carries exactly one document, with cursor id 0 and starting position 0.
      put32(out, kOpReply);
      put32(out, 0);        // response flags
      out.append(8, '\0');  // cursor id
      put32(out, 0);        // starting from
      put32(out, 1);        // documents returned
      out.append(reinterpret_cast<const char*>(bson_get_data(b)), b->len);
    }
    const auto total = static_cast<std::int32_t>(out.size());
    // Writes the real total length over the placeholder.
    std::memcpy(out.data(), &total, sizeof total);
    if (!handshake) {
      std::unique_lock lock(mutex);
      // wait_for releases mutex while waiting and returns early once stop is set, so the
      // destructor is not held up for the full delay.
      if (delay.count() > 0) stopping.wait_for(lock, delay, [&] { return stop.load(); });
      // The command has already run, so its writes stay in place; the client gets half a reply,
      // and then the connection closes.
      if (close_mid_reply) {
        lock.unlock();
        write_all(fd, out, out.size() / 2);
        return false;
      }
    }
    return write_all(fd, out, out.size());
  }

  // OP_MSG: flag bits, then a body section (kind 0) and document sequences (kind 1).
  static std::optional<Command> parse_msg(const std::string& m) {
    // Flag bit 0 means a CRC-32C checksum fills the last 4 bytes; those bytes are excluded from
    // parsing and are not checked.
    const auto flags = static_cast<std::uint32_t>(int32_at(m, 16));
    const std::size_t end = m.size() - ((flags & 1u) != 0 ? 4 : 0);  // checksum
    // Sections start after the 16-byte header and the 4 flag bytes.
    std::size_t at = 20;
    std::optional<Doc> body;
    std::vector<std::pair<std::string, std::vector<Doc>>> sequences;
    const auto* data = reinterpret_cast<const std::uint8_t*>(m.data());
    while (at < end) {
      const char kind = m[at++];
      if (kind == 0) {
        // Any truncated section yields nullopt, and answer then drops the connection.
        if (at + 4 > end) return std::nullopt;
        const std::int32_t len = int32_at(m, at);
        // 5 bytes is the smallest valid BSON document: a length and a terminating NUL.
        if (len < 5 || at + static_cast<std::size_t>(len) > end) return std::nullopt;
        body.emplace(data + at, static_cast<std::size_t>(len));
        at += static_cast<std::size_t>(len);
      } else if (kind == 1) {
        if (at + 4 > end) return std::nullopt;
        // The section size counts its own 4 bytes, then a NUL-terminated identifier, then
        // documents back to back up to section_end.
        const std::int32_t size = int32_at(m, at);
        const std::size_t section_end = at + static_cast<std::size_t>(size);
        if (size < 5 || section_end > end) return std::nullopt;
        at += 4;
        const std::size_t name_end = m.find('\0', at);
        if (name_end == std::string::npos || name_end >= section_end) return std::nullopt;
        std::string identifier = m.substr(at, name_end - at);
        at = name_end + 1;
        std::vector<Doc> docs;
        while (at < section_end) {
          const std::int32_t len = int32_at(m, at);
          // Each document must fit inside its own section, not merely inside the message.
          if (len < 5 || at + static_cast<std::size_t>(len) > section_end) return std::nullopt;
          docs.emplace_back(data + at, static_cast<std::size_t>(len));
          at += static_cast<std::size_t>(len);
        }
        sequences.emplace_back(std::move(identifier), std::move(docs));
      } else {
        return std::nullopt;
      }
    }
    // A message without a body section, or whose body fails to parse, is treated as unparsable.
    if (!body || !body->valid()) return std::nullopt;
    Command c;
    c.body = std::move(*body);
    // Each sequence becomes an array under its identifier, so a "documents" sequence of 3
    // documents turns into documents:[…3 documents…] in the body.
    for (const auto& [identifier, docs] : sequences)
      append_array(c.body.get(), identifier.c_str(), docs);
    // A body without $db gives an empty database name.
    c.db = c.text("$db");
    return named(std::move(c));
  }

  // OP_QUERY on "<db>.$cmd": the legacy handshake (and any command sent the old way).
  static std::optional<Command> parse_query(const std::string& m) {
    // OP_QUERY layout: 16-byte header, 4 flag bytes, then the NUL-terminated collection namespace.
    std::size_t at = 20;  // after the flags
    const std::size_t name_end = m.find('\0', at);
    if (name_end == std::string::npos) return std::nullopt;
    const std::string ns = m.substr(at, name_end - at);
    // Only "<db>.$cmd" namespaces carry commands; queries on a real collection are refused.
    if (ns.size() < 5 || ns.compare(ns.size() - 5, 5, ".$cmd") != 0) return std::nullopt;
    // Steps over numberToSkip and numberToReturn, 4 bytes each.
    at = name_end + 1 + 8;  // number to skip, number to return
    if (at + 4 > m.size()) return std::nullopt;
    const std::int32_t len = int32_at(m, at);
    if (len < 5 || at + static_cast<std::size_t>(len) > m.size()) return std::nullopt;
    Doc query(reinterpret_cast<const std::uint8_t*>(m.data()) + at, static_cast<std::size_t>(len));
    if (!query.valid()) return std::nullopt;
    Command c;
    bson_iter_t it;
    // The wrapped form {$query: {...}, ...} is unwrapped, and its sibling fields, such as a read
    // preference, are dropped.
    if (bson_iter_init_find(&it, query.get(), "$query") && BSON_ITER_HOLDS_DOCUMENT(&it)) {
      bson_t inner_query = inner(bson_iter_value(&it));
      c.body = Doc(&inner_query);
    } else {
      c.body = std::move(query);
    }
    // "admin.$cmd" gives the database "admin".
    c.db = ns.substr(0, ns.size() - 5);
    return named(std::move(c));
  }

  static std::optional<Command> named(Command c) {
    bson_iter_t it;
    // An empty body has no command name, so it is treated as unparsable.
    if (!bson_iter_init(&it, c.body.get()) || !bson_iter_next(&it)) return std::nullopt;
    c.name = bson_iter_key(&it);
    return c;
  }

  // ---- command dispatch

  Doc run(const Command& c, std::int32_t connection_id) {
    // Handshakes are answered without taking mutex and are not added to seen, so commands() lists
    // only real work.
    if (c.name == "hello" || c.name == "isMaster" || c.name == "ismaster") {
      return hello(c, connection_id);
    }
    // The lock is held for the whole command, so commands from parallel connections run one at a
    // time and each sees the others' writes in full.
    std::lock_guard lock(mutex);
    seen.push_back(c.name);
    // Any authentication attempt fails with code 18, so tests can connect only without
    // credentials.
    if (c.name == "saslStart" || c.name == "saslContinue" || c.name == "authenticate") {
      throw CommandError(18, "AuthenticationFailed", "Authentication failed.");
    }
    if (c.name == "ping") return ok_reply();
    if (c.name == "buildInfo" || c.name == "buildinfo") return build_info();
    if (c.name == "listDatabases") return list_databases(c);
    if (c.name == "listCollections") return list_collections(c);
    if (c.name == "find") return find(c);
    if (c.name == "aggregate") return aggregate(c);
    if (c.name == "count") return count(c);
    if (c.name == "insert") return insert(c);
    if (c.name == "update") return update(c);
    if (c.name == "delete") return remove(c);
    if (c.name == "create") return create(c);
    if (c.name == "drop") return drop(c);
    if (c.name == "renameCollection") return rename(c);
    if (c.name == "dbStats") return db_stats(c);
    if (c.name == "dropDatabase") return drop_database(c);
    // An unknown command fails with code 59, CommandNotFound.
    throw CommandError(59, "CommandNotFound", "no such command: '" + c.name + "'");
  }

  static Doc hello(const Command& c, std::int32_t connection_id) {
    Doc r;
    // helloOk is echoed only when the client asks for it.
    if (c.flag("helloOk", false)) BSON_APPEND_BOOL(r.get(), "helloOk", true);
    // The legacy names get an ismaster field, and hello gets isWritablePrimary; either way the
    // server presents itself as writable.
    BSON_APPEND_BOOL(r.get(), c.name == "hello" ? "isWritablePrimary" : "ismaster", true);
    BSON_APPEND_INT32(r.get(), "maxBsonObjectSize", 16 * 1024 * 1024);
    BSON_APPEND_INT32(r.get(), "maxMessageSizeBytes", kMaxMessage);
    BSON_APPEND_INT32(r.get(), "maxWriteBatchSize", 100'000);
    // localTime is the current wall-clock time, in milliseconds since the epoch.
    BSON_APPEND_DATE_TIME(r.get(), "localTime",
                          std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count());
    BSON_APPEND_INT32(r.get(), "connectionId", connection_id);
    BSON_APPEND_INT32(r.get(), "minWireVersion", 0);
    BSON_APPEND_INT32(r.get(), "maxWireVersion", 13);
    BSON_APPEND_BOOL(r.get(), "readOnly", false);
    BSON_APPEND_DOUBLE(r.get(), "ok", 1.0);
    return r;
  }

  static Doc build_info() {
    Doc r;
    BSON_APPEND_UTF8(r.get(), "version", "5.0.0");
    BSON_APPEND_UTF8(r.get(), "gitVersion", "fake");
    bson_t arr;
    bson_append_array_begin(r.get(), "versionArray", -1, &arr);
    // Keys "0" to "3" make the array [5,0,0,0], matching the version string.
    for (const char* k : {"0", "1", "2", "3"}) BSON_APPEND_INT32(&arr, k, k[0] == '0' ? 5 : 0);
    bson_append_array_end(r.get(), &arr);
    BSON_APPEND_INT32(r.get(), "maxBsonObjectSize", 16 * 1024 * 1024);
    BSON_APPEND_DOUBLE(r.get(), "ok", 1.0);
    return r;
  }

  // Returns nullptr when the database or the collection is missing, and, unlike databases[],
  // creates nothing, so reads leave the data untouched.
  Collection* collection(const std::string& db, const std::string& name) {
    auto d = databases.find(db);
    if (d == databases.end()) return nullptr;
    auto c = d->second.find(name);
    return c == d->second.end() ? nullptr : &c->second;
  }

  // The documents of the command's collection that match `filter`, in stored order.
  std::vector<Doc> matching(const std::string& db, const std::string& name, const bson_t* filter) {
    // Matches are copies, so callers may sort, trim or shuffle them without touching the stored
    // collection; a missing collection gives an empty result.
    std::vector<Doc> out;
    if (Collection* c = collection(db, name)) {
      for (const auto& d : *c)
        if (matches(d.get(), filter)) out.push_back(d);
    }
    return out;
  }

  Doc list_databases(const Command& c) {
    // nameOnly is accepted, but full entries are always returned.
    c.allow({"nameOnly", "authorizedDatabases"});
    std::vector<Doc> list;
    double total = 0;
    for (const auto& [name, db] : databases) {
      // Databases with no collections are left out; a database whose collections are all empty is
      // still listed, with sizeOnDisk 0 and empty true.
      if (db.empty()) continue;
      double size = 0;
      for (const auto& [n, coll] : db) size += static_cast<double>(data_size(coll));
      total += size;
      Doc entry;
      BSON_APPEND_UTF8(entry.get(), "name", name.c_str());
      BSON_APPEND_DOUBLE(entry.get(), "sizeOnDisk", size);
      BSON_APPEND_BOOL(entry.get(), "empty", size == 0);
      list.push_back(std::move(entry));
    }
    Doc r;
    append_array(r.get(), "databases", list);
    BSON_APPEND_DOUBLE(r.get(), "totalSize", total);
    BSON_APPEND_DOUBLE(r.get(), "ok", 1.0);
    return r;
  }

  Doc list_collections(const Command& c) {
    c.allow({"filter", "nameOnly", "cursor", "authorizedCollections"});
    const auto filter = c.document("filter");
    std::vector<Doc> batch;
    if (auto d = databases.find(c.db); d != databases.end()) {
      // Names come out in the map's sorted order, and each entry says type collection.
      for (const auto& [name, coll] : d->second) {
        Doc info;
        BSON_APPEND_UTF8(info.get(), "name", name.c_str());
        BSON_APPEND_UTF8(info.get(), "type", "collection");
        // nameOnly drops options; otherwise options holds the validator the collection was created
        // with, if any.
        if (!c.flag("nameOnly", false)) {
          bson_t options;
          bson_append_document_begin(info.get(), "options", -1, &options);
          if (auto v = validators.find(c.db + "." + name); v != validators.end())
            BSON_APPEND_DOCUMENT(&options, "validator", v->second.get());
          bson_append_document_end(info.get(), &options);
        }
        // The filter is applied to the entry itself, so a filter such as {name: "x"} picks a
        // single collection.
        if (matches(info.get(), filter ? filter->get() : nullptr)) batch.push_back(std::move(info));
      }
    }
    return cursor_reply(c.db + ".$cmd.listCollections", batch);
  }

  Doc find(const Command& c) {
    // batchSize and singleBatch are accepted but have no effect, since cursor_reply returns
    // everything in one batch.
    c.allow({"filter", "sort", "skip", "limit", "batchSize", "singleBatch"});
    const std::string name = c.text("find");
    const auto filter = c.document("filter");
    // Order of work: filter, then sort, then skip, then limit.
    std::vector<Doc> docs = matching(c.db, name, filter ? filter->get() : nullptr);
    // Without sort there are no keys, so the stable sort leaves the stored order.
    sort_documents(docs, sort_keys(c.document("sort")));
    skip_and_limit(docs, c.integer("skip", 0), c.integer("limit", 0));
    return cursor_reply(c.db + "." + name, docs);
  }

  Doc aggregate(const Command& c) {
    // The cursor option is accepted and ignored, for the same reason.
    c.allow({"pipeline", "cursor"});
    const std::string name = c.text("aggregate");
    // The pipeline starts from every document, in stored order, and each stage works on the
    // previous stage's output.
    std::vector<Doc> docs = matching(c.db, name, nullptr);
    for (const Doc& stage : c.documents("pipeline")) {
      bson_iter_t it;
      bson_iter_init(&it, stage.get());
      // A stage is named by its first key; any further keys in that stage are ignored.
      if (!bson_iter_next(&it)) bad_value("a pipeline stage is empty");
      const std::string op = bson_iter_key(&it);
      const bson_value_t* arg = bson_iter_value(&it);
      if (op == "$match") {
        if (arg->value_type != BSON_TYPE_DOCUMENT) bad_value("$match needs a document");
        bson_t f = inner(arg);
        std::erase_if(docs, [&](const Doc& d) { return !matches(d.get(), &f); });
      } else if (op == "$skip" || op == "$limit") {
        if (!is_number(arg->value_type)) bad_value(op + " needs a number");
        // Truncated toward zero; a negative $skip is refused by skip_and_limit.
        const auto n = static_cast<std::int64_t>(number_of(arg));
        if (op == "$skip") {
          skip_and_limit(docs, n, 0);
        } else {
          // A $limit of 0 is refused here, whereas find treats a limit of 0 as no limit.
          if (n <= 0) bad_value("the limit must be positive");
          skip_and_limit(docs, 0, n);
        }
      } else if (op == "$sample") {
        docs = sample(docs, arg);
      } else if (op == "$group") {
        docs = group(docs, arg);
      } else {
        bad_value("fake MongoDB server: pipeline stage " + op + " is not supported");
      }
    }
    return cursor_reply(c.db + "." + name, docs);
  }

  // Shuffles the whole list with the shared engine, then keeps the first size documents; a size
  // above the count returns every document, in random order.
  std::vector<Doc> sample(std::vector<Doc> docs, const bson_value_t* arg) {
    if (arg->value_type != BSON_TYPE_DOCUMENT) bad_value("$sample needs a document");
    bson_t spec = inner(arg);
    bson_iter_t it;
    if (!bson_iter_init_find(&it, &spec, "size") || !is_number(bson_iter_type(&it)))
      bad_value("$sample needs a size");
    const auto size = static_cast<std::int64_t>(number_of(bson_iter_value(&it)));
    if (size < 0) bad_value("size argument to $sample must not be negative");
    std::shuffle(docs.begin(), docs.end(), random);
    if (static_cast<std::int64_t>(docs.size()) > size) docs.resize(static_cast<std::size_t>(size));
    return docs;
  }

  // {$group: {_id: <constant>, <name>: {$sum: <number>}, …}}: one group over all documents.
  static std::vector<Doc> group(const std::vector<Doc>& docs, const bson_value_t* arg) {
    if (arg->value_type != BSON_TYPE_DOCUMENT) bad_value("$group needs a document");
    bson_t spec = inner(arg);
    bson_iter_t it;
    bson_iter_init(&it, &spec);
    Doc out;
    bool has_id = false;
    while (bson_iter_next(&it)) {
      const std::string key = bson_iter_key(&it);
      const bson_value_t* v = bson_iter_value(&it);
      if (key == "_id") {
        // _id may not name a field ("$x") or be a document, so exactly one group exists, and its
        // _id is copied as given.
        if (v->value_type == BSON_TYPE_UTF8 && v->value.v_utf8.len > 0 &&
            v->value.v_utf8.str[0] == '$')
          bad_value("fake MongoDB server: $group by a field is not supported");
        if (v->value_type == BSON_TYPE_DOCUMENT)
          bad_value("fake MongoDB server: $group _id must be a constant");
        bson_append_value(out.get(), "_id", 3, v);
        has_id = true;
        continue;
      }
      bson_t acc = inner(v);
      bson_iter_t a;
      if (v->value_type != BSON_TYPE_DOCUMENT || !bson_iter_init_find(&a, &acc, "$sum") ||
          !is_number(bson_iter_type(&a))) {
        bad_value("fake MongoDB server: only {$sum: <number>} accumulators are supported");
      }
      const long double each = number_of(bson_iter_value(&a));
      const long double sum = each * static_cast<long double>(docs.size());
      // A double argument keeps the sum a double; otherwise the sum becomes int32 while it fits,
      // and int64 once it passes 2147483647.
      if (bson_iter_type(&a) == BSON_TYPE_DOUBLE) {
        BSON_APPEND_DOUBLE(out.get(), key.c_str(), static_cast<double>(sum));
      } else if (sum <= 2147483647.0L) {
        BSON_APPEND_INT32(out.get(), key.c_str(), static_cast<std::int32_t>(sum));
      } else {
        BSON_APPEND_INT64(out.get(), key.c_str(), static_cast<std::int64_t>(sum));
      }
    }
    // A specification without _id is refused, even when there are no documents.
    if (!has_id) bad_value("a group specification must include an _id");
    // With no input documents, no group document is produced, so the result is empty.
    if (docs.empty()) return {};
    std::vector<Doc> result;
    result.push_back(std::move(out));
    return result;
  }

  Doc count(const Command& c) {
    c.allow({"query", "skip", "limit"});
    const auto query = c.document("query");
    // A missing collection counts 0; skip and limit are applied after filtering, so skip 2 over 5
    // matches gives n = 3.
    std::vector<Doc> docs = matching(c.db, c.text("count"), query ? query->get() : nullptr);
    skip_and_limit(docs, c.integer("skip", 0), c.integer("limit", 0));
    Doc r;
    BSON_APPEND_INT32(r.get(), "n", static_cast<std::int32_t>(docs.size()));
    BSON_APPEND_DOUBLE(r.get(), "ok", 1.0);
    return r;
  }

  // nModified is written only for updates, and writeErrors only when some exist; ok stays 1 when
  // individual documents fail.
  static Doc write_reply(std::int32_t n, std::optional<std::int32_t> modified,
                         const std::vector<Doc>& write_errors) {
    Doc r;
    BSON_APPEND_INT32(r.get(), "n", n);
    if (modified) BSON_APPEND_INT32(r.get(), "nModified", *modified);
    if (!write_errors.empty()) append_array(r.get(), "writeErrors", write_errors);
    BSON_APPEND_DOUBLE(r.get(), "ok", 1.0);
    return r;
  }

  // index is the document's position in the batch, counting from 0.
  static Doc write_error(std::int32_t index, std::int32_t code, const std::string& message) {
    Doc e;
    BSON_APPEND_INT32(e.get(), "index", index);
    BSON_APPEND_INT32(e.get(), "code", code);
    BSON_APPEND_UTF8(e.get(), "errmsg", message.c_str());
    return e;
  }

  // bypassDocumentValidation is accepted; it changes nothing, since validators are never enforced.
  Doc insert(const Command& c) {
    c.allow({"documents", "ordered", "bypassDocumentValidation"});
    const std::string name = c.text("insert");
    check_collection_name(name);
    // The database and the collection exist from here on, even if every document fails or the
    // batch is empty.
    Collection& coll = databases[c.db][name];  // inserting creates the collection
    std::int32_t n = 0;
    std::vector<Doc> errors;
    const auto docs = c.documents("documents");
    for (std::size_t i = 0; i < docs.size(); ++i) {
      bool generated = false;
      Doc doc = with_id_first(docs[i].get(), generated);
      bson_iter_t id_it;
      bson_iter_init_find(&id_it, doc.get(), "_id");
      const bson_value_t* id = bson_iter_value(&id_it);
      // A linear scan over the stored documents, including those added earlier in the same batch;
      // compare_values makes int 1 and double 1.0 collide as ids.
      const bool duplicate = std::any_of(coll.begin(), coll.end(), [&](const Doc& d) {
        bson_iter_t h;
        const bson_value_t* other = field_of(d.get(), "_id", h);
        return other != nullptr && compare_values(other, id) == 0;
      });
      if (duplicate) {
        errors.push_back(write_error(static_cast<std::int32_t>(i), 11000,
                                     "E11000 duplicate key error collection: " + c.db + "." + name +
                                         " index: _id_ dup key"));
        // Ordered is the default and stops at the first duplicate; ordered:false skips the
        // duplicate and goes on with the rest.
        if (c.flag("ordered", true)) break;
        continue;
      }
      coll.push_back(std::move(doc));
      ++n;
    }
    return write_reply(n, std::nullopt, errors);
  }

  // The document with {$set: …} applied; fields keep their place, new ones go last.
  static Doc apply_set(const bson_t* doc, const bson_t* set) {
    // All keys are checked before anything is built: only top-level plain names are allowed, and
    // _id may only be set to a value equal to the current one.
    bson_iter_t it;
    bson_iter_init(&it, set);
    while (bson_iter_next(&it)) {
      const std::string key = bson_iter_key(&it);
      if (key.empty() || key.front() == '$' || key.find('.') != std::string::npos)
        bad_value("fake MongoDB server: $set of '" + key + "' is not supported");
      if (key == "_id") {
        bson_iter_t h;
        const bson_value_t* old = field_of(doc, "_id", h);
        // compare_values makes setting _id from int 1 to double 1.0 count as no change, so it is
        // allowed.
        if (old == nullptr || compare_values(old, bson_iter_value(&it)) != 0) {
          throw CommandError(66, "ImmutableField",
                             "Performing an update on the path '_id' would modify the immutable "
                             "field '_id'");
        }
      }
    }
    Doc out;
    bson_iter_init(&it, doc);
    std::set<std::string> done;
    while (bson_iter_next(&it)) {
      bson_iter_t s;
      // An existing field is replaced in place: {a:1,b:2} with {$set:{b:3,c:4}} gives
      // {a:1,b:3,c:4}.
      if (bson_iter_init_find(&s, set, bson_iter_key(&it))) {
        bson_append_iter(out.get(), bson_iter_key(&it), -1, &s);
        done.insert(bson_iter_key(&it));
      } else {
        bson_append_iter(out.get(), nullptr, 0, &it);
      }
    }
    // Keys the document did not have are appended in the order they appear in $set.
    bson_iter_init(&it, set);
    while (bson_iter_next(&it)) {
      if (done.count(bson_iter_key(&it)) == 0) bson_append_iter(out.get(), nullptr, 0, &it);
    }
    return out;
  }

  Doc update(const Command& c) {
    c.allow({"updates", "ordered", "bypassDocumentValidation"});
    // A missing collection still has every update checked, and then matches nothing.
    Collection* coll = collection(c.db, c.text("update"));
    std::int32_t n = 0, modified = 0;
    for (const Doc& u : c.documents("updates")) {
      bson_iter_t it;
      bson_iter_init(&it, u.get());
      std::optional<Doc> q, change;
      bool multi = false;
      while (bson_iter_next(&it)) {
        const std::string key = bson_iter_key(&it);
        if (key == "q" || key == "u") {
          if (!BSON_ITER_HOLDS_DOCUMENT(&it)) bad_value(key + " must be a document");
          bson_t d = inner(bson_iter_value(&it));
          (key == "q" ? q : change).emplace(&d);
        } else if (key == "multi") {
          // Without multi, only the first match in stored order changes.
          multi = bson_iter_as_bool(&it);
        } else if (key == "upsert") {
          // upsert:false is accepted; only true is refused.
          if (bson_iter_as_bool(&it)) bad_value("fake MongoDB server: upsert is not supported");
        } else {
          bad_value("fake MongoDB server: update option '" + key + "' is not supported");
        }
      }
      if (!q || !change) bad_value("an update needs q and u");
      bson_iter_t s;
      // u must be exactly one key, $set, holding a document; replacement documents and other
      // operators are refused.
      if (!bson_iter_init(&s, change->get()) || !bson_iter_next(&s) ||
          std::strcmp(bson_iter_key(&s), "$set") != 0 || !BSON_ITER_HOLDS_DOCUMENT(&s) ||
          bson_iter_next(&s)) {
        bad_value("fake MongoDB server: only {$set: {…}} updates are supported");
      }
      bson_iter_init_find(&s, change->get(), "$set");
      bson_t set = inner(bson_iter_value(&s));
      // Checking comes before this test, so a malformed update is reported even against a
      // collection that does not exist.
      if (coll == nullptr) continue;
      for (Doc& d : *coll) {
        if (!matches(d.get(), q->get())) continue;
        Doc changed = apply_set(d.get(), &set);
        ++n;
        // Compared byte for byte: setting a field to the same value counts toward n but not
        // nModified, while {$set:{a:1}} on {a:1.0} changes the type and so counts as modified.
        if (changed.get()->len != d.get()->len ||
            std::memcmp(bson_get_data(changed.get()), bson_get_data(d.get()), d.get()->len) != 0) {
          ++modified;
          d = std::move(changed);
        }
        if (!multi) break;
      }
    }
    return write_reply(n, modified, {});
  }

  Doc remove(const Command& c) {
    c.allow({"deletes", "ordered"});
    Collection* coll = collection(c.db, c.text("delete"));
    std::int32_t n = 0;
    for (const Doc& spec : c.documents("deletes")) {
      bson_iter_t it;
      bson_iter_init(&it, spec.get());
      std::optional<Doc> q;
      std::int64_t limit = 0;
      while (bson_iter_next(&it)) {
        const std::string key = bson_iter_key(&it);
        if (key == "q") {
          if (!BSON_ITER_HOLDS_DOCUMENT(&it)) bad_value("q must be a document");
          bson_t d = inner(bson_iter_value(&it));
          q.emplace(&d);
        } else if (key == "limit") {
          // The default 0 deletes every match; 1 deletes only the first match in stored order.
          limit = bson_iter_as_int64(&it);
        } else {
          bad_value("fake MongoDB server: delete option '" + key + "' is not supported");
        }
      }
      if (!q) bad_value("a delete needs q");
      if (coll == nullptr) continue;
      for (auto d = coll->begin(); d != coll->end();) {
        if (matches(d->get(), q->get())) {
          // erase returns the next position, so the element after a removed one is not skipped.
          d = coll->erase(d);
          ++n;
          if (limit == 1) break;
        } else {
          ++d;
        }
      }
    }
    // n totals the removed documents over all delete specs in the command.
    return write_reply(n, std::nullopt, {});
  }

  Doc create(const Command& c) {
    c.allow({"validator"});
    const std::string name = c.text("create");
    check_collection_name(name);
    // An existing collection gives NamespaceExists, code 48.
    if (collection(c.db, name) != nullptr) {
      throw CommandError(48, "NamespaceExists",
                         "Collection " + c.db + "." + name + " already exists.");
    }
    // operator[] creates the database, if needed, and an empty collection.
    databases[c.db][name];
    // Kept and listed, not enforced: the fake checks no documents against it.
    if (auto validator = c.document("validator")) validators[c.db + "." + name] = *validator;
    return ok_reply();
  }

  Doc drop(const Command& c) {
    // Takes no options beyond the generic ones.
    c.allow({});
    const std::string name = c.text("drop");
    if (collection(c.db, name) == nullptr)
      throw CommandError(26, "NamespaceNotFound", "ns not found");
    // The database entry stays even with no collections left, and listDatabases then leaves it
    // out.
    databases[c.db].erase(name);
    validators.erase(c.db + "." + name);
    Doc r;
    // nIndexesWas is always reported as 1.
    BSON_APPEND_INT32(r.get(), "nIndexesWas", 1);
    BSON_APPEND_UTF8(r.get(), "ns", (c.db + "." + name).c_str());
    BSON_APPEND_DOUBLE(r.get(), "ok", 1.0);
    return r;
  }

  Doc rename(const Command& c) {
    c.allow({"to", "dropTarget"});
    // Like the server, renaming has to be sent to the admin database.
    if (c.db != "admin") {
      throw CommandError(13, "Unauthorized",
                         "renameCollection may only be run against the admin database.");
    }
    // Both names are full "db.collection" namespaces, split at the first dot.
    const auto [from_db, from] = split_namespace(c.text("renameCollection"));
    const auto [to_db, to] = split_namespace(c.text("to"));
    check_collection_name(to);
    Collection* source = collection(from_db, from);
    if (source == nullptr) {
      throw CommandError(26, "NamespaceNotFound",
                         "Source collection " + from_db + "." + from + " does not exist");
    }
    // An existing target needs dropTarget:true; with it, the target's documents are replaced.
    if (collection(to_db, to) != nullptr && !c.flag("dropTarget", false)) {
      throw CommandError(48, "NamespaceExists", "target namespace exists");
    }
    // The documents are moved out before the erase, so they survive the erase even when source and
    // target name the same namespace.
    Collection moved = std::move(*source);
    databases[from_db].erase(from);
    databases[to_db][to] = std::move(moved);
    return ok_reply();
  }

  Doc db_stats(const Command& c) {
    c.allow({"scale"});
    // A missing database reports zeros; scale is accepted and ignored.
    std::int64_t collections = 0, objects = 0, size = 0;
    if (auto d = databases.find(c.db); d != databases.end()) {
      for (const auto& [name, coll] : d->second) {
        ++collections;
        objects += static_cast<std::int64_t>(coll.size());
        size += data_size(coll);
      }
    }
    Doc r;
    BSON_APPEND_UTF8(r.get(), "db", c.db.c_str());
    BSON_APPEND_INT64(r.get(), "collections", collections);
    BSON_APPEND_INT64(r.get(), "views", 0);
    BSON_APPEND_INT64(r.get(), "objects", objects);
    BSON_APPEND_DOUBLE(r.get(), "dataSize", static_cast<double>(size));
    BSON_APPEND_DOUBLE(r.get(), "storageSize", static_cast<double>(size));
    // One index is counted per collection, and storageSize always equals dataSize.
    BSON_APPEND_INT64(r.get(), "indexes", collections);
    BSON_APPEND_DOUBLE(r.get(), "indexSize", 0.0);
    BSON_APPEND_DOUBLE(r.get(), "ok", 1.0);
    return r;
  }

  Doc drop_database(const Command& c) {
    c.allow({});
    // Dropping a database that does not exist still succeeds.
    databases.erase(c.db);
    Doc r;
    BSON_APPEND_UTF8(r.get(), "dropped", c.db.c_str());
    BSON_APPEND_DOUBLE(r.get(), "ok", 1.0);
    return r;
  }
};

FakeMongoServer::FakeMongoServer() : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(s.listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(s.listener, 64) != 0) {
    ::close(s.listener);
    throw std::runtime_error("fake MongoDB server: cannot listen on 127.0.0.1");
  }
  socklen_t len = sizeof addr;
  getsockname(s.listener, reinterpret_cast<sockaddr*>(&addr), &len);
  s.port = ntohs(addr.sin_port);
  // The thread starts last, once the port is known; it captures the State, which lives behind
  // unique_ptr and so keeps its address.
  s.acceptor = std::thread([&s] { s.accept_loop(); });
}

// Teardown order: stop, then the acceptor, so no new connections appear; then every socket is shut
// down, so blocked recv calls return and the connection threads can finish.
FakeMongoServer::~FakeMongoServer() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    // Set under mutex, so a reply inside wait_for cannot miss the change between checking its
    // predicate and going to sleep.
    s.stop = true;
  }
  s.stopping.notify_all();
  s.acceptor.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(s.connections_mutex);
    for (int fd : s.sockets) ::shutdown(fd, SHUT_RDWR);
    // The thread list is swapped out under the lock and joined outside it.
    threads.swap(s.threads);
  }
  for (auto& t : threads) t.join();
  // Descriptors are closed only after every connection thread has finished, so none can still be
  // in use.
  for (int fd : s.sockets) ::close(fd);
  ::close(s.listener);
}

unsigned short FakeMongoServer::port() const { return state_->port; }

// The database is appended as given; an empty name leaves a trailing slash.
std::string FakeMongoServer::uri(std::string_view database) const {
  return "mongodb://127.0.0.1:" + std::to_string(state_->port) + "/" + std::string(database);
}

// Read when each reply is about to be sent, so it also affects commands already running; handshake
// replies are never delayed.
void FakeMongoServer::set_reply_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(state_->mutex);
  state_->delay = delay;
}

// Commands still run in full before their reply is cut; handshake replies are never cut.
void FakeMongoServer::set_close_mid_reply(bool on) {
  std::lock_guard lock(state_->mutex);
  state_->close_mid_reply = on;
}

// Returns a copy taken under the lock; failed authentication attempts appear, handshakes do not.
std::vector<std::string> FakeMongoServer::commands() const {
  std::lock_guard lock(state_->mutex);
  return state_->seen;
}

void FakeMongoServer::clear_commands() {
  std::lock_guard lock(state_->mutex);
  state_->seen.clear();
}

}  // namespace varnel::fakes
