#pragma once
// The deterministic engine: answers are what the caller computed from real schema and data,
// unchanged, so the same input always gives the same answer and no network is involved.
#include "ai/engine.hpp"

namespace varnel::ai {

class BuiltinEngine final : public Engine {
 public:
  std::string_view name() const override { return "builtin"; }
  ChatReply complete(const ChatRequest& request) const override;
};

}  // namespace varnel::ai
