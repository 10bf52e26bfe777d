/*
 * Keeps a project's User 360 set-up in the program's own store: one entity row per project, plus
 * lists of relationships and resources, and their JSON forms. Reads take positional store rows and
 * convert them with text and optional_text, so each SELECT's column order must match the field
 * order in load_entity, relationship_of and resource_of. The entity and relationships are written
 * as upserts on their conflict keys. Resources are deduplicated inside a transaction by comparing
 * all three columns.
 */
#include "functions/user360/settings_store.hpp"

#include "core/ids.hpp"
#include "store/values.hpp"

namespace varnel::functions::user360 {
namespace {

namespace json = boost::json;

std::string text(const store::Value& v) {
  // Any cell that is not a string, SQL null included, reads as an empty string.
  const auto* s = std::get_if<std::string>(&v);
  return s ? *s : std::string();
}

std::optional<std::string> optional_text(const store::Value& v) {
  const auto* s = std::get_if<std::string>(&v);
  // A null stays nullopt here, kept apart from an empty string.
  if (s == nullptr) return std::nullopt;
  return *s;
}

store::Value value_of(const std::optional<std::string>& v) {
  // nullopt is stored as SQL null by way of monostate.
  if (!v) return std::monostate{};
  return *v;
}

json::value json_of(const std::optional<std::string>& v) {
  return v ? json::value(*v) : json::value(nullptr);
}

Relationship relationship_of(const store::Row& row) {
  // Positions are id, label, table_name, foreign_key_column, reference_column, matching both the
  // SELECT list and the RETURNING list.
  return {text(row[0]), text(row[1]), text(row[2]), text(row[3]), text(row[4])};
}

Resource resource_of(const store::Row& row) {
  return {text(row[0]), text(row[1]), text(row[2]), text(row[3])};
}

}  // namespace

std::optional<Entity> load_entity(store::Store& store, const std::string& project_id) {
  const auto r = store.execute(
      "SELECT table_name, primary_key_column, display_column, avatar_column, tracking_mode "
      "FROM user360_entities WHERE project_id = $1",
      {project_id});
  // save_entity upserts on project_id, and only the first row is read.
  if (r.rows.empty()) return std::nullopt;
  const auto& row = r.rows[0];
  return Entity{text(row[0]), text(row[1]), optional_text(row[2]), optional_text(row[3]),
                text(row[4])};
}

void save_entity(store::Store& store, const std::string& project_id, const std::string& user_id,
                 const Entity& entity) {
  // The fresh uuid is used only when the project has no entity yet. An update keeps the stored id
  // and replaces every other field, user_id included.
  store.execute(
      "INSERT INTO user360_entities (id, project_id, user_id, table_name, primary_key_column, "
      "display_column, avatar_column, tracking_mode, updated_at) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) "
      "ON CONFLICT (project_id) DO UPDATE SET user_id = excluded.user_id, "
      "table_name = excluded.table_name, primary_key_column = excluded.primary_key_column, "
      "display_column = excluded.display_column, avatar_column = excluded.avatar_column, "
      "tracking_mode = excluded.tracking_mode, updated_at = excluded.updated_at",
      {core::new_uuid(), project_id, user_id, entity.table_name, entity.primary_key_column,
       value_of(entity.display_column), value_of(entity.avatar_column), entity.tracking_mode,
       store::now_timestamp()});
}

std::vector<Relationship> load_relationships(store::Store& store, const std::string& project_id) {
  // Ordering by created_at, then id, gives manual-mode profiles a stable order; id breaks ties.
  const auto r = store.execute(
      "SELECT id, label, table_name, foreign_key_column, reference_column "
      "FROM user360_relationships WHERE project_id = $1 ORDER BY created_at, id",
      {project_id});
  std::vector<Relationship> out;
  for (const auto& row : r.rows) out.push_back(relationship_of(row));
  return out;
}

std::vector<Resource> load_resources(store::Store& store, const std::string& project_id) {
  const auto r = store.execute(
      "SELECT id, table_name, file_url_column, user_reference_column "
      "FROM user360_resources WHERE project_id = $1 ORDER BY created_at, id",
      {project_id});
  std::vector<Resource> out;
  for (const auto& row : r.rows) out.push_back(resource_of(row));
  return out;
}

Relationship save_relationship(store::Store& store, const std::string& project_id,
                               Relationship relationship) {
  // A second save for the same project, table and column keeps the stored id and changes only
  // label and reference_column. RETURNING yields a row in both cases, so at(0) finds one.
  const auto r = store.execute(
      "INSERT INTO user360_relationships (id, project_id, label, table_name, foreign_key_column, "
      "reference_column) VALUES ($1, $2, $3, $4, $5, $6) "
      "ON CONFLICT (project_id, table_name, foreign_key_column) DO UPDATE SET "
      "label = excluded.label, reference_column = excluded.reference_column "
      "RETURNING id, label, table_name, foreign_key_column, reference_column",
      {core::new_uuid(), project_id, relationship.label, relationship.table_name,
       relationship.foreign_key_column, relationship.reference_column});
  return relationship_of(r.rows.at(0));
}

Resource save_resource(store::Store& store, const std::string& project_id, Resource resource) {
  // The lookup and the insert run in one transaction, so saving the same resource twice returns
  // the first id.
  return store::in_transaction(store, [&](store::Session& s) {
    const auto found = s.execute(
        "SELECT id, table_name, file_url_column, user_reference_column FROM user360_resources "
        "WHERE project_id = $1 AND table_name = $2 AND file_url_column = $3 AND "
        "user_reference_column = $4",
        {project_id, resource.table_name, resource.file_url_column,
         resource.user_reference_column});
    if (!found.rows.empty()) return resource_of(found.rows[0]);
    resource.id = core::new_uuid();
    s.execute(
        "INSERT INTO user360_resources (id, project_id, table_name, file_url_column, "
        "user_reference_column) VALUES ($1, $2, $3, $4, $5)",
        {resource.id, project_id, resource.table_name, resource.file_url_column,
         resource.user_reference_column});
    return resource;
  });
}

bool delete_link(store::Store& store, const std::string& project_id, const std::string& id,
                 LinkType type) {
  const char* sql = type == LinkType::relationship
                        ? "DELETE FROM user360_relationships WHERE project_id = $1 AND id = $2"
                        : "DELETE FROM user360_resources WHERE project_id = $1 AND id = $2";
  // affected is 0 when the id is unknown or belongs to another project.
  return store.execute(sql, {project_id, id}).affected > 0;
}

json::value to_json(const std::optional<Entity>& entity) {
  // A missing entity becomes JSON null; a missing display or avatar column becomes null inside the
  // object.
  if (!entity) return nullptr;
  return json::object{{"table_name", entity->table_name},
                      {"primary_key_column", entity->primary_key_column},
                      {"display_column", json_of(entity->display_column)},
                      {"avatar_column", json_of(entity->avatar_column)},
                      {"tracking_mode", entity->tracking_mode}};
}

json::object to_json(const Relationship& relationship) {
  return {{"id", relationship.id},
          {"label", relationship.label},
          {"table_name", relationship.table_name},
          {"foreign_key_column", relationship.foreign_key_column},
          {"reference_column", relationship.reference_column}};
}

json::object to_json(const Resource& resource) {
  return {{"id", resource.id},
          {"table_name", resource.table_name},
          {"file_url_column", resource.file_url_column},
          {"user_reference_column", resource.user_reference_column}};
}

}  // namespace varnel::functions::user360
