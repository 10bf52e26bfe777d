/*
 * Builds the ordered list of store migrations, each carrying one SQL text for SQLite and one for
 * Postgres. The first migration joins five table templates and runs them through
 * migration_from_template. It then appends finished dialect SQL: an update-time trigger for each
 * table named in kTouched, and the triggers that guard the agent approval queue. The remaining
 * migrations are single templates that add a table, columns or indexes to what the first one
 * created. Brace slots such as {id}, {ts}, {json} or {upper3:currency} appear only in template
 * text, and app_migrations builds the list once and returns the same vector on every call.
 */
#include "store/schema.hpp"

#include <array>
#include <string_view>

#include "store/ddl.hpp"

namespace varnel::store {
namespace {

// Accounts, projects and what hangs off a project directly. No foreign key points at the
// accounts table: it belongs to the auth module, and user ids are checked by the row rules.
constexpr std::string_view kAccountsProjects = R"sql(
CREATE TABLE profiles (
  id {id},
  user_id {uuid} NOT NULL UNIQUE,
  display_name {text},
  workspace_name {text},
  base_currency {text} CHECK (base_currency IS NULL OR {upper3:base_currency}),
  onboarding_completed {bool} NOT NULL DEFAULT {false},
  terms_accepted_at {ts},
  warning_accepted_at {ts},
  onboarding_completed_at {ts},
  created_at {ts} NOT NULL DEFAULT {now},
  updated_at {ts} NOT NULL DEFAULT {now}
);

CREATE TABLE projects (
  id {id},
  user_id {uuid} NOT NULL,
  name {text} NOT NULL CHECK (length(trim(name)) > 0),
  db_provider {text} NOT NULL
    CHECK (db_provider IN ('supabase', 'neon', 'custom_postgres', 'firebase', 'mongodb', 'mysql')),
  db_type {text} NOT NULL CHECK (db_type IN ('postgres', 'firestore', 'mongodb', 'mysql')),
  workspace_id {uuid},
  theme_color {text} NOT NULL DEFAULT 'blue'
    CHECK (theme_color IN ('blue', 'violet', 'emerald', 'rose', 'amber', 'cyan', 'pink', 'teal',
                           'indigo', 'orange')),
  mysql_host {text},
  mysql_port {int} CHECK (mysql_port IS NULL OR (mysql_port BETWEEN 1 AND 65535)),
  mysql_user {text},
  mysql_password {text} CHECK (mysql_password IS NULL),
  mysql_database {text},
  supabase_url {text},
  neon_project_id {text},
  neon_branch_id {text},
  firebase_project_id {text},
  firebase_database_id {text},
  mongodb_database {text},
  connection_host {text},
  has_service_role_key {bool} NOT NULL DEFAULT {false},
  has_anon_key {bool} NOT NULL DEFAULT {false},
  has_management_api_key {bool} NOT NULL DEFAULT {false},
  has_connection_string {bool} NOT NULL DEFAULT {false},
  has_firebase_service_account {bool} NOT NULL DEFAULT {false},
  has_service_account {bool} NOT NULL DEFAULT {false},
  has_mongodb_uri {bool} NOT NULL DEFAULT {false},
  has_mysql_password {bool} NOT NULL DEFAULT {false},
  created_at {ts} NOT NULL DEFAULT {now},
  updated_at {ts} NOT NULL DEFAULT {now}
);
CREATE INDEX projects_user_created_idx ON projects (user_id, created_at DESC);
CREATE INDEX projects_workspace_idx ON projects (workspace_id);

CREATE TABLE project_credentials (
  project_id {uuid} PRIMARY KEY NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  ciphertext {text} NOT NULL,
  key_id {text},
  created_at {ts} NOT NULL DEFAULT {now},
  updated_at {ts} NOT NULL DEFAULT {now}
);

CREATE TABLE project_members (
  id {id},
  project_id {uuid} NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  user_id {uuid} NOT NULL,
  role {text} NOT NULL DEFAULT 'read_only' CHECK (role IN ('admin', 'developer', 'read_only')),
  created_at {ts} NOT NULL DEFAULT {now},
  UNIQUE (project_id, user_id)
);
CREATE INDEX project_members_user_idx ON project_members (user_id);

CREATE TABLE workspace_members (
  id {id},
  workspace_id {uuid} NOT NULL,
  user_id {uuid} NOT NULL,
  role {text} NOT NULL DEFAULT 'read_only' CHECK (role IN ('admin', 'developer', 'read_only')),
  created_at {ts} NOT NULL DEFAULT {now},
  UNIQUE (workspace_id, user_id)
);
CREATE INDEX workspace_members_user_idx ON workspace_members (user_id);

CREATE TABLE user_resources (
  id {id},
  user_id {uuid} NOT NULL,
  resource_type {text} NOT NULL,
  resource_url {text} NOT NULL,
  created_at {ts} NOT NULL DEFAULT {now},
  updated_at {ts} NOT NULL DEFAULT {now},
  UNIQUE (user_id, resource_type)
);

CREATE TABLE feedbacks (
  id {id},
  user_id {uuid},
  type {text} NOT NULL CHECK (type IN ('compliment', 'problem', 'suggestion')),
  content {text} NOT NULL CHECK (length(trim(content)) > 0),
  contact_allowed {bool} NOT NULL DEFAULT {false},
  user_email {text},
  project_id {uuid} REFERENCES projects (id) ON DELETE SET NULL,
  created_at {ts} NOT NULL DEFAULT {now}
);
CREATE INDEX feedbacks_created_idx ON feedbacks (created_at DESC);

CREATE TABLE error_reports (
  id {id},
  user_id {uuid} NOT NULL,
  error_ref {text} NOT NULL,
  function_name {text},
  description {text},
  created_at {ts} NOT NULL DEFAULT {now}
);
CREATE INDEX error_reports_user_idx ON error_reports (user_id, created_at DESC);
CREATE INDEX error_reports_ref_idx ON error_reports (error_ref);

CREATE TABLE support_tickets (
  id {id},
  user_id {uuid} NOT NULL,
  project_id {uuid} REFERENCES projects (id) ON DELETE SET NULL,
  subject {text} NOT NULL,
  message {text} NOT NULL,
  status {text} NOT NULL DEFAULT 'open',
  priority {text} NOT NULL DEFAULT 'normal',
  created_at {ts} NOT NULL DEFAULT {now},
  updated_at {ts} NOT NULL DEFAULT {now}
);
CREATE INDEX support_tickets_user_idx ON support_tickets (user_id, created_at DESC);
)sql";

// The explorer's records: schema cache, sync runs, query log, delete archive, and the
// explorer's own settings.
constexpr std::string_view kExplorer = R"sql(
CREATE TABLE db_schema_cache (
  id {id},
  db_connection_id {uuid} NOT NULL UNIQUE REFERENCES projects (id) ON DELETE CASCADE,
  user_id {uuid},
  tables {json} NOT NULL DEFAULT '[]',
  schema_json {json} NOT NULL DEFAULT '{}',
  last_synced_at {ts},
  created_at {ts} NOT NULL DEFAULT {now},
  updated_at {ts} NOT NULL DEFAULT {now}
);

CREATE TABLE schema_sync_jobs (
  id {id},
  db_connection_id {uuid} NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  user_id {uuid},
  status {text} NOT NULL DEFAULT 'running',
  error {text},
  "trigger" {text},
  table_count {int},
  started_at {ts} NOT NULL DEFAULT {now},
  completed_at {ts},
  created_at {ts} NOT NULL DEFAULT {now}
);
CREATE INDEX schema_sync_jobs_project_idx ON schema_sync_jobs (db_connection_id, started_at DESC);

CREATE TABLE db_query_logs (
  id {id},
  db_connection_id {uuid} NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  user_id {uuid},
  action {text},
  query {text} NOT NULL,
  status {text} NOT NULL CHECK (status IN ('success', 'error')),
  execution_time_ms {int} NOT NULL DEFAULT 0,
  error_message {text},
  rows_affected {int},
  created_at {ts} NOT NULL DEFAULT {now}
);
CREATE INDEX db_query_logs_project_idx ON db_query_logs (db_connection_id, created_at DESC);
CREATE INDEX db_query_logs_created_idx ON db_query_logs (created_at);

CREATE TABLE deleted_records_archive (
  id {id},
  project_id {uuid} NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  user_id {uuid},
  table_name {text} NOT NULL,
  original_id {text},
  db_source {text},
  record_data {json} NOT NULL DEFAULT '{}',
  deleted_at {ts} NOT NULL DEFAULT {now},
  restored {bool} NOT NULL DEFAULT {false},
  restored_at {ts}
);
CREATE INDEX deleted_records_user_idx ON deleted_records_archive (user_id, deleted_at DESC);
CREATE INDEX deleted_records_project_idx ON deleted_records_archive (project_id, deleted_at DESC);

CREATE TABLE data_sync_jobs (
  id {id},
  user_id {uuid} NOT NULL,
  source_project_id {uuid} NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  target_project_id {uuid} NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  source_table {text} NOT NULL,
  target_table {text} NOT NULL,
  mode {text} NOT NULL DEFAULT 'manual',
  status {text} NOT NULL DEFAULT 'pending',
  rows_copied {int} NOT NULL DEFAULT 0,
  error {text},
  last_run_at {ts},
  created_at {ts} NOT NULL DEFAULT {now},
  updated_at {ts} NOT NULL DEFAULT {now},
  UNIQUE (source_project_id, target_project_id, source_table, target_table)
);
CREATE INDEX data_sync_jobs_target_idx ON data_sync_jobs (target_project_id);

CREATE TABLE user360_entities (
  id {id},
  project_id {uuid} NOT NULL UNIQUE REFERENCES projects (id) ON DELETE CASCADE,
  user_id {uuid},
  table_name {text} NOT NULL,
  primary_key_column {text} NOT NULL,
  display_column {text},
  avatar_column {text},
  tracking_mode {text} NOT NULL DEFAULT 'auto' CHECK (tracking_mode IN ('auto', 'manual')),
  created_at {ts} NOT NULL DEFAULT {now},
  updated_at {ts} NOT NULL DEFAULT {now}
);

CREATE TABLE user360_relationships (
  id {id},
  project_id {uuid} NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  label {text},
  table_name {text} NOT NULL,
  foreign_key_column {text} NOT NULL,
  reference_column {text},
  created_at {ts} NOT NULL DEFAULT {now},
  UNIQUE (project_id, table_name, foreign_key_column)
);

CREATE TABLE user360_resources (
  id {id},
  project_id {uuid} NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  table_name {text} NOT NULL,
  file_url_column {text} NOT NULL,
  user_reference_column {text},
  created_at {ts} NOT NULL DEFAULT {now}
);
CREATE INDEX user360_resources_project_idx ON user360_resources (project_id);
)sql";

