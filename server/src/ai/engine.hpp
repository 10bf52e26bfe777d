#pragma once
// The AI engine behind every feature that words an answer: row templates today; scans,
// reports and chat answers later. Callers work out their answer from real data first (the
// draft) and hand it over with the conversation; the engine gives back the text to show.
// The built-in engine answers with the draft, so the server works the same without a model;
// a model engine may word it better and falls back to the draft whenever it cannot.
// Engines are shared by all request threads: complete() must be safe to call concurrently.
#include <string>
#include <string_view>
#include <vector>

namespace varnel::ai {

struct ChatMessage {
  std::string role;  // "system", "user" or "assistant"
  std::string content;
};

struct ChatRequest {
  std::string purpose;  // names the feature in log lines, e.g. "row-templates"
  std::vector<ChatMessage> messages;
  std::string draft;  // the answer computed without a model, in the form the caller expects
  double temperature = 0;
};

struct ChatReply {
  std::string content;
  bool from_model = false;  // false: `content` is the request's draft
};

class Engine {
 public:
  virtual ~Engine() = default;
  // "builtin", or "ai" for an engine that asks a model.
  virtual std::string_view name() const = 0;
  virtual ChatReply complete(const ChatRequest& request) const = 0;
};

}  // namespace varnel::ai
