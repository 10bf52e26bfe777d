// `project-proxy` · `ai-run`: the assistant's answer to a prompt. A prompt a handler recognises
// is answered from what it carries, worded by the model when one is configured; any other
// prompt needs the model.
#include "ai/prompt_handlers.hpp"
#include "ai/table_explanation.hpp"
#include "core/api_error.hpp"
#include "core/json_fields.hpp"
#include "functions/projects/project_access.hpp"

namespace varnel::functions::proxy {
namespace {

namespace json = boost::json;
using core::ApiError;

constexpr std::size_t kMaxPromptBytes = 256 * 1024;

json::value ai_run(ProjectCall& call) {
  Stopwatch watch;
  const std::string prompt = core::text_field(payload(call.body()), "prompt");
  // A prompt made only of spaces, tabs or line breaks counts as missing and gets 400.
  if (prompt.find_first_not_of(" \t\r\n") == std::string::npos) {
    throw ApiError(400, "A prompt is required.");
  }
  // The limit counts bytes: 262,144 passes, one more gives 413.
  if (prompt.size() > kMaxPromptBytes) {
    throw ApiError(413, "The prompt is longer than 256 KB.");
  }
  const ai::Engine* engine = call.context().ai;
  // An engine named "builtin" counts as having no model, the same as no engine at all.
  const bool has_model = engine != nullptr && engine->name() != "builtin";

  std::optional<ai::ChatRequest> request;
  try {
    // `compose` answers none for a prompt no handler recognises. A recognised but malformed prompt
    // throws `PromptError`, which becomes 400.
    request = ai::standard_prompt_handlers().compose(prompt);
  } catch (const ai::PromptError& e) {
    throw ApiError(400, e.what());
  }
  // An unrecognised prompt can only be answered by a model, so without one the answer is 422. With
  // a model, the raw prompt is sent under a fixed system message.
  if (!request) {
    if (!has_model) {
      throw ApiError(422,
                     "The built-in assistant answers only the prompts it knows (such as "
                     "explaining a table); other questions need an AI model configured on the "
                     "server.");
    }
    request = ai::ChatRequest{};
    request->purpose = "ai-run";
    request->messages = {{"system",
                          "You are the assistant of a database management application. Answer "
                          "clearly and briefly, in Markdown."},
                         {"user", prompt}};
  }
  const ai::ChatReply reply =
      has_model ? engine->complete(*request) : ai::ChatReply{request->draft, false};
  // An empty reply, from the model or from an empty draft, is reported as 502.
  if (reply.content.empty()) {
    throw ApiError(502, "The AI model did not answer; try again later.");
  }
  // `provider` and `model` both read "builtin" when the answer did not come from a model.
  // `elapsed_ms` covers the whole call, checks included.
  return json::object{
      {"interaction", json::object{{"response", reply.content},
                                   {"provider", reply.from_model ? "ai" : "builtin"},
                                   {"model", reply.from_model ? "auto" : "builtin"}}},
      {"elapsed_ms", watch.ms()}};
}

}  // namespace

// Registers `ai-run` as a project-proxy action.
void add_ai_actions(ProjectActionTable& table) { table.emplace("ai-run", ai_run); }

}  // namespace varnel::functions::proxy