// Notifications, logs, health, jobs, migrations, functions, keep-alive, backups.
constexpr std::string_view kOperations = R"sql(
CREATE TABLE notifications (
  id {id},
  user_id {uuid} NOT NULL,
  project_id {uuid} REFERENCES projects (id) ON DELETE CASCADE,
  title {text} NOT NULL,
  message {text} NOT NULL DEFAULT '',
  notification_type {text} NOT NULL DEFAULT 'info',
  action_required {bool} NOT NULL DEFAULT {false},
  action_label {text},
  action_url {text},
  is_read {bool} NOT NULL DEFAULT {false},
  read_at {ts},
  metadata {json} NOT NULL DEFAULT '{}',
  table_name {text},
  created_at {ts} NOT NULL DEFAULT {now}
);
CREATE INDEX notifications_user_created_idx ON notifications (user_id, created_at DESC);
CREATE INDEX notifications_project_created_idx ON notifications (project_id, created_at DESC);
CREATE INDEX notifications_is_read_idx ON notifications (is_read);

CREATE TABLE notification_watermarks (
  project_id {uuid} NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  table_name {text} NOT NULL,
  inserted {int} NOT NULL DEFAULT 0,
  updated {int} NOT NULL DEFAULT 0,
  deleted {int} NOT NULL DEFAULT 0,
  row_count {int} NOT NULL DEFAULT 0,
  checked_at {ts} NOT NULL DEFAULT {now},
  PRIMARY KEY (project_id, table_name)
);

