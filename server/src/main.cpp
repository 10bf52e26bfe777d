// varnel-server: the backend of Varnel. See --help for its settings.
#include <spdlog/spdlog.h>

#include <cstdio>
#include <exception>

#include "core/logging.hpp"
#include "core/settings.hpp"
#include "server_app.hpp"

int main(int argc, char** argv) {
  using varnel::core::Command;
  varnel::core::init_logging("info");
  varnel::core::Settings settings;
  try {
    settings = varnel::core::load_settings(argc, argv);
  } catch (const varnel::core::SettingsError& e) {
    std::fprintf(stderr, "varnel-server: %s\n", e.what());
    return 2;
  }
  if (settings.command == Command::help) {
    std::fputs(varnel::core::help_text().c_str(), stdout);
    return 0;
  }
  if (settings.command == Command::version) {
    std::puts("varnel-server 1.0.0");
    return 0;
  }
  varnel::core::init_logging(settings.log_level);
  try {
    if (settings.command == Command::rotate_vault_key) return varnel::rotate_vault_key(settings);
    varnel::ServerApp app(settings);
    return app.run();
  } catch (const std::exception& e) {
    spdlog::critical("varnel-server: {}", varnel::core::redact(e.what()));
    spdlog::default_logger()->flush();
    return 1;
  }
}
