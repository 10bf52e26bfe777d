#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "app_config.hpp"

namespace varnel::shell {

inline constexpr std::size_t k_context_stack_size = 8 * 1024 * 1024;
inline constexpr const char* k_context_thread_name = "varnel-context";

using ContextFactory = std::function<AppContext()>;

struct ContextBuild {
  enum class Outcome { Built, ThreadNotCreated, Panicked };
  Outcome outcome = Outcome::Built;
  std::unique_ptr<AppContext> context;  // set when Built
  int error_number = 0;                 // set when ThreadNotCreated
  std::string panic_message;            // set when Panicked
};

// Runs `factory` on its own thread with a `stack_size` stack, named k_context_thread_name, and
// waits for it. An exception escaping the factory is reported as Panicked, never rethrown.
ContextBuild build_context_on_thread(const ContextFactory& factory,
                                     std::size_t stack_size = k_context_stack_size);

}  // namespace varnel::shell
