/*
 * Picks the engine: the built-in one when settings.ai_url is empty, else a chat completions engine
 * for that URL with the default model and timeouts.
 */
#include "ai/make_engine.hpp"

#include "ai/builtin_engine.hpp"
#include "ai/chat_completions_engine.hpp"

namespace varnel::ai {

std::unique_ptr<Engine> make_engine(const core::Settings& settings) {
  if (settings.ai_url.empty()) return std::make_unique<BuiltinEngine>();
  return std::make_unique<ChatCompletionsEngine>(ChatCompletionsConfig{settings.ai_url});
}

}  // namespace varnel::ai
