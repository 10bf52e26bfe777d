#pragma once
// The engine the settings ask for: the chat completions engine when VARNEL_AI_URL is set, else
// the built-in one.
#include <memory>

#include "ai/engine.hpp"
#include "core/settings.hpp"

namespace varnel::ai {

std::unique_ptr<Engine> make_engine(const core::Settings& settings);

}  // namespace varnel::ai