CREATE TABLE project_logs (
  id {id},
  project_id {uuid} NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  user_id {uuid},
  level {text} NOT NULL DEFAULT 'info',
  source {text} NOT NULL DEFAULT 'app',
  message {text} NOT NULL,
  metadata {json} NOT NULL DEFAULT '{}',
  created_at {ts} NOT NULL DEFAULT {now}
);
CREATE INDEX project_logs_project_created_idx ON project_logs (project_id, created_at DESC);
CREATE INDEX project_logs_created_idx ON project_logs (created_at);

CREATE TABLE project_health_snapshots (
  id {id},
  project_id {uuid} NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  user_id {uuid} NOT NULL,
  db_size_mb {float} NOT NULL DEFAULT 0,
  active_connections {int},
  max_connections {int} NOT NULL DEFAULT 60,
  table_count {int} NOT NULL DEFAULT 0,
  edge_function_count {int} NOT NULL DEFAULT 0,
  status {text} NOT NULL CHECK (status IN ('healthy', 'warning', 'critical')),
  warnings {json} NOT NULL DEFAULT '[]',
  raw_metrics {json} NOT NULL DEFAULT '{}',
  checked_at {ts} NOT NULL DEFAULT {now}
);
CREATE INDEX health_snapshots_user_checked_idx ON project_health_snapshots (user_id, checked_at);
CREATE INDEX health_snapshots_project_checked_idx
  ON project_health_snapshots (project_id, checked_at);

CREATE TABLE job_schedules (
  id {id},
  user_id {uuid} NOT NULL,
  project_id {uuid} NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  name {text} NOT NULL,
  schedule_cron {text} NOT NULL,
  action_key {text} NOT NULL,
  payload {json} NOT NULL DEFAULT '{}',
  is_enabled {bool} NOT NULL DEFAULT {true},
  last_run_at {ts},
  last_status {text},
  last_error {text},
  created_at {ts} NOT NULL DEFAULT {now},
  updated_at {ts} NOT NULL DEFAULT {now},
  UNIQUE (project_id, name)
);
CREATE INDEX job_schedules_enabled_idx ON job_schedules (is_enabled);

CREATE TABLE migration_runs (
  id {id},
  user_id {uuid} NOT NULL,
  project_id {uuid} NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  migration_name {text} NOT NULL,
  sql_text {text} NOT NULL,
  status {text} NOT NULL DEFAULT 'queued' CHECK (status IN ('queued', 'applied', 'failed')),
  error_message {text},
  created_at {ts} NOT NULL DEFAULT {now},
  applied_at {ts}
);
CREATE INDEX migration_runs_project_idx ON migration_runs (project_id, created_at DESC);

CREATE TABLE activity_audit_log (
  id {id},
  actor_user_id {uuid},
  project_id {uuid} REFERENCES projects (id) ON DELETE CASCADE,
  action_key {text} NOT NULL,
  resource_type {text},
  resource_id {text},
  payload {json} NOT NULL DEFAULT '{}',
  created_at {ts} NOT NULL DEFAULT {now}
);
CREATE INDEX activity_audit_log_project_idx ON activity_audit_log (project_id, created_at DESC);

CREATE TABLE edge_function_deployments (
  id {id},
  project_id {uuid} NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  user_id {uuid} NOT NULL,
  function_slug {text} NOT NULL,
  function_name {text} NOT NULL,
  code {text} NOT NULL,
  verify_jwt {bool} NOT NULL DEFAULT {true},
  version_label {text},
  is_active {bool} NOT NULL DEFAULT {false},
  rollback_from {uuid} REFERENCES edge_function_deployments (id) ON DELETE SET NULL,
  deployed_at {ts} NOT NULL DEFAULT {now}
);
CREATE INDEX edge_function_deployments_fn_idx
  ON edge_function_deployments (project_id, function_slug, deployed_at DESC);
CREATE UNIQUE INDEX edge_function_deployments_active_idx
  ON edge_function_deployments (project_id, function_slug) WHERE is_active = {true};

