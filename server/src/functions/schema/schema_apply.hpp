#pragma once
// Runs a plan's statements on the target database and logs each one. PostgreSQL runs them in
// one transaction (all or nothing); MySQL commits each DDL statement by itself, so the run stops
// at the first failure and says which statements took effect.
#include <boost/json.hpp>
#include <optional>
#include <string>

#include "functions/projects/project_access.hpp"
#include "functions/schema/schema_ddl.hpp"

namespace varnel::functions::schema {

struct FailedStatement {
  std::string sql;  // empty when the database did not say which statement failed
  std::string error;
};

struct ApplyOutcome {
  std::int64_t applied = 0;  // statements that took effect
  std::optional<FailedStatement> failed;
};

ApplyOutcome apply_plan(proxy::ProjectCall& target, const DdlPlan& plan);

// {applied, total} or, after a failure, {success: false, error, applied, total, failed: {sql,
// error}}: a partial MySQL run is an outcome to show, not an exception.
boost::json::object outcome_json(const ApplyOutcome& outcome, const DdlPlan& plan);

}  // namespace varnel::functions::schema
