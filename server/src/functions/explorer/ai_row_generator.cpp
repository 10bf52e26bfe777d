// `ai-row-generator`: row templates for the insert-row dialog (functions/row_templates.hpp). Reads
// up to 200 rows of the caller's table besides the sample rows the dialog sends.
#include "functions/builtin.hpp"
#include "functions/explorer/row_templates.hpp"
#include "functions/projects/project_access.hpp"

namespace varnel::functions {
namespace {

namespace json = boost::json;
using core::ApiError;

// Reads the project as named by `projectId`. The sample rows the dialog sent are always used; the
// table's rows are added when the read succeeds.
json::value ai_row_generator(Context& context, const json::object& body) {
  const proxy::Project project = proxy::owned_project(context, body, "projectId");
  const rowgen::Request request = rowgen::parse_request(body);
  json::array table_rows;
  std::string note;
  try {
    auto provider = proxy::open_provider(context, project);
    providers::RowsRequest read;
    read.table = request.table;
    // Reads at most 200 rows and skips the count, since only sample values are needed.
    read.limit = 200;
    read.with_count = false;
    providers::RowsPage page = provider->rows(read);
    table_rows = std::move(page.rows);
  } catch (const providers::ProviderError& e) {
    // A missing table is an error for the caller. Any other provider failure only lowers the
    // quality, leaving a note and the sent rows.
    if (e.kind() == providers::ErrorKind::not_found) throw proxy::api_error(e);
    note = "The table could not be read, so only the sent rows were used.";
  } catch (const ApiError& e) {
    // 403 and 404 are access or existence errors and propagate; other API errors fall back like
    // provider failures.
    if (e.status == 403 || e.status == 404) throw;
    note = "The table could not be read, so only the sent rows were used.";
  }
  const json::array observed = rowgen::merge_observed(request.sample_rows, std::move(table_rows));
  json::array templates =
      rowgen::build_templates(request, observed, std::chrono::system_clock::now());
  std::string engine = "builtin";
  if (context.ai != nullptr) {
    json::array worded = rowgen::worded_templates(*context.ai, request, templates);
    // The model's wording replaces the built-in templates only when it returns a non-empty list,
    // so `engine` reports which set was answered.
    if (!worded.empty()) {
      templates = std::move(worded);
      engine = "ai";
    }
  }
  json::object answer{{"templates", std::move(templates)}, {"engine", engine}};
  if (!note.empty()) answer["note"] = note;
  return answer;
}

}  // namespace

void register_ai_row_generator(Registry& registry) {
  registry.add("ai-row-generator", ai_row_generator);
}

}  // namespace varnel::functions
