#pragma once
// A project's User 360 set-up in the backend's store: the user table (one per project), the
// tables linked to it and the file tables (user360_entities, _relationships, _resources).
#include <boost/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "store/store.hpp"

namespace varnel::functions::user360 {

struct Entity {
  std::string table_name;
  std::string primary_key_column;
  std::optional<std::string> display_column;
  std::optional<std::string> avatar_column;
  std::string tracking_mode = "auto";  // auto or manual
};

struct Relationship {
  std::string id;
  std::string label;
  std::string table_name;
  std::string foreign_key_column;
  std::string reference_column;
};

struct Resource {
  std::string id;
  std::string table_name;
  std::string file_url_column;
  std::string user_reference_column;
};

std::optional<Entity> load_entity(store::Store& store, const std::string& project_id);
// One entity per project: a second save replaces the first.
void save_entity(store::Store& store, const std::string& project_id, const std::string& user_id,
                 const Entity& entity);

std::vector<Relationship> load_relationships(store::Store& store, const std::string& project_id);
std::vector<Resource> load_resources(store::Store& store, const std::string& project_id);

// A link already stored for the same table and column keeps its id and takes the new label.
Relationship save_relationship(store::Store& store, const std::string& project_id,
                               Relationship relationship);
// The same table, URL column and user column are stored once.
Resource save_resource(store::Store& store, const std::string& project_id, Resource resource);

enum class LinkType { relationship, resource };
// False when the project has no such link.
bool delete_link(store::Store& store, const std::string& project_id, const std::string& id,
                 LinkType type);

boost::json::value to_json(const std::optional<Entity>& entity);
boost::json::object to_json(const Relationship& relationship);
boost::json::object to_json(const Resource& resource);

}  // namespace varnel::functions::user360