CREATE TABLE edge_function_test_cases (
  id {id},
  project_id {uuid} NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  user_id {uuid} NOT NULL,
  function_slug {text} NOT NULL,
  name {text} NOT NULL DEFAULT 'Untitled Test',
  label {text} NOT NULL DEFAULT 'happy_path',
  method {text} NOT NULL DEFAULT 'POST',
  headers {json} NOT NULL DEFAULT '{}',
  body {json},
  query_params {json} NOT NULL DEFAULT '{}',
  auth_token {text},
  expected_status {int},
  last_result {text},
  last_run_at {ts},
  created_at {ts} NOT NULL DEFAULT {now}
);
CREATE INDEX edge_function_test_cases_fn_idx
  ON edge_function_test_cases (project_id, function_slug, created_at DESC);
CREATE INDEX edge_function_test_cases_user_idx ON edge_function_test_cases (user_id);

CREATE TABLE edge_function_sandbox_runs (
  id {id},
  project_id {uuid} NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  user_id {uuid} NOT NULL,
  function_slug {text} NOT NULL,
  code_snapshot {text},
  request_payload {json} NOT NULL DEFAULT '{}',
  response_status {int},
  response_body {json},
  response_headers {json},
  logs {json},
  errors {json},
  execution_time_ms {float},
  memory_usage_bytes {float},
  success {bool} NOT NULL DEFAULT {false},
  created_at {ts} NOT NULL DEFAULT {now}
);
CREATE INDEX edge_function_sandbox_runs_user_idx ON edge_function_sandbox_runs (user_id, created_at);
CREATE INDEX edge_function_sandbox_runs_created_idx ON edge_function_sandbox_runs (created_at);

CREATE TABLE keep_alive_settings (
  project_id {uuid} PRIMARY KEY NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  user_id {uuid} NOT NULL,
  enabled {bool} NOT NULL DEFAULT {false},
  last_ping_status {text} NOT NULL DEFAULT 'pending'
    CHECK (last_ping_status IN ('pending', 'success', 'failed')),
  last_pinged_at {ts},
  created_at {ts} NOT NULL DEFAULT {now},
  updated_at {ts} NOT NULL DEFAULT {now}
);

CREATE TABLE keep_alive_pings (
  id {id},
  project_id {uuid} NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  user_id {uuid},
  status {text} NOT NULL,
  http_status {int},
  error {text},
  pinged_at {ts} NOT NULL DEFAULT {now}
);
CREATE INDEX keep_alive_pings_project_idx ON keep_alive_pings (project_id, pinged_at DESC);
CREATE INDEX keep_alive_pings_pinged_idx ON keep_alive_pings (pinged_at);

CREATE TABLE project_backups (
  id {id},
  user_id {uuid} NOT NULL,
  project_id {uuid} NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  table_name {text},
  scope {text} NOT NULL DEFAULT 'full',
  size_bytes {int},
  checksum {text},
  storage_path {text},
  status {text} NOT NULL DEFAULT 'pending',
  error {text},
  created_at {ts} NOT NULL DEFAULT {now},
  completed_at {ts}
);
CREATE INDEX project_backups_project_idx ON project_backups (project_id, created_at DESC);

CREATE TABLE scheduler_state (
  "key" {text} PRIMARY KEY NOT NULL,
  value {json},
  updated_at {ts} NOT NULL DEFAULT {now}
);
)sql";

// The AI agent, Orla and the playground.
constexpr std::string_view kAgent = R"sql(
CREATE TABLE agent_runs (
  id {id},
  project_id {uuid} REFERENCES projects (id) ON DELETE CASCADE,
  user_id {uuid},
  run_type {text} NOT NULL,
  scan_type {text},
  status {text} NOT NULL DEFAULT 'completed',
  duration_ms {int},
  created_at {ts} NOT NULL DEFAULT {now}
);
CREATE INDEX agent_runs_project_idx ON agent_runs (project_id, created_at DESC);
CREATE INDEX agent_runs_user_idx ON agent_runs (user_id, created_at DESC);

CREATE TABLE agent_health_scores (
  id {id},
  project_id {uuid} NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  user_id {uuid},
  health_score {int} NOT NULL CHECK (health_score BETWEEN 0 AND 100),
  trend_delta {float},
  schema_score {int} NOT NULL DEFAULT 0,
  data_score {int} NOT NULL DEFAULT 0,
  performance_score {int} NOT NULL DEFAULT 0,
  security_score {int} NOT NULL DEFAULT 0,
  cache_score {int} NOT NULL DEFAULT 0,
  usage_score {int} NOT NULL DEFAULT 0,
  created_at {ts} NOT NULL DEFAULT {now}
);
CREATE INDEX agent_health_scores_project_idx ON agent_health_scores (project_id, created_at DESC);

CREATE TABLE agent_insights (
  id {id},
  project_id {uuid} NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  user_id {uuid},
  rule_key {text},
  severity {text} NOT NULL CHECK (severity IN ('critical', 'high', 'medium', 'low')),
  type {text} NOT NULL,
  message {text} NOT NULL,
  recommendation {text},
  table_name {text},
  approval_required {bool} NOT NULL DEFAULT {false},
  fix_sql {text},
  fix_status {text},
  created_at {ts} NOT NULL DEFAULT {now},
  updated_at {ts} NOT NULL DEFAULT {now},
  UNIQUE (project_id, rule_key)
);
CREATE INDEX agent_insights_project_idx ON agent_insights (project_id, created_at DESC);

