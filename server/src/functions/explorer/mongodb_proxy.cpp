// The MongoDB explorer's actions of `project-proxy`: the collection list, a collection's inferred
// fields, and creating, renaming and deleting collections. Structural changes refresh the
// project's schema cache before answering, so the cache-first list shows them at once.
#include "functions/explorer/schema_sync.hpp"
#include "functions/projects/project_access.hpp"
#include "providers/mongodb_provider.hpp"

namespace varnel::functions::proxy {
namespace {

namespace json = boost::json;
using core::ApiError;

providers::MongoProvider& mongo(ProjectCall& call, std::string_view action) {
  require_engine(call, action, providers::Engine::mongodb);
  auto* provider = dynamic_cast<providers::MongoProvider*>(&call.provider());
  if (provider == nullptr) throw ApiError(400, std::string(action) + " needs a MongoDB project");
  return *provider;
}

// A collection name from the payload, as sent; the provider checks what it may hold (an empty
// one included, so its text names the problem).
std::string name_field(ProjectCall& call, std::string_view key) {
  const auto* v = payload(call.body()).if_contains(key);
  if (v == nullptr || !v->is_string()) throw ApiError(400, std::string(key) + " is required");
  return std::string(v->get_string());
}

// The command as the query log shows it: its JSON form, with the names it works on.
std::string command_text(const json::object& command) { return json::serialize(command); }

json::value get_collections(ProjectCall& call) {
  providers::MongoProvider& db = mongo(call, "mongodb-get-collections");
  const auto names = logged(
      call.context(), call.project(),
      {"mongodb-get-collections", command_text({{"listCollections", 1}, {"nameOnly", true}})},
      [&] { return db.collection_names(); });
  json::array list;
  for (const auto& name : names) list.emplace_back(name);
  return json::object{{"collections", std::move(list)}};
}

json::value infer_schema(ProjectCall& call) {
  providers::MongoProvider& db = mongo(call, "mongodb-infer-schema");
  const std::string collection = name_field(call, "collection");
  const auto schema =
      logged(call.context(), call.project(),
             {"mongodb-infer-schema",
              command_text({{"aggregate", collection},
                            {"pipeline", json::array{{{"$sample", {{"size", 100}}}}}}})},
             [&] { return db.infer_schema(collection); });
  return providers::to_json(schema);
}

json::value create_collection(ProjectCall& call) {
  providers::MongoProvider& db = mongo(call, "mongodb-create-collection");
  const std::string collection = name_field(call, "collection");
  logged(call.context(), call.project(),
         {"mongodb-create-collection", command_text({{"create", collection}})}, [&] {
           db.create_collection(collection);
           return true;
         });
  refresh_cache(call);
  return json::object{{"success", true}, {"collection", collection}};
}

json::value delete_collection(ProjectCall& call) {
  providers::MongoProvider& db = mongo(call, "mongodb-delete-collection");
  const std::string collection = name_field(call, "collection");
  logged(call.context(), call.project(),
         {"mongodb-delete-collection", command_text({{"drop", collection}})}, [&] {
           db.drop_collection(collection);
           return true;
         });
  refresh_cache(call);
  return json::object{{"success", true}, {"collection", collection}};
}

json::value rename_collection(ProjectCall& call) {
  providers::MongoProvider& db = mongo(call, "mongodb-rename-collection");
  const std::string from = name_field(call, "oldName");
  const std::string to = name_field(call, "newName");
  if (from == to) throw ApiError(400, "New name must be different from the current name");
  logged(call.context(), call.project(),
         {"mongodb-rename-collection",
          command_text({{"renameCollection", from}, {"to", to}, {"dropTarget", false}})},
         [&] {
           db.rename_collection(from, to);
           return true;
         });
  refresh_cache(call);
  return json::object{{"success", true}, {"collection", to}};
}

}  // namespace

void add_mongodb_actions(ProjectActionTable& table) {
  table.emplace("mongodb-get-collections", get_collections);
  table.emplace("mongodb-infer-schema", infer_schema);
  table.emplace("mongodb-create-collection", create_collection);
  table.emplace("mongodb-delete-collection", delete_collection);
  table.emplace("mongodb-rename-collection", rename_collection);
}

}  // namespace varnel::functions::proxy
