#pragma once
// An engine that asks a model behind an OpenAI-compatible chat completions endpoint
// (POST {model, messages, temperature} → choices[0].message.content). The endpoint is the
// operator's setting, not user input. Any failure — unreachable, a non-200 status, an answer
// without content — is logged and answered with the request's draft.
#include <chrono>
#include <string>

#include "ai/engine.hpp"

namespace varnel::ai {

struct ChatCompletionsConfig {
  std::string url;  // the full endpoint, e.g. "http://127.0.0.1:8000/v1/chat/completions"
  std::string model = "default";
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds timeout{15'000};
};

class ChatCompletionsEngine final : public Engine {
 public:
  explicit ChatCompletionsEngine(ChatCompletionsConfig config) : config_(std::move(config)) {}
  std::string_view name() const override { return "ai"; }
  ChatReply complete(const ChatRequest& request) const override;

 private:
  ChatCompletionsConfig config_;
};

}  // namespace varnel::ai
