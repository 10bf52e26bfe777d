/*
 * Writes log lines with a level, either to standard error or to a sink installed by a test. The
 * level and the sink live in one function-local object created on first use, and every call takes
 * its mutex. Lines from different threads therefore do not interleave, and a ScopedSink swap
 * cannot overlap a write. VARNEL_LOG is read once, when that object is created.
 */
#include "log.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace varnel::shell::log {
namespace {

Level level_from_environment() {
  const char* value = std::getenv("VARNEL_LOG");
  if (value == nullptr) return Level::Warn;
  const std::string_view v{value};
  // Unknown or misspelt values fall back to warn.
  if (v == "debug" || v == "trace") return Level::Debug;
  if (v == "info") return Level::Info;
  if (v == "error") return Level::Error;
  return Level::Warn;
}

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "error";
    case Level::Warn:
      return "warn";
    case Level::Info:
      return "info";
    case Level::Debug:
      return "debug";
  }
  return "log";
}

// Lines carry the time since start-up, so slow phases show in the log.
const auto k_started = std::chrono::steady_clock::now();

struct State {
  std::mutex mutex;
  Level level = level_from_environment();
  Sink sink;
};

State& state() {
  static State instance;
  return instance;
}

}  // namespace

bool enabled(Level level) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Lower numbers are more severe, so a level passes when it is at or below the configured one.
  return level <= s.level;
}

void write(Level level, std::string_view message) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (level > s.level) return;
  if (s.sink) {
    // The sink runs while the mutex is held, so a sink that logs would block on the same
    // std::mutex.
    s.sink(level, message);
    return;
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - k_started);
  std::string line = "[varnel +" + std::to_string(elapsed.count()) + "ms] ";
  line += level_name(level);
  line += ": ";
  line += message;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

ScopedSink::ScopedSink(Sink sink, Level level) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // The previous sink and level are restored by the destructor, so nested scopes unwind in reverse
  // order.
  previous_sink_ = std::move(s.sink);
  previous_level_ = s.level;
  s.sink = std::move(sink);
  s.level = level;
}

ScopedSink::~ScopedSink() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.sink = std::move(previous_sink_);
  s.level = previous_level_;
}

}  // namespace varnel::shell::log
