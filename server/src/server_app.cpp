#include "server_app.hpp"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "ai/engine.hpp"
#include "ai/make_engine.hpp"
#include "auth/auth_service.hpp"
#include "auth/mailer.hpp"
#include "auth/routes.hpp"
#include "auth/schema.hpp"
#include "core/error_ref.hpp"
#include "core/logging.hpp"
#include "functions/accounts/documents.hpp"
#include "functions/health/health_snapshots.hpp"
#include "functions/health/keep_alive_pinger.hpp"
#include "functions/registry.hpp"
#include "functions/runtime.hpp"
#include "http/errors.hpp"
#include "http/pipeline.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "jobs/retention.hpp"
#include "jobs/scheduler.hpp"
#include "rest/request_limits.hpp"
#include "rest/routes.hpp"
#include "store/migrations.hpp"
#include "store/open.hpp"
#include "store/schema.hpp"
#include "vault/rotation.hpp"
#include "vault/vault.hpp"

namespace varnel {

namespace {

namespace fs = std::filesystem;

// One server per data folder: the embedded store and the key files are not meant to be shared
// by two running processes, and a key rotation must not race a running server.
class DataDirLock {
 public:
  explicit DataDirLock(const fs::path& data_dir) {
    const fs::path path = data_dir / "server.lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw std::runtime_error("cannot open " + path.string());
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd_);
      throw std::runtime_error("another varnel-server is using the data folder " +
                               data_dir.string());
    }
  }
  ~DataDirLock() { ::close(fd_); }
  DataDirLock(const DataDirLock&) = delete;
  DataDirLock& operator=(const DataDirLock&) = delete;

 private:
  int fd_ = -1;
};

// A PostgreSQL server that is still starting gets half a minute.
std::unique_ptr<store::Store> open_and_migrate(const core::Settings& settings) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    try {
      auto store = store::open_store(settings.database_url, settings.data_dir);
      const int auth_applied = store::migrate(*store, auth::migrations());
      const int app_applied = store::migrate(*store, store::app_migrations());
      if (auth_applied + app_applied > 0) {
        spdlog::info("store: applied {} migration(s)", auth_applied + app_applied);
      }
      return store;
    } catch (const store::StoreUnavailable& e) {
      if (std::chrono::steady_clock::now() > deadline) throw;
      spdlog::warn("store: not reachable yet ({}); retrying", core::redact(e.what()));
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }
}

http::Response health(store::Store& store) {
  try {
    store.execute("SELECT 1");
    return http::Response::json(200, R"({"status":"ok"})");
  } catch (const std::exception& e) {
    const std::string ref = core::new_error_ref();
    spdlog::error("{} health: store unavailable: {}", ref, core::redact(e.what()));
    boost::json::object body{{"status", "unavailable"}, {"error_ref", ref}};
    auto r = http::Response::json(503, boost::json::serialize(body));
    r.set_header("Retry-After", "5");
    return r;
  }
}

// The background jobs; a run cut short by this data folder's previous process is closed first.
std::unique_ptr<jobs::Scheduler> make_scheduler(store::Store& store,
                                                const core::Settings& settings) {
  jobs::SchedulerOptions options;
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  std::error_code ec;
  const auto folder = std::filesystem::weakly_canonical(settings.data_dir, ec);
  options.node = std::string(host) + ":" + (ec ? settings.data_dir : folder).string();
  // A few threads suffice: checks mostly wait on users' databases, and a claim in the store
  // keeps every run single however many ask.
  options.workers = 4;
  options.tick = std::chrono::seconds(60);
  auto scheduler = std::make_unique<jobs::Scheduler>(store, std::move(options));
  scheduler->add(jobs::retention_job(store));
  return scheduler;
}

