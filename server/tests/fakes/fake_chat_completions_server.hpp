#pragma once
// A FAKE OpenAI-compatible chat completions endpoint for tests: no model runs here. It answers
// every POST with the content it was given (or the status it was told to fail with) and keeps
// the requests, so tests can check what the engine sent.
#include <boost/json.hpp>
#include <mutex>
#include <optional>
#include <string>

#include "fake_http_server.hpp"

namespace varnel::fakes {

class FakeChatCompletionsServer {
 public:
  FakeChatCompletionsServer()
      : http_([this](const FakeHttpServer::Request& request) { return answer(request); }) {}

  // The full endpoint URL, as VARNEL_AI_URL would name it.
  std::string url() const { return http_.base_url() + "/v1/chat/completions"; }

  // The next answers carry this message content.
  void reply_with(std::string content) {
    std::lock_guard lock(mutex_);
    content_ = std::move(content);
    failure_status_.reset();
  }
  // The next answers are this HTTP status with an error body.
  void fail_with(int status) {
    std::lock_guard lock(mutex_);
    failure_status_ = status;
  }

  std::vector<FakeHttpServer::Request> requests() { return http_.requests(); }

 private:
  FakeHttpServer::Response answer(const FakeHttpServer::Request& request) {
    std::lock_guard lock(mutex_);
    if (request.method != "POST" || request.path != "/v1/chat/completions") return {404, "{}"};
    if (failure_status_) return {*failure_status_, R"({"error":{"message":"model overloaded"}})"};
    const boost::json::object reply{
        {"id", "chatcmpl-fake"},
        {"object", "chat.completion"},
        {"choices",
         boost::json::array{boost::json::object{
             {"index", 0},
             {"finish_reason", "stop"},
             {"message", boost::json::object{{"role", "assistant"}, {"content", content_}}}}}}};
    return {200, boost::json::serialize(reply)};
  }

  std::mutex mutex_;
  std::string content_ = "ok";
  std::optional<int> failure_status_;
  FakeHttpServer http_;  // last: stops before the members its handler reads go away
};

}  // namespace varnel::fakes
