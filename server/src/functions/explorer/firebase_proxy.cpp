// `firebase-proxy` on a stored project: Firestore databases, collections, documents and their
// inferred fields; the project's sign-in users; creating a collection or a document. Every
// failure is a status >= 400 with a readable `error`, because the interface fails on it.
// Structural changes refresh the schema cache before answering, so the cache-first lists show
// them at once. Request values reach Firestore only as checked ids or typed values.
#include "functions/explorer/firebase_proxy.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string_view>

#include "core/json_fields.hpp"
#include "core/text_limits.hpp"
#include "functions/explorer/firebase_schema.hpp"
#include "functions/explorer/schema_sync.hpp"
#include "functions/projects/project_access.hpp"
#include "providers/firebase_provider.hpp"
#include "providers/kind.hpp"

namespace varnel::functions::proxy {
namespace {

namespace json = boost::json;
using core::ApiError;
using providers::ErrorKind;
using providers::FirebaseProvider;
using providers::ProviderError;

// The live collection list counts this many collections; the rest show no count.
constexpr std::size_t kCountedCollections = 100;
// Live reads share the interface's patience.
constexpr auto kLiveBudget = std::chrono::seconds(25);
// The document create-collection writes: Firestore keeps no empty collections.
constexpr const char* kSchemaDocumentId = "_varnel_schema";
// The types that create-collection accepts. schema_fields looks a type up here by exact,
// case-sensitive match, and default_value has a branch for each one, with timestamp as its
// fallthrough.
constexpr std::string_view kFieldTypes[] = {"string", "number", "integer",  "boolean",
                                            "array",  "map",    "timestamp"};

// Compares raw char values, so every byte of a multi-byte UTF-8 name fails and the whole name is
// refused.
bool ascii_letter_or_underscore(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// ^[A-Za-z_][A-Za-z0-9_]*$
bool is_field_identifier(std::string_view name) {
  // all_of tests the first character again, and it passes because the front check is stricter:
  // "_a1" passes, "1a" fails at its front, "a-b" fails on the hyphen.
  return !name.empty() && ascii_letter_or_underscore(name.front()) &&
         std::all_of(name.begin(), name.end(),
                     [](char c) { return ascii_letter_or_underscore(c) || ascii_digit(c); });
}

// ^[A-Za-z0-9_-]+$
bool is_collection_name(std::string_view name) {
  // Unlike a field name, a collection name may begin with a digit or a hyphen: "9-logs" passes,
  // "my logs" fails on the space.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return ascii_letter_or_underscore(c) || ascii_digit(c) || c == '-';
  });
}

// A provider object that is not Firebase answers 400 here, so no action dereferences a null cast.
FirebaseProvider& firebase(ProjectCall& call) {
  auto* provider = dynamic_cast<FirebaseProvider*>(&call.provider());
  if (provider == nullptr) throw ApiError(400, "Not a Firebase project.");
  return *provider;
}

// The requested database, "" for the stored one.
std::string database_of(const json::object& body) { return core::text_field(body, "database_id"); }

// Turns the provider's id rule into an ApiError, so a bad id leaves as a status with a readable
// message and not as a provider failure.
void check_id(std::string_view id, std::string_view what) {
  try {
    providers::check_firestore_id(id, what);
  } catch (const ProviderError& e) {
    throw api_error(e);
  }
}

// A collection id from the body: trimmed, required, one path segment.
std::string collection_of(const json::object& body, std::string_view key) {
  std::string name = core::text_field(body, key);
  // The empty test comes before check_id, so a missing value names its key, as in "collection is
  // required", and does not give the id rule's message.
  if (name.empty()) throw ApiError(400, std::string(key) + " is required");
  check_id(name, "collection id");
  return name;
}

// Page tokens are the service's opaque text; anything else is refused before it is sent.
std::string page_token_of(const json::object& body) {
  const auto* v = body.if_contains("page_token");
  // Absent or null means the first page. The empty token returned here is what fetch_documents
  // takes as the first page when it decides on not-found.
  if (v == nullptr || v->is_null()) return {};
  const bool text = v->is_string();
  const std::string token = text ? std::string(v->get_string()) : std::string();
  // Only printable ASCII with no spaces and at most 4096 characters passes. A number, an object,
  // or text holding a space or a control byte all get the same message.
  const bool plain = token.size() <= 4096 && std::all_of(token.begin(), token.end(),
                                                         [](char c) { return c > ' ' && c < 127; });
  if (!text || !plain) {
    throw ApiError(400, "The page token is not valid; start again from the first page.");
  }
  return token;
}

// Runs a Firestore or Identity Toolkit call with its query-log entry. A database the project
// does not have is named, as a missing table is.
template <typename Body>
auto run(ProjectCall& call, std::string action, std::string what, Body&& body) {
  // Only a ProviderError of kind no_database is rewritten. It becomes not_found and names the
  // database from the body or, when the body named none, the provider's stored one.
  return logged(call.context(), call.project(), QueryLog(std::move(action), std::move(what)), [&] {
    try {
      return body();
    } catch (const ProviderError& e) {
      // A bare throw passes on the original error unchanged, with its kind and its text.
      if (e.kind() != ErrorKind::no_database) throw;
      const std::string requested = database_of(call.body());
      throw ProviderError(
          ErrorKind::not_found,
          "Database not found: " +
              core::echo_value(requested.empty() ? firebase(call).database_id() : requested));
    }
  });
}

// Marked noreturn so that callers can use it after a plain if; the name goes through echo_value
// before it reaches the message.
[[noreturn]] void collection_not_found(const std::string& collection) {
  throw ApiError(404, "Collection not found: " + core::echo_value(collection));
}

// ---- reads ---------------------------------------------------------------------------------

json::value list_databases(ProjectCall& call) {
  FirebaseProvider& fb = firebase(call);
  const auto databases =
      run(call, "list-databases", "GET databases", [&] { return fb.databases(); });
  json::array list;
  for (const auto& d : databases) {
    list.emplace_back(json::object{{"id", d.id},
                                   {"name", d.name},
                                   {"type", d.type},
                                   {"location", d.location},
                                   {"concurrency_mode", d.concurrency_mode}});
  }
  // The count is the length of the returned list, not a separate query.
  const auto count = static_cast<std::int64_t>(list.size());
  return json::object{{"databases", std::move(list)}, {"count", count}};
}

json::value list_collections(ProjectCall& call) {
  FirebaseProvider& fb = firebase(call);
  const std::string database = database_of(call.body());
  // Only the first kCountedCollections get document counts, and listing and counting together must
  // end within kLiveBudget of now, or firestore_collections throws a time-out.
  const auto collections = run(call, "list-collections", "listCollectionIds + count", [&] {
    return firestore_collections(fb, database, kCountedCollections,
                                 std::chrono::steady_clock::now() + kLiveBudget);
  });
  const auto count = static_cast<std::int64_t>(collections.size());
  // Echoes the database actually read: the stored one when the body named none.
  return json::object{{"collections", collections_json(collections)},
                      {"collection_count", count},
                      {"database_id", database.empty() ? fb.database_id() : database}};
}

json::value fetch_documents(ProjectCall& call) {
  FirebaseProvider& fb = firebase(call);
  const json::object& body = call.body();
  const std::string collection = collection_of(body, "collection");
  // The collection and the token are checked before run, so a malformed request fails without a
  // query-log entry.
  const std::string token = page_token_of(body);
  const auto limit =
      static_cast<int>(std::clamp<std::int64_t>(core::integer_field(body, "limit", 25), 1, 300));
  const std::string database = database_of(body);
  providers::DocumentsPage page =
      run(call, "fetch-documents", "list documents of " + collection,
          [&] { return fb.fetch_documents(collection, limit, token, database); });
  // Only a first page can show that a collection is missing. An empty first page with count 0
  // answers 404, while an empty later page is returned as it is.
  if (token.empty() && page.data.empty() && page.count == 0) collection_not_found(collection);
  json::array fields;
  for (const auto& f : page.fields) fields.emplace_back(f);
  json::object answer{
      {"data", std::move(page.data)}, {"fields", std::move(fields)}, {"count", page.count}};
  // The key is present only when there is another page, so its absence ends the paging.
  if (!page.next_page_token.empty()) answer["next_page_token"] = page.next_page_token;
  return answer;
}

json::value infer_schema(ProjectCall& call) {
  FirebaseProvider& fb = firebase(call);
  const std::string collection = collection_of(call.body(), "collection");
  const std::string database = database_of(call.body());
  // infer_schema fills this through its reference, so it is read only after run returns; zero
  // sampled documents answers 404.
  std::int64_t sampled = 0;
  const auto fields = run(call, "infer-schema", "runQuery " + collection + " limit 100",
                          [&] { return fb.infer_schema(collection, sampled, database); });
  if (sampled == 0) collection_not_found(collection);
  json::array list;
  for (const auto& f : fields) {
    list.emplace_back(json::object{
        {"name", f.name}, {"type", f.type}, {"nullable", f.nullable}, {"coverage", f.coverage}});
  }
  return json::object{{"fields", std::move(list)}, {"sampled_documents", sampled}};
}

json::value list_auth_users(ProjectCall& call) {
  FirebaseProvider& fb = firebase(call);
  const std::string token = page_token_of(call.body());
  // Defaults to 50 and is forced into 1..1000.
  const auto max_results = static_cast<int>(
      std::clamp<std::int64_t>(core::integer_field(call.body(), "max_results", 50), 1, 1000));
  // The provider's JSON goes back as it is, with no reshaping.
  return run(call, "list-auth-users", "accounts:batchGet",
             [&] { return fb.list_auth_users(token, max_results); });
}

json::value auth_user_count(ProjectCall& call) {
  FirebaseProvider& fb = firebase(call);
  const std::int64_t count =
      run(call, "auth-user-count", "accounts:query", [&] { return fb.auth_user_count(); });
  return json::object{{"count", count}};
}

json::value project_stats(ProjectCall& call) {
  FirebaseProvider& fb = firebase(call);
  // Reads every database and counts every collection in each of them, all within one kLiveBudget
  // deadline.
  const FirebaseOverview overview =
      run(call, "project-stats", "databases + collections + users",
          [&] { return firebase_overview(fb, std::chrono::steady_clock::now() + kLiveBudget); });
  return firebase_stats_json(overview);
}

// ---- writes --------------------------------------------------------------------------------

json::value create_auth_user(ProjectCall& call) {
  FirebaseProvider& fb = firebase(call);
  const json::object& body = call.body();
  const std::string email = core::text_field(body, "email");
  // The password as typed: spaces may be part of it.
  const std::string password = core::raw_text_field(body, "password");
  // The password is trimmed only for this blank test and is sent untrimmed, so "  " is refused
  // while " pw " keeps its spaces.
  if (email.empty() || core::trim(password).empty()) {
    throw ApiError(400, "Email and password are required");
  }
  const std::string display_name = core::text_field(body, "displayName");
  // The log names the call only: the body holds the password.
  json::object created = run(call, "create-auth-user", "accounts create",
                             [&] { return fb.create_auth_user(email, password, display_name); });
  // Added to whatever object the provider returned for the new user.
  created["success"] = true;
  return created;
}

// Each field of a new collection at its type's empty value, as Firestore types it.
json::object default_value(const std::string& type) {
  // Values use Firestore's typed form: integerValue holds its number as a string, and an empty
  // array or map is an empty object.
  if (type == "string") return {{"stringValue", ""}};
  if (type == "number") return {{"doubleValue", 0.0}};
  if (type == "integer") return {{"integerValue", "0"}};
  if (type == "boolean") return {{"booleanValue", false}};
  if (type == "array") return {{"arrayValue", json::object{}}};
  if (type == "map") return {{"mapValue", json::object{}}};
  // Any other type, which after schema_fields can only be timestamp, gets the current UTC time in
  // whole seconds with a Z suffix.
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return {{"timestampValue", text}};
}

// The fields of create-collection checked as the interface checks them, first failure wins:
// blank names are left out; the others must be identifiers of a known type.
json::object schema_fields(const json::object& body) {
  const auto* list = body.if_contains("fields");
  // A fields key that is present but not a list is a shape error; an absent or null one falls
  // through to the required-field error below.
  if (list != nullptr && !list->is_null() && !list->is_array()) {
    throw ApiError(400, "fields must be a list of {name, type}");
  }
  json::object fields;
  if (list == nullptr || !list->is_array()) throw ApiError(400, "At least one field is required");
  for (const auto& item : list->get_array()) {
    if (!item.is_object()) throw ApiError(400, "fields must be a list of {name, type}");
    const std::string name = core::text_field(item.get_object(), "name");
    // A blank name skips its whole entry, so its type is not checked either.
    if (name.empty()) continue;
    if (!is_field_identifier(name)) {
      throw ApiError(400, "Invalid field name: \"" + core::echo_value(name) +
                              "\". Must start with a letter or underscore.");
    }
    // The size test keeps "__" and "___" from counting as both starting and ending with "__". So
    // "__x__" is refused and "__x" is allowed.
    if (name.size() >= 4 && name.starts_with("__") && name.ends_with("__")) {
      throw ApiError(400, "Invalid field name: \"" + name +
                              "\". Names beginning and ending with __ are reserved by Firestore.");
    }
    const std::string type = core::text_field(item.get_object(), "type");
    if (std::find(std::begin(kFieldTypes), std::end(kFieldTypes), type) == std::end(kFieldTypes)) {
      throw ApiError(400, "Unknown field type \"" + core::echo_value(type) + "\" for " + name +
                              ": use string, number, integer, boolean, array, map or timestamp.");
    }
    // Duplicates are caught after the type check, so a second "a" with type "bogus" fails on its
    // type.
    if (fields.contains(name)) throw ApiError(400, "Field " + name + " is listed twice.");
    fields[name] = default_value(type);
  }
  // Also reached when every listed name is blank.
  if (fields.empty()) throw ApiError(400, "At least one field is required");
  return fields;
}

json::value create_collection(ProjectCall& call) {
  const json::object& body = call.body();
  const std::string name = core::text_field(body, "collection_name");
  if (name.empty()) throw ApiError(400, "Collection name is required");
  // The character test gives the interface's own message, and check_id then applies the provider's
  // id rules.
  if (!is_collection_name(name)) {
    throw ApiError(400,
                   "Collection name can only contain letters, numbers, underscores, and hyphens");
  }
  check_id(name, "collection id");
  // All validation is done before the provider is fetched or anything is logged.
  json::object fields = schema_fields(body);
  FirebaseProvider& fb = firebase(call);
  const std::string database = database_of(body);
  // The lookup and the write share one log entry, and an existing name fails as a conflict before
  // create_typed_document is called.
  run(call, "create-collection", "create " + name + "/" + kSchemaDocumentId, [&] {
    const auto existing = fb.collection_ids(database);
    if (std::find(existing.begin(), existing.end(), name) != existing.end()) {
      throw ProviderError(ErrorKind::conflict, "Collection \"" + name + "\" already exists");
    }
    return fb.create_typed_document(name, kSchemaDocumentId, std::move(fields), database);
  });
  // Runs only after the write returned; a throwing write leaves the cache as it was.
  refresh_cache(call);
  return json::object{{"success", true}, {"collection", name}, {"document_id", kSchemaDocumentId}};
}

json::value insert_document(ProjectCall& call) {
  const json::object& body = call.body();
  const std::string collection = collection_of(body, "collection");
  const auto* data = body.if_contains("docData");
  if (data == nullptr || !data->is_object()) throw ApiError(400, "docData must be an object");
  // Keys beginning "__" are the explorer's own (the document id, metadata), never fields; the
  // id is always chosen by Firestore here.
  json::object document;
  for (const auto& [key, value] : data->get_object()) {
    // Every other key is copied as it was sent; typing its value is left to the provider.
    if (!key.starts_with("__")) document[key] = value;
  }
  FirebaseProvider& fb = firebase(call);
  const std::string database = database_of(body);
  const json::object created =
      run(call, "insert-document", "create document in " + collection,
          [&] { return fb.create_document(collection, document, database); });
  refresh_cache(call);
  // The new id comes from the __id key of the provider's answer, and at() throws if that key is
  // missing.
  const std::string id(created.at("__id").as_string());
  return json::object{{"success", true}, {"id", id}, {"path", collection + "/" + id}};
}

using Action = json::value (*)(ProjectCall&);

// A linear search of ten fixed names; an unknown name gives nullptr.
Action action_named(std::string_view name) {
  constexpr std::pair<std::string_view, Action> kActions[] = {
      {"list-databases", list_databases},       {"list-collections", list_collections},
      {"fetch-documents", fetch_documents},     {"infer-schema", infer_schema},
      {"list-auth-users", list_auth_users},     {"auth-user-count", auth_user_count},
      {"project-stats", project_stats},         {"create-auth-user", create_auth_user},
      {"create-collection", create_collection}, {"insert-document", insert_document},
  };
  for (const auto& [n, action] : kActions) {
    if (n == name) return action;
  }
  return nullptr;
}

}  // namespace

json::value firebase_project_action(Context& context, const json::object& body) {
  const std::string action = core::text_field(body, "action");
  // The project comes first: nobody learns which actions exist for a project they cannot see.
  Project project = owned_project(context, body);
  // The kind is read from the stored project before any provider call or action lookup, so a
  // project of another kind gets 400 whatever the action.
  if (providers::parse_kind(project.db_provider) != providers::Kind::firebase) {
    throw ApiError(400, "Not a Firebase project.");
  }
  const Action run_action = action_named(action);
  // The action is looked up only after ownership and kind have passed.
  if (run_action == nullptr) unknown_action(action);
  // The project is moved into the call, so from here on only call holds it.
  ProjectCall call(context, body, std::move(project));
  return run_action(call);
}

}  // namespace varnel::functions::proxy