CREATE TABLE agent_reports (
  id {id},
  project_id {uuid} NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  user_id {uuid},
  report_type {text} NOT NULL,
  severity {text},
  report_json {json} NOT NULL DEFAULT '{}',
  created_at {ts} NOT NULL DEFAULT {now}
);
CREATE INDEX agent_reports_project_idx ON agent_reports (project_id, created_at DESC);

CREATE TABLE agent_conversations (
  id {id},
  project_id {uuid} REFERENCES projects (id) ON DELETE CASCADE,
  user_id {uuid} NOT NULL,
  title {text},
  created_at {ts} NOT NULL DEFAULT {now},
  updated_at {ts} NOT NULL DEFAULT {now}
);
CREATE INDEX agent_conversations_user_idx ON agent_conversations (user_id, updated_at DESC);
CREATE INDEX agent_conversations_project_idx ON agent_conversations (project_id, updated_at DESC);

CREATE TABLE agent_messages (
  id {id},
  conversation_id {uuid} NOT NULL REFERENCES agent_conversations (id) ON DELETE CASCADE,
  role {text} NOT NULL CHECK (role IN ('user', 'assistant', 'system')),
  content {text},
  text {text},
  link {text},
  provider {text},
  action {json},
  created_at {ts} NOT NULL DEFAULT {now}
);
CREATE INDEX agent_messages_conversation_idx ON agent_messages (conversation_id, created_at);

CREATE TABLE agent_approval_queue (
  id {id},
  project_id {uuid} NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  user_id {uuid},
  message_id {uuid} REFERENCES agent_messages (id) ON DELETE SET NULL,
  status {text} NOT NULL DEFAULT 'pending'
    CHECK (status IN ('pending', 'approved', 'executed', 'rejected', 'failed')),
  action_type {text} NOT NULL,
  target_table {text},
  impact_summary {text},
  risk_level {text},
  preview_sql {text} NOT NULL,
  risks {json} NOT NULL DEFAULT '[]',
  executed_at {ts},
  execution_result {json},
  created_at {ts} NOT NULL DEFAULT {now}
);
CREATE INDEX agent_approval_queue_project_idx ON agent_approval_queue (project_id, created_at DESC);

CREATE TABLE agent_tool_logs (
  id {id},
  project_id {uuid} REFERENCES projects (id) ON DELETE CASCADE,
  user_id {uuid},
  run_id {uuid} REFERENCES agent_runs (id) ON DELETE SET NULL,
  tool_name {text} NOT NULL,
  category {text} NOT NULL,
  status {text} NOT NULL DEFAULT 'running' CHECK (status IN ('success', 'failed', 'running')),
  duration_ms {int},
  created_at {ts} NOT NULL DEFAULT {now}
);
CREATE INDEX agent_tool_logs_project_idx ON agent_tool_logs (project_id, created_at DESC);
CREATE INDEX agent_tool_logs_created_idx ON agent_tool_logs (created_at);

CREATE TABLE orla_conversations (
  id {id},
  user_id {uuid} NOT NULL,
  title {text},
  created_at {ts} NOT NULL DEFAULT {now},
  updated_at {ts} NOT NULL DEFAULT {now}
);
CREATE INDEX orla_conversations_user_idx ON orla_conversations (user_id, updated_at DESC);

CREATE TABLE orla_messages (
  id {id},
  conversation_id {uuid} NOT NULL REFERENCES orla_conversations (id) ON DELETE CASCADE,
  role {text} NOT NULL,
  content {text},
  provider_used {text},
  tokens_used {int} NOT NULL DEFAULT 0,
  actions {json} NOT NULL DEFAULT '[]',
  metadata {json} NOT NULL DEFAULT '{}',
  created_at {ts} NOT NULL DEFAULT {now}
);
CREATE INDEX orla_messages_conversation_idx ON orla_messages (conversation_id, created_at);

CREATE TABLE playground_scenarios (
  id {id},
  project_id {uuid} NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  user_id {uuid} NOT NULL,
  name {text} NOT NULL,
  inputs {json} NOT NULL DEFAULT '{}',
  created_at {ts} NOT NULL DEFAULT {now},
  updated_at {ts} NOT NULL DEFAULT {now}
);
CREATE INDEX playground_scenarios_project_idx ON playground_scenarios (project_id, created_at DESC);
CREATE INDEX playground_scenarios_user_idx ON playground_scenarios (user_id);
)sql";

// Money: preferences, cost snapshots, revenue sources, expenses, exchange rates, usage.
constexpr std::string_view kFinance = R"sql(
CREATE TABLE project_finance_preferences (
  id {id},
  user_id {uuid} NOT NULL,
  project_id {uuid} NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  display_currency {text},
  billing_amount_divisor {text},
  created_at {ts} NOT NULL DEFAULT {now},
  updated_at {ts} NOT NULL DEFAULT {now},
  UNIQUE (user_id, project_id)
);

CREATE TABLE project_cost_snapshots (
  id {id},
  project_id {uuid} NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  user_id {uuid} NOT NULL,
  snapshot_date {date} NOT NULL,
  compute_hours {float},
  egress_gb {float},
  storage_gb {float},
  monthly_cost_usd {numeric},
  projected_cost_usd {numeric},
  raw_usage {json} NOT NULL DEFAULT '{}',
  created_at {ts} NOT NULL DEFAULT {now},
  updated_at {ts} NOT NULL DEFAULT {now},
  UNIQUE (user_id, project_id, snapshot_date)
);
CREATE INDEX project_cost_snapshots_user_date_idx ON project_cost_snapshots (user_id, snapshot_date);

