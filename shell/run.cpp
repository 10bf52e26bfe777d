/*
 * Starts the shell: it builds the application context on a separate thread, reads the launch
 * arguments, and uses the single-instance channel to decide whether to pass this launch to a
 * running shell or open its own window. When it opens its own window, it creates the app, serves
 * the embedded assets under the app scheme and opens the first configured window. If it owns the
 * channel, it also watches the listening socket so each handed-over address opens in the existing
 * window. A failed context build, or any exception after it, ends the process through fail.
 */
#include "run.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "app_config.hpp"
#include "context_thread.hpp"
#include "launch_options.hpp"
#include "log.hpp"
#include "platform/platform.hpp"
#include "single_instance.hpp"

namespace varnel::shell {
namespace {

// The status std::exit receives from fail for every start-up failure.
constexpr int k_failure_status = 101;

// Only the exact value "1" counts as set; "true", "yes" and an empty value all read as off.
bool environment_flag(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::string_view(value) == "1";
}

// Line breaks become spaces so the whole message stays on one stderr line; std::exit means control
// never returns to the caller.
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

// Returns nullopt only when no runtime folder is known; a channel whose claim failed is still
// returned with role Unavailable, so run opens a window without accepting hand-overs.
std::optional<InstanceChannel> claim_instance(const std::string& application_id) {
  const std::optional<std::string> folder = instance_folder(application_id);
  if (!folder) {
    log::debug("XDG_RUNTIME_DIR not set: links cannot reach a running shell");
    return std::nullopt;
  }
  InstanceChannel channel = InstanceChannel::claim(*folder);
  if (channel.role() == InstanceChannel::Role::Unavailable) {
    log::warn("running without a hand-over channel: " + channel.reason());
  }
  return channel;
}

// True when the running shell took the address (or the request to come forward).
bool hand_over_to_running_shell(const InstanceChannel& channel, const LaunchOptions& options) {
  // With no address on the command line the line carries an empty address, which the running
  // shell's serve_one turns into an empty path, so it only comes forward.
  const std::string address =
      options.address_given ? std::string(k_app_origin) + options.start_path : std::string();
  // The launcher's token lets the running window take the focus instead of only flashing.
  const char* token = std::getenv("XDG_ACTIVATION_TOKEN");
  if (token == nullptr) token = std::getenv("DESKTOP_STARTUP_ID");
  // Refused still returns true: the running shell answered, so this process ends instead of
  // opening a second window; only NoAnswer falls through to a window of our own.
  switch (hand_over(channel.socket_path(), handover_line(address, token ? token : ""))) {
    case HandOverResult::Delivered:
      log::debug("handed over to the running shell");
      return true;
    case HandOverResult::Refused:
      log::warn("the running shell refused the address");
      return true;
    case HandOverResult::NoAnswer:
      log::warn("the running shell does not answer; opening a window of our own");
      return false;
  }
  return false;
}

// The web view may send named commands; this program has none, so every name is unknown.
bool closed_command_handler(std::string_view /*command*/) { return false; }

}  // namespace

// The command handler is set before create_app, as the platform requires.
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
  // Dereferenced only after the switch has ruled out both failure outcomes.
  const AppContext& context = *built.context;

  try {
    const std::vector<std::string> arguments = platform::process_arguments();
    // The arguments are copied out first because this call blanks their query and fragment.
    platform::hide_argument_secrets();
    const LaunchOptions options = parse_launch_options(arguments, environment_flag("VARNEL_DEV"));
    for (const std::string& warning : options.warnings) log::warn(warning);

    std::optional<InstanceChannel> instance = claim_instance(context.config.identifier);
    // Automation runs never hand over, so each one gets its own window even while another shell is
    // running.
    if (instance && instance->role() == InstanceChannel::Role::Secondary && !options.automation) {
      if (hand_over_to_running_shell(*instance, options)) return;
    }

    // Declared in this scope so it outlives run_loop below, as serve_scheme requires.
    const AssetServer server(*context.assets, context.config.content_security_policy);
    app->create_app(context.config, options);
    app->serve_scheme(k_app_scheme, server);
    // The configuration must list at least one window; only the first is created here.
    app->create_window(context.config.windows.front(), context.default_window_icon,
                       initial_url(options, context.config));
    // Only the lock holder listens; a Secondary whose hand-over got no answer runs without
    // accepting hand-overs.
    if (instance && instance->role() == InstanceChannel::Role::Primary) {
      InstanceChannel& channel = *instance;
      platform::Platform& platform = *app;
      // Both captures are locals of this scope that live until run_loop returns; each readiness
      // event serves exactly one connection.
      app->watch_fd(channel.listen_fd(), [&channel, &platform] {
        if (const std::optional<Handover> handover = channel.serve_one()) {
          platform.open_path(handover->path, handover->activation);
        }
      });
    }
    app->run_loop();
  } catch (const std::exception& e) {
    fail(std::string("error while running the application: ") + e.what());
  }
}

}  // namespace varnel::shell
