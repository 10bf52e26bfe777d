#pragma once
// The acknowledgement documents of onboarding: stored in the backend (table
// `account_documents`, never reachable through /rest/v1) and served by a signed, expiring link
// that opens in a browser window without a session:
//   GET /storage/v1/object/sign/documents/<id>.pdf?expires=<unix seconds>&token=<signature>
// The signature is an HMAC of the file name and the expiry under a key derived from the
// server's token secret.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/settings.hpp"
#include "functions/accounts/account_common.hpp"
#include "http/router.hpp"
#include "store/store.hpp"

namespace varnel::functions {

inline constexpr const char* kDocumentRoute = "/storage/v1/object/sign/documents/";

// The absolute link to document `id`, valid until `expires_at` (seconds since the epoch).
std::string signed_document_link(const core::Settings& settings, std::string_view id,
                                 std::int64_t expires_at);

enum class LinkCheck { valid, expired, invalid };

// Checks the name ("<id>.pdf") and the query of a link.
LinkCheck check_document_link(const core::Settings& settings, std::string_view file_name,
                              std::string_view query, std::int64_t now_seconds);

// Stores (or replaces) the user's document of this type; returns its id.
std::string store_document(store::Session& db, std::string_view user_id,
                           std::string_view resource_type, const std::string& pdf);

// GET of a signed link. `clock` replaces the system clock in tests.
void mount_document_routes(http::Router& router, store::Store& store,
                           const core::Settings& settings, account::Clock clock = {});

}  // namespace varnel::functions