// Scheduled health snapshots (unless switched off) and the keep-alive pinger, whose attempts
// cut short by this installation's previous process are closed first.
void add_health_jobs(jobs::Scheduler& scheduler, const functions::Services& services,
                     const core::Settings& settings) {
  if (settings.health_interval_hours > 0) {
    functions::health::SnapshotOptions options;
    options.interval = std::chrono::hours(settings.health_interval_hours);
    scheduler.add(functions::health::health_snapshot_job(services, options));
  }
  auto pinger = std::make_shared<functions::health::KeepAlivePinger>(services, scheduler.owner());
  pinger->close_interrupted(scheduler.node(), scheduler.now());
  scheduler.add(functions::health::keep_alive_job(std::move(pinger)));
}

}  // namespace

struct ServerApp::Parts {
  const core::Settings& settings;
  std::unique_ptr<DataDirLock> lock;
  std::unique_ptr<store::Store> store;
  std::unique_ptr<auth::AuthService> auth;
  std::unique_ptr<vault::Vault> vault;
  std::unique_ptr<ai::Engine> ai;
  std::unique_ptr<functions::Runtime> runtime;
  std::unique_ptr<jobs::Scheduler> scheduler;  // after runtime: stopped before it goes
  std::unique_ptr<rest::RequestLimits> rest_limits;
  functions::Registry registry;
  http::Router router;
  std::unique_ptr<http::Pipeline> pipeline;
  std::unique_ptr<http::Server> server;
};

ServerApp::ServerApp(const core::Settings& settings)
    : parts_(std::make_unique<Parts>(Parts{settings,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           {},
                                           {},
                                           nullptr,
                                           nullptr})) {
  Parts& p = *parts_;
  p.lock = std::make_unique<DataDirLock>(settings.data_dir);
  p.store = open_and_migrate(settings);
  spdlog::info("store: {}", p.store->dialect() == store::Dialect::sqlite
                                ? "SQLite in " + settings.data_dir.string()
                                : std::string("PostgreSQL"));

  auth::AuthConfig config;
  config.jwt_secret = settings.jwt_secret;
  config.publishable_key = settings.publishable_key;
  config.public_url = settings.public_url;
  for (const auto& origin : settings.allowed_origins) {
    if (std::find(config.redirect_allow_list.begin(), config.redirect_allow_list.end(), origin) ==
        config.redirect_allow_list.end()) {
      config.redirect_allow_list.push_back(origin);
    }
  }
  config.mail.smtp_url = settings.smtp_url;
  if (!settings.smtp_from.empty()) config.mail.from = settings.smtp_from;
  p.auth = std::make_unique<auth::AuthService>(*p.store, std::move(config));
  p.vault = std::make_unique<vault::Vault>(settings.vault_key, settings.vault_old_keys);

  p.ai = ai::make_engine(settings);
  spdlog::info("ai engine: {}", p.ai->name());
  p.runtime = std::make_unique<functions::Runtime>(settings);
  p.rest_limits = std::make_unique<rest::RequestLimits>(settings);
  p.scheduler = make_scheduler(*p.store, settings);
  p.runtime->scheduler = p.scheduler.get();

  functions::register_all(p.registry);
  functions::Services services{*p.store, settings, *p.runtime, p.vault.get(), &p.auth->mailer()};
  services.ai = p.ai.get();
  add_health_jobs(*p.scheduler, services, settings);
  p.scheduler->close_abandoned();

  store::Store& store = *p.store;
  p.router.add("GET", "/health", [&store](http::Request&) { return health(store); });
  auth::mount_routes(p.router, *p.auth);
  rest::mount_routes(p.router, *p.store, p.rest_limits.get());
  functions::mount_routes(p.router, p.registry, services);
  functions::mount_document_routes(p.router, *p.store, settings);

  // A file upload (up to 25 MiB) travels as base64, a third larger, inside a project-proxy body.
  http::BodyLimits body_limits;
  body_limits.standard = settings.body_limit;
  body_limits.by_path["/functions/v1/project-proxy"] =
      std::max<std::size_t>(settings.body_limit, 36 * 1024 * 1024);

  auth::AuthService& auth = *p.auth;
  p.pipeline = std::make_unique<http::Pipeline>(
      http::PipelineConfig{settings.publishable_key, settings.allowed_origins,
                           settings.allowed_hosts(), settings.trusted_proxies, body_limits},
      p.router, [&auth](const http::Request& request) {
        auto authn = auth.authenticate(request);
        http::Authentication out;
        out.state = static_cast<http::Authentication::State>(authn.state);
        out.caller = std::move(authn.caller);
        out.error_code = std::move(authn.error_code);
        out.message = std::move(authn.message);
        return out;
      });

  http::ServerOptions options;
  options.host = settings.listen_host;
  options.port = settings.listen_port;
  options.body_limits = body_limits;
  options.worker_threads = settings.worker_threads;
  options.tls_cert = settings.tls_cert;
  options.tls_key = settings.tls_key;
  // Table reads and the health check only touch our own store and are the polling hot path: a
  // hand-over to the worker pool would cost them more than it saves. Table writes can be large
  // (a thousand rows, each checked and read back) and wait for the store's write lock, the
  // functions reach users' databases and providers, and accounts hash passwords: all of these
  // run on the worker pool, so they never hold up the I/O threads.
  options.offload = [](const http::Request& request) {
    switch (http::area_of(request.path)) {
      case http::Area::other:
        return false;
      case http::Area::rest:
        return request.method != "GET" && request.method != "HEAD";
      default:
        return true;
    }
  };
  const http::Pipeline& pipeline = *p.pipeline;
  p.server = std::make_unique<http::Server>(
      options, [&pipeline](http::Request& request) { return pipeline.handle(request); },
      [&pipeline](http::Request& request, int status) { return pipeline.reject(request, status); });
}

