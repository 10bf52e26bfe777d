#pragma once
// Wiring of the program: store, migrations, accounts, mailer, vault, function registry, routes
// and the listener, built from the settings.
#include <memory>

#include "core/settings.hpp"

namespace varnel {

class ServerApp {
 public:
  // Opens and migrates the store (waiting a while for a PostgreSQL server that is starting),
  // builds the services, mounts every route and binds the listen address. Throws on failure.
  explicit ServerApp(const core::Settings& settings);
  ~ServerApp();
  ServerApp(const ServerApp&) = delete;
  ServerApp& operator=(const ServerApp&) = delete;

  unsigned short port() const;

  // Serves until SIGINT/SIGTERM or stop(); returns the process exit code.
  int run();
  void stop();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// `--rotate-vault-key`: re-seals every stored secret with the current key. With the generated key
// file it first makes a new key (keeping the previous one readable until all values are re-sealed);
// with VARNEL_VAULT_KEY the operator has already set the new key and VARNEL_VAULT_OLD_KEYS.
// Returns the process exit code.
int rotate_vault_key(const core::Settings& settings);

}  // namespace varnel