CREATE TABLE finance_sources (
  id {id},
  user_id {uuid} NOT NULL,
  project_id {uuid} NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  table_name {text} NOT NULL,
  type {text} NOT NULL CHECK (type IN ('payments', 'subscriptions', 'orders', 'other')),
  amount_column {text},
  plan_code_column {text},
  pricing_map {json},
  plan_lookup_table {text},
  plan_lookup_code_column {text},
  plan_lookup_amount_column {text},
  date_column {text} NOT NULL,
  status_column {text},
  status_success_value {text},
  currency {text} NOT NULL DEFAULT 'USD' CHECK ({upper3:currency}),
  created_at {ts} NOT NULL DEFAULT {now},
  updated_at {ts} NOT NULL DEFAULT {now}
);
CREATE INDEX finance_sources_project_idx ON finance_sources (project_id, created_at);

CREATE TABLE finance_expenses (
  id {id},
  user_id {uuid} NOT NULL,
  project_id {uuid} REFERENCES projects (id) ON DELETE CASCADE,
  title {text} NOT NULL,
  category {text} NOT NULL DEFAULT 'other',
  amount {numeric} NOT NULL CHECK (amount > 0),
  currency {text} NOT NULL DEFAULT 'USD' CHECK ({upper3:currency}),
  supplier {text},
  recurring {bool} NOT NULL DEFAULT {false},
  date_paid {date},
  recurring_period_start {date},
  recurring_period_end {date},
  expense_date {date},
  notes {text},
  created_at {ts} NOT NULL DEFAULT {now},
  updated_at {ts} NOT NULL DEFAULT {now}
);
CREATE INDEX finance_expenses_user_idx ON finance_expenses (user_id, created_at DESC);
CREATE INDEX finance_expenses_project_idx ON finance_expenses (project_id, created_at DESC);

CREATE TABLE finance_fx_rates (
  currency {text} NOT NULL CHECK ({upper3:currency}),
  per_usd {numeric} NOT NULL CHECK (per_usd > 0),
  valid_from {date} NOT NULL,
  PRIMARY KEY (currency, valid_from)
);

CREATE TABLE proxy_usage (
  project_id {uuid} NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  month {text} NOT NULL,
  request_count {int} NOT NULL DEFAULT 0,
  answer_bytes {int} NOT NULL DEFAULT 0,
  updated_at {ts} NOT NULL DEFAULT {now},
  PRIMARY KEY (project_id, month)
);
)sql";

// Tables whose updated_at follows every change.
constexpr std::array<std::string_view, 20> kTouched{"profiles",
                                                    "projects",
                                                    "project_credentials",
                                                    "user_resources",
                                                    "support_tickets",
                                                    "db_schema_cache",
                                                    "data_sync_jobs",
                                                    "user360_entities",
                                                    "job_schedules",
                                                    "keep_alive_settings",
                                                    "scheduler_state",
                                                    "agent_insights",
                                                    "agent_conversations",
                                                    "orla_conversations",
                                                    "playground_scenarios",
                                                    "project_finance_preferences",
                                                    "project_cost_snapshots",
                                                    "finance_sources",
                                                    "finance_expenses",
                                                    "proxy_usage"};

// An approval entry moves pending → approved|rejected, approved → executed|failed, never
// back; its SQL never changes after it was queued; a decided entry is mirrored into the chat
// message that queued it.
constexpr std::string_view kApprovalPostgres = R"sql(
CREATE FUNCTION varnel_approval_guard() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF NEW.preview_sql IS DISTINCT FROM OLD.preview_sql THEN
    RAISE EXCEPTION 'preview_sql cannot be changed' USING ERRCODE = 'P0001';
  END IF;
  IF NEW.status IS DISTINCT FROM OLD.status THEN
    IF NOT ((OLD.status = 'pending' AND NEW.status IN ('approved', 'rejected'))
         OR (OLD.status = 'approved' AND NEW.status IN ('executed', 'failed'))) THEN
      RAISE EXCEPTION 'invalid status transition' USING ERRCODE = 'P0001';
    END IF;
  ELSIF OLD.status <> 'pending' THEN
    RAISE EXCEPTION 'approval entry already decided' USING ERRCODE = 'P0001';
  END IF;
  IF (NEW.executed_at IS DISTINCT FROM OLD.executed_at
      OR NEW.execution_result IS DISTINCT FROM OLD.execution_result)
     AND NEW.status NOT IN ('executed', 'failed') THEN
    RAISE EXCEPTION 'executed_at and execution_result are set only with executed or failed'
      USING ERRCODE = 'P0001';
  END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER agent_approval_queue_guard BEFORE UPDATE ON agent_approval_queue
  FOR EACH ROW EXECUTE FUNCTION varnel_approval_guard();

CREATE FUNCTION varnel_approval_mirror() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF NEW.message_id IS NOT NULL AND NEW.status IS DISTINCT FROM OLD.status
     AND NEW.status IN ('executed', 'rejected', 'failed') THEN
    UPDATE agent_messages SET action = CASE WHEN NEW.status = 'failed'
        THEN COALESCE(action, '{}'::jsonb) || jsonb_build_object('queued', false, 'status', 'failed',
               'error', COALESCE(NEW.execution_result ->> 'error', 'Execution failed'))
        ELSE COALESCE(action, '{}'::jsonb) || jsonb_build_object('queued', false, 'status', NEW.status)
      END
      WHERE id = NEW.message_id;
  END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER agent_approval_queue_mirror AFTER UPDATE ON agent_approval_queue
  FOR EACH ROW EXECUTE FUNCTION varnel_approval_mirror();
)sql";

