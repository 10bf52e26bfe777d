#pragma once
// The assistant's free-text prompts, each answered by the first handler that recognises it. A
// handler works out the answer from what the prompt carries (the draft) and the words a model
// needs to improve it; the caller hands that request to the engine. With only the built-in
// engine, a prompt no handler knows has no answer.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ai/engine.hpp"

namespace varnel::ai {

// The chat request for `prompt`, none when the handler does not recognise it; a recognised but
// unusable prompt throws PromptError (table_explanation.hpp).
using PromptHandler = std::function<std::optional<ChatRequest>(const std::string& prompt)>;

class PromptHandlers {
 public:
  void add(PromptHandler handler) { handlers_.push_back(std::move(handler)); }
  // The request of the first handler that recognises `prompt`.
  std::optional<ChatRequest> compose(const std::string& prompt) const;

 private:
  std::vector<PromptHandler> handlers_;
};

// Every handler the server answers with, in the order they are tried.
PromptHandlers standard_prompt_handlers();

}  // namespace varnel::ai
