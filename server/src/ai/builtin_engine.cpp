/*
 * Answers every request with its draft unchanged, marked as not from a model.
 */
#include "ai/builtin_engine.hpp"

namespace varnel::ai {

ChatReply BuiltinEngine::complete(const ChatRequest& request) const {
  return ChatReply{request.draft, false};
}

}  // namespace varnel::ai