// SQLite trigger bodies have no IF, so each rule of the Postgres guard becomes one SELECT
// RAISE(ABORT, ...) that aborts only when its WHERE holds. Here IS and IS NOT compare NULLs as
// values, the way IS NOT DISTINCT FROM and IS DISTINCT FROM do. Example: approved to rejected
// meets the second WHERE and aborts, and an update that leaves an executed row's status unchanged
// meets the third. The mirror fires only for updates that name status and pass its WHEN.
// json('false') stores a JSON false rather than the text 'false', and a NULL action starts as an
// empty object.
constexpr std::string_view kApprovalSqlite = R"sql(
CREATE TRIGGER agent_approval_queue_guard BEFORE UPDATE ON agent_approval_queue FOR EACH ROW
BEGIN
  SELECT RAISE(ABORT, 'preview_sql cannot be changed')
    WHERE NEW.preview_sql IS NOT OLD.preview_sql;
  SELECT RAISE(ABORT, 'invalid status transition')
    WHERE NEW.status IS NOT OLD.status
      AND NOT ((OLD.status = 'pending' AND NEW.status IN ('approved', 'rejected'))
            OR (OLD.status = 'approved' AND NEW.status IN ('executed', 'failed')));
  SELECT RAISE(ABORT, 'approval entry already decided')
    WHERE NEW.status IS OLD.status AND OLD.status <> 'pending';
  SELECT RAISE(ABORT, 'executed_at and execution_result are set only with executed or failed')
    WHERE (NEW.executed_at IS NOT OLD.executed_at
           OR NEW.execution_result IS NOT OLD.execution_result)
      AND NEW.status NOT IN ('executed', 'failed');
END;

CREATE TRIGGER agent_approval_queue_mirror AFTER UPDATE OF status ON agent_approval_queue
  FOR EACH ROW
  WHEN NEW.message_id IS NOT NULL AND NEW.status IS NOT OLD.status
    AND NEW.status IN ('executed', 'rejected', 'failed')
BEGIN
  UPDATE agent_messages SET action = CASE WHEN NEW.status = 'failed'
      THEN json_set(COALESCE(action, '{}'), '$.queued', json('false'), '$.status', 'failed',
                    '$.error', COALESCE(json_extract(NEW.execution_result, '$.error'),
                                        'Execution failed'))
      ELSE json_set(COALESCE(action, '{}'), '$.queued', json('false'), '$.status', NEW.status)
    END
    WHERE id = NEW.message_id;
END;
)sql";

// Assembles app_0001_tables, the migration that creates every table of the five parts. Both SQL
// texts end in the same order: tables and indexes from the template, then the update-time
// triggers, then the approval triggers. Only the joined parts pass through
// migration_from_template. The trigger SQL is added to the strings it returned, so it goes in as
// written, with literal '{}' JSON and jsonb casts and no slots. Every trigger text comes after the
// tables, since SQLite and Postgres both refuse CREATE TRIGGER on a table that does not exist yet.
Migration build_tables() {
  // The template text enforces several rules. projects.mysql_password accepts only NULL, while
  // has_mysql_password and the other has_ flags record whether a key is present.
  // project_credentials and keep_alive_settings use project_id as primary key, so each project has
  // at most one row. edge_function_deployments allows one is_active row per project and
  // function_slug through a partial unique index. agent_insights is unique on (project_id,
  // rule_key), and because both dialects treat NULLs as distinct in UNIQUE, rows with a NULL
  // rule_key never collide.
  std::string schema;
  // Order matters for Postgres, which checks REFERENCES targets when a table is created.
  // kAccountsProjects defines projects, which the later parts' foreign keys point at. Inside
  // kAgent, agent_runs and agent_conversations precede agent_tool_logs and agent_messages, which
  // reference them. No separator is needed: each raw literal opens with a newline after its
  // delimiter and closes with a semicolon and a newline, so the last statement of one part and the
  // first of the next stay apart.
  for (std::string_view part : {kAccountsProjects, kExplorer, kOperations, kAgent, kFinance}) {
    schema += part;
  }
  // Turns the single template into the Migration's sqlite_sql and postgres_sql strings under the
  // name app_0001_tables. From here on, text must be added to each string separately and must
  // already be valid SQL for that dialect. Deleting a project removes its rows in tables declared
  // ON DELETE CASCADE, while feedbacks and support_tickets keep theirs with project_id set to
  // NULL. In SQLite these foreign key actions take effect only when the connection enables foreign
  // key enforcement.
  Migration m = migration_from_template("app_0001_tables", schema);
  // Postgres attaches a trigger to a function that must already exist, while a SQLite trigger
  // carries its body inline. The shared touch function therefore goes into postgres_sql only,
  // once, ahead of the loop that adds the per-table triggers.
  m.postgres_sql += touch_function_sql(Dialect::postgres);
  // kTouched names 20 tables, each created above with an updated_at column, and a table gets the
  // touch trigger only if its name is here. Adding a name also means raising the array's declared
  // size, since more than 20 initializers do not compile.
  for (std::string_view table : kTouched) {
    // Each table name yields one SQLite trigger and one Postgres trigger in the same iteration, so
    // the two texts always cover the same tables. With 20 names, each text gains 20 triggers.
    m.sqlite_sql += touch_trigger_sql(table, Dialect::sqlite);
    // These Postgres triggers land after the touch function appended above the loop.
    m.postgres_sql += touch_trigger_sql(table, Dialect::postgres);
  }
  // Added after the loop and after every table, because these triggers are attached to
  // agent_approval_queue and update agent_messages, both created in kAgent. Example for both
  // dialects: a message whose action is {"queued": true}, and a move to failed whose
  // execution_result is {"error": "timeout"}, leaves {"queued": false, "status": "failed",
  // "error": "timeout"} in the message. If execution_result has no error key, the text 'Execution
  // failed' is used. Other keys already in action are kept.
  m.sqlite_sql += kApprovalSqlite;
  // The Postgres guard runs BEFORE UPDATE and checks in order. First, preview_sql must be
  // unchanged. Next, a status change must be pending to approved or rejected, or approved to
  // executed or failed, and an update that keeps the status is allowed only on a pending row.
  // Last, executed_at and execution_result may change only when the new status is executed or
  // failed. Because a decided row rejects every later update, those two columns must be filled in
  // the same statement that moves approved to executed or failed. The mirror runs AFTER UPDATE for
  // every update and tests the status change itself.
  m.postgres_sql += kApprovalPostgres;
  return m;
}

}  // namespace

