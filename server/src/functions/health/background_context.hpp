#pragma once
// Background work (the health snapshots, the keep-alive pinger) acts for a project's owner
// without a request: the same Context a request would give, with the owner as the caller.
#include <string>

#include "functions/projects/project_access.hpp"
#include "functions/registry.hpp"
#include "http/message.hpp"

namespace varnel::functions::health {

class OwnerContext {
 public:
  OwnerContext(const Services& services, const proxy::Project& project)
      : caller_{project.user_id, {}, "authenticated", {}},
        context_{services.store, services.settings, services.runtime, caller_, services.vault} {}
  OwnerContext(const OwnerContext&) = delete;
  OwnerContext& operator=(const OwnerContext&) = delete;
  Context& get() { return context_; }

 private:
  http::Caller caller_;
  Context context_;
};

// Projects as the background jobs read them: "<this> FROM projects p …".
inline constexpr const char* kProjectColumns =
    "p.id, p.user_id, p.name, p.db_provider, COALESCE(p.supabase_url, ''), "
    "COALESCE(p.connection_host, '')";

proxy::Project project_from_row(const store::Row& row);

}  // namespace varnel::functions::health
