// project-proxy actions of the schema family: the schema graph of the diagram, the statements
// that bring one project's schema up to another's, and running them.
#include <boost/json.hpp>

#include "core/json_fields.hpp"
#include "functions/explorer/schema_sync.hpp"
#include "functions/projects/project_access.hpp"
#include "functions/schema/schema_apply.hpp"
#include "functions/schema/schema_ddl.hpp"
#include "functions/schema/schema_reader.hpp"

namespace varnel::functions::proxy {
namespace {

namespace json = boost::json;
using core::ApiError;

// Reads the project's schema and returns it in the graph JSON form the diagram draws.
json::value schema_graph(ProjectCall& call) {
  return schema::graph_json(schema::read_schema_graph(call));
}

// A required text field: a missing key, a non-string value and an empty string all answer 400
// "<key> is required".
std::string payload_text(const json::object& fields, std::string_view key) {
  const auto* v = fields.if_contains(key);
  if (v == nullptr || !v->is_string() || v->get_string().empty()) {
    throw ApiError(400, std::string(key) + " is required");
  }
  return std::string(v->get_string());
}

// The two projects of a comparison: the caller must own both (404 otherwise, as for any
// project), and `target` names the one that receives the statements.
struct Comparison {
  // The second project, loaded with the same context and body as the current call.
  ProjectCall other;
  bool target_is_other;
  // With target "compare", target_is_other is true: statements run on the compared project and the
  // current one is the source. With "current", it is the other way round.
  ProjectCall& target(ProjectCall& call) { return target_is_other ? other : call; }
  ProjectCall& source(ProjectCall& call) { return target_is_other ? call : other; }
};

// Both fields are checked before the other project is loaded; owned_project_by_id makes a project
// the caller does not own fail like any other project lookup.
Comparison comparison(ProjectCall& call) {
  const json::object& fields = payload(call.body());
  const std::string other_id = payload_text(fields, "compare_project_id");
  const std::string target = payload_text(fields, "target");
  if (target != "compare" && target != "current") {
    throw ApiError(400, "target must be compare or current");
  }
  return Comparison{ProjectCall(call.context(), call.body(),
                                owned_project_by_id(call.context(), other_id)),
                    target == "compare"};
}

// Reads both graphs, then probes the target for the rows and NULLs the plan depends on before
// planning.
schema::DdlPlan plan_for(ProjectCall& call, Comparison& sides) {
  ProjectCall& target_call = sides.target(call);
  const schema::SchemaGraph source = schema::read_schema_graph(sides.source(call));
  const schema::SchemaGraph target = schema::read_schema_graph(target_call);
  // A document database's graph has no dialect, so either side being one stops here with 400.
  if (!source.dialect || !target.dialect) {
    throw ApiError(400, "Generated DDL needs two SQL databases",
                   "Document databases have no tables to create.");
  }
  return schema::plan_ddl(source, target,
                          schema::probe_rows(target_call, schema::row_probes(source, target),
                                             *target.dialect));
}

// The preview: returns the statements, notes and hash, and runs nothing.
json::value schema_diff_ddl(ProjectCall& call) {
  Comparison sides = comparison(call);
  return schema::plan_json(plan_for(call, sides));
}

json::value schema_diff_apply(ProjectCall& call) {
  Comparison sides = comparison(call);
  // The client sends back the hash it was shown. The plan is rebuilt from the live schemas and row
  // probes, so any change since the preview changes the hash and answers 409 instead of running
  // statements nobody saw.
  const std::string shown = payload_text(payload(call.body()), "hash");
  const schema::DdlPlan plan = plan_for(call, sides);
  if (schema::plan_hash(plan) != shown) {
    throw ApiError(409, "The schemas changed since the comparison; re-run the comparison.");
  }
  ProjectCall& target = sides.target(call);
  const schema::ApplyOutcome outcome = schema::apply_plan(target, plan);
  const Project& source = sides.source(call).project();
  // The log metadata names the source project and records how many statements ran out of how many
  // planned.
  json::object metadata{{"compare_project_id", source.id},
                        {"applied", outcome.applied},
                        {"statements", plan.statements.size()}};
  // The log entry goes on the target project, as an error when the run stopped and as info
  // otherwise.
  if (outcome.failed) {
    write_project_log(call.context(), target.project(), "error", "schema",
                      "Schema update from " + source.name + " stopped: " + outcome.failed->error,
                      metadata);
  } else {
    write_project_log(call.context(), target.project(), "info", "schema",
                      "Schema updated from " + source.name + ": " +
                          std::to_string(outcome.applied) + " statements",
                      metadata);
  }
  // Even a failed MySQL run may have changed tables: the lists must show what is there now.
  if (outcome.applied > 0) refresh_cache(target);
  // A stopped run still answers 200; the outcome carries success false and the failing statement.
  return schema::outcome_json(outcome, plan);
}

}  // namespace

// The action names the client sends; each maps to one of the functions above.
void add_schema_actions(ProjectActionTable& table) {
  table.emplace("schema-graph", schema_graph);
  table.emplace("schema-diff-ddl", schema_diff_ddl);
  table.emplace("schema-diff-apply", schema_diff_apply);
}

}  // namespace varnel::functions::proxy