// The acknowledgement documents of onboarding (PDF, base64), served by signed links only; not
// part of the table API.
constexpr std::string_view kAccountDocuments = R"sql(
CREATE TABLE account_documents (
  id {id},
  user_id {uuid} NOT NULL,
  resource_type {text} NOT NULL,
  content_type {text} NOT NULL,
  body {text} NOT NULL,
  created_at {ts} NOT NULL DEFAULT {now},
  UNIQUE (user_id, resource_type)
);
)sql";

// The outcome of the last real connection attempt of each project, so status lines follow what
// the database answered rather than what was stored; and presence flags for the optional keys.
constexpr std::string_view kConnectionStatus = R"sql(
CREATE TABLE project_connection_status (
  id {id},
  project_id {uuid} NOT NULL UNIQUE REFERENCES projects (id) ON DELETE CASCADE,
  checked_at {ts} NOT NULL,
  ok {bool} NOT NULL,
  reason {text},
  last_ok_at {ts}
);
ALTER TABLE projects ADD COLUMN has_neon_api_key {bool} NOT NULL DEFAULT {false};
ALTER TABLE projects ADD COLUMN has_mongodb_api_key {bool} NOT NULL DEFAULT {false};
)sql";

// Background runs, one row per job key (a daily job, or one project's notification check).
// Times are milliseconds since the epoch so the claim compares plain numbers in both dialects;
// a run is taken by one conditional UPDATE, so two servers on one store never run it twice.
constexpr std::string_view kScheduler = R"sql(
CREATE TABLE scheduled_runs (
  job_key {text} PRIMARY KEY NOT NULL,
  state {text} NOT NULL DEFAULT 'idle' CHECK (state IN ('idle', 'running')),
  running_by {text},
  started_at_ms {int},
  next_due_ms {int} NOT NULL DEFAULT 0,
  finished_at_ms {int},
  last_status {text} CHECK (last_status IS NULL OR
                            last_status IN ('success', 'error', 'interrupted')),
  last_error {text},
  updated_at {ts} NOT NULL DEFAULT {now}
);
CREATE INDEX scheduled_runs_running_idx ON scheduled_runs (state, running_by);
)sql";

// The monitoring overview counts a project's statements of one day every 15 s: an index that
// holds every column it reads answers from the index alone. Its slowest statements are read
// longest first, and the error lines of the logs have their own path, so neither list walks
// every row of the day.
constexpr std::string_view kOperationsLogs = R"sql(
CREATE INDEX db_query_logs_overview_idx
  ON db_query_logs (db_connection_id, created_at, status, execution_time_ms);
CREATE INDEX db_query_logs_duration_idx
  ON db_query_logs (db_connection_id, execution_time_ms, created_at);
CREATE INDEX project_logs_level_idx ON project_logs (project_id, level, created_at);
)sql";

// A keep-alive ping is recorded `running` before its request goes out and closed after; the
// process that runs it is named so that its own restart closes what it left behind.
constexpr std::string_view kHealthKeepAlive = R"sql(
ALTER TABLE keep_alive_pings ADD COLUMN running_by {text};
CREATE INDEX keep_alive_pings_running_idx ON keep_alive_pings (status, running_by);
)sql";

// The list lives in a function-local static, so build_tables and the template calls run once, on
// the first call. C++ guarantees a single initialization even when first calls happen at the same
// time. Every caller receives a const reference to the same vector, valid until the program ends.
const std::vector<Migration>& app_migrations() {
  // Entries are listed after what they depend on. app_0003 and app_0007 ALTER projects and
  // keep_alive_pings, and app_0003 and app_0005 reference or index tables from app_0001, so none
  // of them can run before it. Each later entry comes from migration_from_template alone, so it
  // adds no touch or approval trigger text. app_0003 keeps at most one status row per project
  // through its UNIQUE project_id, and deleting the project removes that row. In scheduled_runs,
  // state admits only idle or running, and last_status may also be NULL.
  static const std::vector<Migration> migrations{
      build_tables(),
      migration_from_template("app_0002_account_documents", kAccountDocuments),
      migration_from_template("app_0003_connection_status", kConnectionStatus),
      migration_from_template("app_0004_scheduler", kScheduler),
      migration_from_template("app_0005_operations_logs", kOperationsLogs),
      migration_from_template("app_0007_health_keepalive", kHealthKeepAlive)};
  // Returns the reference to the static vector, which, being const, is never changed after it is
  // built.
  return migrations;
}

}  // namespace varnel::store
