#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "../../fakes/fake_chat_completions_server.hpp"
#include "ai/builtin_engine.hpp"
#include "ai/chat_completions_engine.hpp"
#include "ai/make_engine.hpp"

namespace varnel::ai {
namespace {

namespace json = boost::json;

ChatRequest question() {
  ChatRequest r;
  r.purpose = "test";
  r.messages = {{"system", "Answer in JSON."}, {"user", "Name three colours."}};
  r.draft = R"({"colours":["red","green","blue"]})";
  return r;
}

TEST(BuiltinEngine, AnswersWithTheDraftEveryTime) {
  const BuiltinEngine engine;
  EXPECT_EQ(engine.name(), "builtin");
  for (int i = 0; i < 3; ++i) {
    const ChatReply reply = engine.complete(question());
    EXPECT_EQ(reply.content, question().draft);
    EXPECT_FALSE(reply.from_model);
  }
}

TEST(ChatCompletionsEngine, SendsTheConversationAndReturnsTheModelsContent) {
  fakes::FakeChatCompletionsServer model;
  model.reply_with("cyan, magenta, yellow");
  const ChatCompletionsEngine engine({model.url(), "small-model"});
  EXPECT_EQ(engine.name(), "ai");

  const ChatReply reply = engine.complete(question());
  EXPECT_TRUE(reply.from_model);
  EXPECT_EQ(reply.content, "cyan, magenta, yellow");

  const auto seen = model.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  const json::object sent = json::parse(seen[0].body).as_object();
  EXPECT_EQ(sent.at("model"), "small-model");
  EXPECT_EQ(sent.at("temperature").to_number<double>(), 0.0);
  EXPECT_EQ(sent.at("messages"), json::parse(R"([{"role":"system","content":"Answer in JSON."},
                            {"role":"user","content":"Name three colours."}])"));
  EXPECT_FALSE(sent.contains("draft"));  // the draft is ours, not part of the protocol
}

TEST(ChatCompletionsEngine, FallsBackToTheDraftWhenTheModelCannotAnswer) {
  fakes::FakeChatCompletionsServer model;
  model.fail_with(503);
  EXPECT_EQ(ChatCompletionsEngine({model.url()}).complete(question()).content, question().draft);

  fakes::FakeHttpServer no_content([](const fakes::FakeHttpServer::Request&) {
    return fakes::FakeHttpServer::Response{200,
                                           R"({"choices":[{"message":{"role":"assistant"}}]})"};
  });
  fakes::FakeHttpServer not_json([](const fakes::FakeHttpServer::Request&) {
    return fakes::FakeHttpServer::Response{200, "<html>gateway</html>"};
  });
  std::string closed_url;
  {
    fakes::FakeChatCompletionsServer gone;
    closed_url = gone.url();
  }
  for (const std::string& url : {no_content.base_url(), not_json.base_url(), closed_url}) {
    const ChatReply reply = ChatCompletionsEngine({url}).complete(question());
    EXPECT_FALSE(reply.from_model) << url;
    EXPECT_EQ(reply.content, question().draft) << url;
  }
}

TEST(MakeEngine, TheModelEngineOnlyWhenAnUrlIsSet) {
  core::Settings settings;
  EXPECT_EQ(make_engine(settings)->name(), "builtin");
  settings.ai_url = "http://127.0.0.1:9/v1/chat/completions";
  EXPECT_EQ(make_engine(settings)->name(), "ai");
}

}  // namespace
}  // namespace varnel::ai
