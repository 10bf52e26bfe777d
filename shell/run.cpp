#include "run.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "app_config.hpp"
#include "context_thread.hpp"
#include "launch_options.hpp"
#include "log.hpp"
#include "platform/platform.hpp"

namespace varnel::shell {
namespace {

constexpr int k_failure_status = 101;

bool environment_flag(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::string_view(value) == "1";
}

[[noreturn]] void fail(std::string message) {
  for (char& c : message) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  message += '\n';
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fflush(stderr);
  std::exit(k_failure_status);
}

AppContext make_context() {
  // Lets the start-up failure path be exercised end to end without a display.
  if (environment_flag("VARNEL_SHELL_TEST_FAIL_CONTEXT")) {
    throw std::runtime_error("failure requested by VARNEL_SHELL_TEST_FAIL_CONTEXT");
  }
  return generate_context(embedded_assets());
}

// The web view may send named commands; this program has none, so every name is unknown.
bool closed_command_handler(std::string_view /*command*/) { return false; }

}  // namespace

void run() {
  std::unique_ptr<platform::Platform> app = platform::create_default();
  app->set_command_handler(&closed_command_handler);

  ContextBuild built = build_context_on_thread(&make_context);
  switch (built.outcome) {
    case ContextBuild::Outcome::ThreadNotCreated:
      fail("unable to create thread with 8MiB stack: " +
           std::string(std::strerror(built.error_number)));
    case ContextBuild::Outcome::Panicked:
      fail("the generated application context panicked during creation: " + built.panic_message);
    case ContextBuild::Outcome::Built:
      break;
  }
  const AppContext& context = *built.context;

  try {
    const std::vector<std::string> arguments = platform::process_arguments();
    const LaunchOptions options = parse_launch_options(arguments, environment_flag("VARNEL_DEV"));
    for (const std::string& warning : options.warnings) log::warn(warning);

    const AssetServer server(*context.assets, context.config.content_security_policy);
    app->create_app(context.config, options);
    app->serve_scheme(k_app_scheme, server);
    app->create_window(context.config.windows.front(), context.default_window_icon,
                       initial_url(options, context.config));
    app->run_loop();
  } catch (const std::exception& e) {
    fail(std::string("error while running the application: ") + e.what());
  }
}

}  // namespace varnel::shell
