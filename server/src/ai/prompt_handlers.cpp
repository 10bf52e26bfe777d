/*
 * compose tries the handlers in the order they were added and returns the first request; the
 * standard set holds only the table explanation handler.
 */
#include "ai/prompt_handlers.hpp"

#include "ai/table_explanation.hpp"

namespace varnel::ai {

std::optional<ChatRequest> PromptHandlers::compose(const std::string& prompt) const {
  for (const auto& handler : handlers_) {
    if (auto request = handler(prompt)) return request;
  }
  return std::nullopt;
}

PromptHandlers standard_prompt_handlers() {
  PromptHandlers handlers;
  handlers.add(table_explanation_request);
  return handlers;
}

}  // namespace varnel::ai
