/*
 * Asks a chat completions endpoint to word the answer and falls back to the request's draft
 * whenever it cannot. complete builds a JSON body of model, temperature and messages and posts it
 * through core::HttpClient with the configured timeouts and a 4 MiB answer cap. On status 200 it
 * takes choices[0].message.content when that is a string. A non-200 status, a body without that
 * text, or a std::runtime_error from the client is logged with the request's purpose and answered
 * with the draft, with from_model false. A client is made for each call, and the config is only
 * read.
 */
#include "ai/chat_completions_engine.hpp"

#include <spdlog/spdlog.h>

#include <boost/json.hpp>
#include <optional>

#include "core/http_client.hpp"

namespace varnel::ai {
namespace {

namespace json = boost::json;

constexpr std::size_t kMaxAnswerBytes = 4 * 1024 * 1024;

std::string request_body(const std::string& model, const ChatRequest& request) {
  json::array messages;
  for (const auto& m : request.messages) {
    messages.push_back(json::object{{"role", m.role}, {"content", m.content}});
  }
  return json::serialize(json::object{
      {"model", model}, {"temperature", request.temperature}, {"messages", std::move(messages)}});
}

// choices[0].message.content of a chat completion, when it is there and is text.
std::optional<std::string> answer_content(const std::string& body) {
  // Parsing with an error code means a malformed body gives no content instead of an exception.
  boost::system::error_code ec;
  const json::value reply = json::parse(body, ec);
  if (ec || !reply.is_object()) return std::nullopt;
  const auto* choices = reply.as_object().if_contains("choices");
  if (choices == nullptr || !choices->is_array() || choices->as_array().empty() ||
      !choices->as_array()[0].is_object()) {
    return std::nullopt;
  }
  const auto* message = choices->as_array()[0].as_object().if_contains("message");
  if (message == nullptr || !message->is_object()) return std::nullopt;
  const auto* content = message->as_object().if_contains("content");
  if (content == nullptr || !content->is_string()) return std::nullopt;
  return std::string(content->get_string());
}

}  // namespace

ChatReply ChatCompletionsEngine::complete(const ChatRequest& request) const {
  core::HttpRequest call;
  call.method = "POST";
  call.url = config_.url;
  call.headers = {"Content-Type: application/json", "Accept: application/json"};
  call.body = request_body(config_.model, request);
  call.timeouts = {config_.connect_timeout, config_.timeout};
  call.max_answer_bytes = kMaxAnswerBytes;
  std::string failure;
  // Only std::runtime_error is caught; any other exception leaves complete.
  try {
    core::HttpClient client;
    const core::HttpResponse response = client.send(call);
    if (response.status == 200) {
      if (auto content = answer_content(response.body)) return ChatReply{std::move(*content), true};
      failure = "an answer without message content";
    } else {
      failure = "status " + std::to_string(response.status);
    }
  } catch (const std::runtime_error& e) {
    failure = e.what();
  }
  spdlog::warn("[{}] AI engine unavailable ({}), built-in answer used", request.purpose, failure);
  return ChatReply{request.draft, false};
}

}  // namespace varnel::ai
