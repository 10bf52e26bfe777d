// The User 360 actions of `project-proxy`: the set-up (user table, links, file tables), link
// discovery, the user list and one user's profile. PostgreSQL projects and Supabase projects
// only; every row that leaves has lost its secret columns.
#include <algorithm>
#include <map>

#include "core/json_fields.hpp"
#include "functions/projects/project_access.hpp"
#include "functions/projects/read_log.hpp"
#include "functions/user360/discovery.hpp"
#include "functions/user360/secret_columns.hpp"
#include "functions/user360/settings_store.hpp"
#include "functions/user360/user_table.hpp"
#include "providers/identifiers.hpp"
#include "providers/kind.hpp"
#include "providers/row_lookup.hpp"

namespace varnel::functions::user360 {
namespace {

namespace json = boost::json;
using core::ApiError;
using proxy::ProjectCall;
using providers::quote_pg_identifier;

// Each related table in a profile returns at most this many rows. The SQL text written to the
// query log spells out the same 100.
constexpr std::int64_t kRelatedRows = 100;
// Upper bound for limit in list_users_action; the default limit is 50.
constexpr std::int64_t kMaxUsersPage = 200;

// A db_provider that does not parse, or that parses to a kind outside the PostgreSQL family, gets
// a 400 before the action runs.
void require_supported(const ProjectCall& call) {
  const auto kind = providers::parse_kind(call.project().db_provider);
  if (!kind || !providers::is_postgres_family(*kind)) {
    throw ApiError(400, "User 360 is available for PostgreSQL and Supabase projects only.");
  }
}

std::string required_text(const json::object& fields, std::string_view name) {
  std::string value = core::text_field(fields, name);
  // An empty text and an absent field are treated alike, so both give 400.
  if (value.empty()) throw ApiError(400, std::string(name) + " is required");
  return value;
}

std::optional<std::string> optional_text(const json::object& fields, std::string_view name) {
  std::string value = core::text_field(fields, name);
  if (value.empty()) return std::nullopt;
  return value;
}

// Actions that need the user table call this. The 400 tells the caller to finish the set-up first.
Entity required_entity(ProjectCall& call) {
  auto entity = load_entity(call.context().store, call.project().id);
  if (!entity) throw ApiError(400, "Set up User 360 first: choose the table that holds your users.");
  return *entity;
}

json::value entity_action(ProjectCall& call) {
  // With no saved entity the answer is {"entity": null}.
  return json::object{{"entity", to_json(load_entity(call.context().store, call.project().id))}};
}

json::value save_entity_action(ProjectCall& call) {
  const json::object& p = proxy::payload(call.body());
  Entity entity{required_text(p, "table_name"), required_text(p, "primary_key_column"),
                optional_text(p, "display_column"), optional_text(p, "avatar_column"),
                core::text_field(p, "tracking_mode")};
  // An absent tracking_mode defaults to auto. Any value other than auto or manual is refused
  // before the project's database is read.
  if (entity.tracking_mode.empty()) entity.tracking_mode = "auto";
  if (entity.tracking_mode != "auto" && entity.tracking_mode != "manual") {
    throw ApiError(400, "tracking_mode must be auto or manual");
  }
  // The table's columns are read once and every named column is checked against them. A set-up
  // that names a missing column is refused before anything is saved.
  const auto columns = table_columns(call, entity.table_name);
  require_column(columns, entity.table_name, entity.primary_key_column);
  for (const auto& c : {entity.display_column, entity.avatar_column}) {
    if (c) require_column(columns, entity.table_name, *c);
  }
  // The caller's user id is stored alongside the entity.
  save_entity(call.context().store, call.project().id, call.context().caller.user_id, entity);
  return json::object{{"entity", to_json(std::optional<Entity>(entity))}};
}

json::value list_links_action(ProjectCall& call) {
  json::array relationships, resources;
  for (const auto& r : load_relationships(call.context().store, call.project().id))
    relationships.push_back(to_json(r));
  for (const auto& r : load_resources(call.context().store, call.project().id))
    resources.push_back(to_json(r));
  return json::object{{"relationships", std::move(relationships)},
                      {"resources", std::move(resources)}};
}

json::value save_relationship_action(ProjectCall& call) {
  const json::object& p = proxy::payload(call.body());
  const Entity entity = required_entity(call);
  // reference_column is always the entity's primary key column at the time of saving. id stays
  // empty until the store returns the saved row.
  Relationship link{{}, core::text_field(p, "label"), required_text(p, "table_name"),
                    required_text(p, "foreign_key_column"), entity.primary_key_column};
  require_column(table_columns(call, link.table_name), link.table_name, link.foreign_key_column);
  // A blank label becomes the table name.
  if (link.label.empty()) link.label = link.table_name;
  // The stored row is returned, so the answer carries the stored id even when an existing link on
  // the same table and column was updated.
  link = save_relationship(call.context().store, call.project().id, std::move(link));
  return json::object{{"relationship", to_json(link)}};
}

json::value save_resource_action(ProjectCall& call) {
  const json::object& p = proxy::payload(call.body());
  Resource resource{{}, required_text(p, "table_name"), required_text(p, "file_url_column"),
                    required_text(p, "user_reference_column")};
  const auto columns = table_columns(call, resource.table_name);
  require_column(columns, resource.table_name, resource.file_url_column);
  require_column(columns, resource.table_name, resource.user_reference_column);
  // Saving a resource identical to a stored one returns the stored one instead of adding another.
  resource = save_resource(call.context().store, call.project().id, std::move(resource));
  return json::object{{"resource", to_json(resource)}};
}

json::value delete_link_action(ProjectCall& call) {
  const json::object& p = proxy::payload(call.body());
  const std::string id = required_text(p, "id");
  const std::string type = core::text_field(p, "type");
  if (type != "relationship" && type != "resource") {
    throw ApiError(400, "type must be relationship or resource");
  }
  const LinkType link = type == "relationship" ? LinkType::relationship : LinkType::resource;
  // The store matches project and id together. An unknown id, or one from another project, deletes
  // nothing and gives 404.
  if (!delete_link(call.context().store, call.project().id, id, link)) {
    throw ApiError(404, "No such " + type + ": " + id);
  }
  return json::object{{"success", true}};
}

json::value auto_detect_action(ProjectCall& call) {
  const auto entity = load_entity(call.context().store, call.project().id);
  json::array out;
  // Without a saved entity the table name is empty. Foreign keys are still suggested, and
  // name-rule columns then point at the empty table name.
  for (const auto& s : detect_links(call, entity ? entity->table_name : "")) {
    out.push_back(json::object{{"table_name", s.table_name},
                               {"column_name", s.column_name},
                               {"referenced_table", s.referenced_table}});
  }
  return json::object{{"suggestions", std::move(out)}};
}

json::value list_users_action(ProjectCall& call) {
  const json::object& p = proxy::payload(call.body());
  const Entity entity = required_entity(call);
  // page starts at zero. Absent fields default to page 0 and limit 50.
  const std::int64_t page = core::integer_field(p, "page", 0);
  const std::int64_t limit = core::integer_field(p, "limit", 50);
  if (page < 0) throw ApiError(400, "page must be 0 or more");
  if (limit < 1 || limit > kMaxUsersPage) {
    throw ApiError(400, "limit must be between 1 and " + std::to_string(kMaxUsersPage));
  }
  UsersPage users = list_users(call, entity, page, limit, core::raw_text_field(p, "search"));
  return json::object{{"users", std::move(users.users)}, {"count", users.count}};
}

// One related read of a profile: a table and the column that holds the user's key.
struct RelatedSet {
  std::string table;
  std::string column;
};

// In manual mode the saved relationships come first, then the resources. In auto mode detection
// runs on every profile request, and only suggestions whose referenced table is spelled exactly as
// the entity table are kept.
std::vector<RelatedSet> related_sets(ProjectCall& call, const Entity& entity) {
  std::vector<RelatedSet> out;
  if (entity.tracking_mode == "manual") {
    for (const auto& r : load_relationships(call.context().store, call.project().id))
      out.push_back({r.table_name, r.foreign_key_column});
    for (const auto& r : load_resources(call.context().store, call.project().id))
      out.push_back({r.table_name, r.user_reference_column});
  } else {
    for (const auto& s : links_to(detect_links(call, entity.table_name), entity.table_name))
      out.push_back({s.table_name, s.column_name});
  }
  return out;
}

json::value profile_action(ProjectCall& call) {
  const json::object& p = proxy::payload(call.body());
  const Entity entity = required_entity(call);
  const std::string key = core::raw_text_field(p, "user_pk");
  if (key.empty()) throw ApiError(400, "user_pk is required");
  auto user = find_user(call, entity, key);
  if (!user) throw ApiError(404, "User not found");

  const std::vector<RelatedSet> sets = related_sets(call, entity);
  std::map<std::string, int> uses;
  // uses counts the links per table, which decides whether a name needs the column appended.
  for (const auto& s : sets) ++uses[s.table];

  // Every related read goes out at once; each keeps its own line in the query log.
  std::vector<std::string> names;
  std::vector<providers::MatchRequest> requests;
  std::vector<proxy::QueryLog> entries;
  for (const auto& s : sets) {
    // A table linked twice gets one entry per link.
    std::string name = uses[s.table] > 1 ? s.table + ":" + s.column : s.table;
    // A repeated table and column pair, such as a relationship and a resource on the same column,
    // is read only once.
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    names.push_back(std::move(name));
    // The request matches the key column against the user's key, orders by created_at and caps at
    // kRelatedRows. The logged SQL text beside it describes the same read as newest first, limit
    // 100.
    requests.push_back({s.table, {{s.column, key}}, "created_at", true, kRelatedRows});
    entries.emplace_back("user360-profile",
                         "SELECT * FROM " + quote_pg_identifier(s.table) + " WHERE " +
                             quote_pg_identifier(s.column) +
                             " = $1 ORDER BY created_at DESC LIMIT 100");
  }
  // outcomes lines up with names by index, because names, requests and entries are pushed together
  // in the loop above.
  std::vector<providers::MatchOutcome> outcomes =
      proxy::logged_reads(call.context(), call.project(), std::move(entries),
                          [&] { return providers::matching_rows(call.provider(), requests); });

  json::object relationships, counts;
  json::array estimated;
  std::int64_t total = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    providers::MatchOutcome& outcome = outcomes[i];
    if (outcome.refusal) {
      const ApiError refused = proxy::api_error(*outcome.refusal);
      // A key column that cannot hold this user's key (an integer column, a text key) holds
      // no rows of this user.
      if (refused.status != 400) throw refused;
      outcome.page = {};
    }
    const providers::RowsPage& page = outcome.page;
    // page is a reference to outcome.page. Only the rows are moved out, so count and
    // count_is_estimate can still be read afterwards.
    relationships[names[i]] = without_secrets(std::move(outcome.page.rows));
    counts[names[i]] = page.count;
    if (page.count_is_estimate) estimated.push_back(json::value(names[i]));
    // The total adds every count, estimated ones included.
    total += page.count;
  }
  json::object stats{{"relationship_counts", std::move(counts)}, {"total_related", total}};
  // estimated_counts is present only when at least one count was estimated.
  if (!estimated.empty()) stats["estimated_counts"] = std::move(estimated);
  return json::object{{"user", std::move(*user)},
                      {"relationships", std::move(relationships)},
                      {"stats", std::move(stats)},
                      {"entity", to_json(std::optional<Entity>(entity))}};
}

// Every action refuses projects whose data is not in PostgreSQL.
proxy::ProjectAction supported(json::value (*action)(ProjectCall&)) {
  // The wrapper captures the plain function pointer and checks the project kind on every call,
  // before the action reads any payload.
  return [action](ProjectCall& call) {
    require_supported(call);
    return action(call);
  };
}

}  // namespace

}  // namespace varnel::functions::user360

namespace varnel::functions::proxy {

// Every User 360 action name is registered through supported, so each one refuses projects outside
// the PostgreSQL family.
void add_user360_actions(ProjectActionTable& table) {
  table.emplace("user360-entity", user360::supported(user360::entity_action));
  table.emplace("user360-save-entity", user360::supported(user360::save_entity_action));
  table.emplace("user360-list-relationships", user360::supported(user360::list_links_action));
  table.emplace("user360-save-relationship", user360::supported(user360::save_relationship_action));
  table.emplace("user360-save-resource", user360::supported(user360::save_resource_action));
  table.emplace("user360-delete-relationship", user360::supported(user360::delete_link_action));
  table.emplace("user360-auto-detect", user360::supported(user360::auto_detect_action));
  table.emplace("user360-list-users", user360::supported(user360::list_users_action));
  table.emplace("user360-profile", user360::supported(user360::profile_action));
}

}  // namespace varnel::functions::proxy