ServerApp::~ServerApp() = default;

unsigned short ServerApp::port() const { return parts_->server->port(); }

void ServerApp::stop() { parts_->server->stop(); }

int ServerApp::run() {
  parts_->scheduler->start();
  const bool drained = parts_->server->run();
  // Requests are over; the background work under way ends before anything it uses goes.
  parts_->scheduler->stop();
  parts_->auth->mailer().flush();
  if (!drained) {
    // Handlers still running hold references to everything: leave without destroying it.
    spdlog::default_logger()->flush();
    std::_Exit(1);
  }
  return 0;
}

int rotate_vault_key(const core::Settings& settings) {
  DataDirLock lock(settings.data_dir);
  auto store = open_and_migrate(settings);
  const bool from_file = settings.vault_key_from_file;
  std::string key = settings.vault_key;
  std::vector<std::string> old_keys = settings.vault_old_keys;

  const fs::path key_file = settings.data_dir / core::secret_files::vault_key;
  const fs::path old_file = settings.data_dir / core::secret_files::vault_old_keys;
  auto write_private = [](const fs::path& path, const std::string& content) {
    const fs::path tmp = path.string() + ".tmp";
    {
      const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0) throw std::runtime_error("cannot write " + tmp.string());
      const bool ok =
          ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
          ::fsync(fd) == 0;
      ::close(fd);
      if (!ok) throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, path);
  };

  if (from_file) {
    // Keep the current key readable first, then switch: a crash at any point leaves every value
    // readable, and running the command again finishes the job.
    old_keys.insert(old_keys.begin(), key);
    std::string lines;
    for (const auto& k : old_keys) lines += k + "\n";
    write_private(old_file, lines);
    key = vault::Vault::generate_key();
    write_private(key_file, key + "\n");
    spdlog::info("vault: new key written to {}", key_file.string());
  }

  const vault::Vault vault(key, old_keys);
  const auto report = vault::reseal_all(*store, vault, vault::sealed_columns());
  spdlog::info("vault: {} sealed value(s) examined, {} re-sealed with the current key",
               report.examined, report.resealed);
  if (from_file) {
    fs::remove(old_file);
  } else if (!old_keys.empty()) {
    spdlog::info(
        "vault: every value now uses VARNEL_VAULT_KEY; remove VARNEL_VAULT_OLD_KEYS once "
        "every server runs with the new key");
  }
  return 0;
}

}  // namespace varnel
