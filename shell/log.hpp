#pragma once

#include <functional>
#include <string_view>

// A tiny logger for the shell. The level comes from VARNEL_LOG (error, warn, info, debug;
// default warn); lines go to standard error unless a test installs its own sink.
namespace varnel::shell::log {

enum class Level { Error = 0, Warn = 1, Info = 2, Debug = 3 };

using Sink = std::function<void(Level, std::string_view)>;

bool enabled(Level level);
void write(Level level, std::string_view message);

inline void error(std::string_view message) { write(Level::Error, message); }
inline void warn(std::string_view message) { write(Level::Warn, message); }
inline void info(std::string_view message) { write(Level::Info, message); }
inline void debug(std::string_view message) { write(Level::Debug, message); }

// Replaces the sink and the level until destroyed; for tests.
class ScopedSink {
 public:
  ScopedSink(Sink sink, Level level);
  ~ScopedSink();
  ScopedSink(const ScopedSink&) = delete;
  ScopedSink& operator=(const ScopedSink&) = delete;

 private:
  Sink previous_sink_;
  Level previous_level_;
};

}  // namespace varnel::shell::log
