// project-proxy `ai-run`: the table explanation answered by the built-in engine, or worded by a
// model behind the chat completions fake; prompts nothing can answer are refused, never a 2xx.
#include "../../fakes/fake_chat_completions_server.hpp"
#include "ai/builtin_engine.hpp"
#include "ai/chat_completions_engine.hpp"
#include "data_plane/data_plane_fixture.hpp"

namespace varnel::functions::testing {
namespace {

// The prompt carries a single foreign key, orders.user_id to users.id, and the tests below look
// for exactly that relation in the built-in draft as the line "each row points to one `users`
// through `user_id`".
const std::string kExplainPrompt =
    "Explain what this table is for, how it relates to other tables, and common queries.\n\n"
    "Table JSON:\n"
    R"({"table": "orders", "primary_keys": ["id"],
        "foreign_keys": [{"column": "user_id", "references_table": "users",
                          "references_column": "id", "constraint": "orders_user_id_fkey"}],
        "columns": [{"name": "id", "type": "bigint", "nullable": false, "is_primary_key": true},
                    {"name": "user_id", "type": "uuid", "nullable": false, "is_primary_key": false}]})";

class AiRunTest : public DataPlaneTest {
 protected:
  void SetUp() override {
    DataPlaneTest::SetUp();
    if (IsSkipped()) return;
    // The action reads only the prompt: the project's database is never opened.
    project_ = add_project(owner_, "neon", "postgres",
                           {{"connection_string", "postgres://u@127.0.0.1:1/x"}});
  }
  // Sends provider and model "auto" through project-proxy as the owner and returns the answer
  // object; a refused call throws out of fn instead of returning, so refusals go through refused
  // below.
  json::object run(const std::string& prompt) {
    return proxy(project_, "ai-run",
                 {{"payload", {{"provider", "auto"}, {"model", "auto"}, {"prompt", prompt}}}})
        .as_object();
  }
  // Goes through failure, so the call ends with a status rather than a throw: 0 when it answered,
  // otherwise the HTTP status. Unlike run, the payload carries no model field.
  int refused(const std::string& prompt) {
    return failure("project-proxy", {{"project_id", project_},
                                     {"action", "ai-run"},
                                     {"payload", {{"provider", "auto"}, {"prompt", prompt}}}})
        .first;
  }
  std::string project_;
};

TEST_P(AiRunTest, TheBuiltInEngineExplainsATableAndRefusesOtherPrompts) {
  ai::BuiltinEngine builtin;
  // The same checks run twice: once with ai_ cleared and once with ai_ pointing at a
  // BuiltinEngine. Both must answer with provider "builtin" and the same draft line.
  for (ai::Engine* engine :
       {static_cast<ai::Engine*>(nullptr), static_cast<ai::Engine*>(&builtin)}) {
    ai_ = engine;
    const json::object answer = run(kExplainPrompt);
    const std::string response(answer.at("interaction").at("response").as_string());
    EXPECT_NE(response.find("- each row points to one `users` through `user_id`"),
              std::string::npos)
        << response;
    EXPECT_EQ(answer.at("interaction").at("provider"), json::value("builtin"));
    EXPECT_TRUE(answer.at("elapsed_ms").is_int64());

    // The engine has nothing to say to a free question, so it ends as 422. A blank prompt and a
    // Table JSON that does not parse are input errors and end as 400.
    EXPECT_EQ(refused("Which of my tables grew fastest?"), 422);
    EXPECT_EQ(refused("  "), 400);
    EXPECT_EQ(refused("Explain what this table is for\n\nTable JSON:\n{broken"), 400);
  }
}

TEST_P(AiRunTest, AModelWordsTheDraftAndAnswersOtherPrompts) {
  fakes::FakeChatCompletionsServer model;
  model.reply_with("The orders table records purchases.");
  // ai_ keeps a raw pointer to this engine on the stack, so the engine has to outlive every run
  // and refused call in this test.
  ai::ChatCompletionsEngine engine({model.url()});
  ai_ = &engine;
  const json::object answer = run(kExplainPrompt);
  EXPECT_EQ(answer.at("interaction").at("response"),
            json::value("The orders table records purchases."));
  EXPECT_EQ(answer.at("interaction").at("provider"), json::value("ai"));
  // The model saw the built-in draft next to the prompt.
  ASSERT_EQ(model.requests().size(), 1u);
  // The draft sentence appears in the one request body, so the table prompt reached the model with
  // the built-in explanation beside it.
  EXPECT_NE(model.requests()[0].body.find("each row points to one `users` through `user_id`"),
            std::string::npos);

  // A question the built-in engine cannot answer still goes to the model, which answers with its
  // configured reply.
  EXPECT_EQ(run("Which of my tables grew fastest?").at("interaction").at("response"),
            json::value("The orders table records purchases."));
  // A model that cannot answer: the draft for the table, a failure for a free question.
  model.fail_with(503);
  // After fail_with(503), the table prompt falls back to the built-in draft, which still names
  // `users`. The free question has no draft to fall back on, so it ends as 502.
  EXPECT_NE(
      std::string(run(kExplainPrompt).at("interaction").at("response").as_string()).find("`users`"),
      std::string::npos);
  EXPECT_EQ(refused("Which of my tables grew fastest?"), 502);
}

// Every test runs twice, once against a SQLite store and once against a PostgreSQL store, labelled
// by dialect_label.
INSTANTIATE_TEST_SUITE_P(Stores, AiRunTest, ::testing::Values(Dialect::sqlite, Dialect::postgres),
                         dialect_label);

}  // namespace
}  // namespace varnel::functions::testing
