/*
 * Signs and checks expiring links to stored PDF documents and serves them. signed_document_link
 * builds "<public_url><route><id>.pdf?expires=…&token=…", where the token is a base64url HMAC of
 * the file name and expiry under the "document links" derived key; check_document_link recomputes
 * it. store_document upserts one base64-encoded PDF per user and resource type.
 * mount_document_routes adds a GET route without an API key that checks the link, loads the row by
 * id and returns the decoded bytes.
 */
#include "functions/accounts/documents.hpp"

#include <spdlog/spdlog.h>

#include <charconv>

#include "auth/crypto.hpp"
#include "auth/wire.hpp"
#include "core/encoding.hpp"
#include "core/ids.hpp"

namespace varnel::functions {
namespace {

// A newline separates name and expiry, so "x.pdf" expiring at 1000 signs "x.pdf\n1000".
std::string signature(const core::Settings& settings, std::string_view file_name,
                      std::int64_t expires_at) {
  return core::base64url_encode(
      auth::hmac_sha256(account::derived_key(settings, "document links"),
                        std::string(file_name) + "\n" + std::to_string(expires_at)));
}

// no-store keeps refusals out of caches, and no-referrer keeps the tokened URL from being sent on
// as a referrer.
http::Response refusal(int status, std::string_view message) {
  http::Response r;
  r.status = status;
  r.body = std::string(message) + "\n";
  r.set_header("Content-Type", "text/plain; charset=utf-8");
  r.set_header("Cache-Control", "no-store");
  r.set_header("Referrer-Policy", "no-referrer");
  return r;
}

}  // namespace

std::string signed_document_link(const core::Settings& settings, std::string_view id,
                                 std::int64_t expires_at) {
  const std::string file = std::string(id) + ".pdf";
  return settings.public_url + kDocumentRoute + file + "?expires=" + std::to_string(expires_at) +
         "&token=" + signature(settings, file, expires_at);
}

LinkCheck check_document_link(const core::Settings& settings, std::string_view file_name,
                              std::string_view query, std::int64_t now_seconds) {
  // The name must be "<uuid>.pdf"; ".pdf", "abc.pdf" and "x" are invalid before the query is
  // parsed. The route relies on this when it strips four bytes to get the id.
  if (file_name.size() <= 4 || file_name.substr(file_name.size() - 4) != ".pdf" ||
      !core::is_uuid(file_name.substr(0, file_name.size() - 4))) {
    return LinkCheck::invalid;
  }
  const auto params = auth::wire::parse_query(query);
  const auto e = params.find("expires");
  const auto t = params.find("token");
  if (e == params.end() || t == params.end()) return LinkCheck::invalid;
  std::int64_t expires_at = 0;
  const auto [end, ec] =
      std::from_chars(e->second.data(), e->second.data() + e->second.size(), expires_at);
  // from_chars must consume the whole value and yield a positive number, so "", "12a", "0" and
  // "-5" are all invalid.
  if (ec != std::errc() || end != e->second.data() + e->second.size() || expires_at <= 0) {
    return LinkCheck::invalid;
  }
  // The signature covers the expiry, so an extended link fails here, not as "expired".
  if (!core::constant_time_equal(signature(settings, file_name, expires_at), t->second)) {
    return LinkCheck::invalid;
  }
  // An expiry equal to now already counts as expired.
  return expires_at > now_seconds ? LinkCheck::valid : LinkCheck::expired;
}

std::string store_document(store::Session& db, std::string_view user_id,
                           std::string_view resource_type, const std::string& pdf) {
  // Upserts on (user_id, resource_type): a new document of the same type replaces body and
  // created_at but keeps the row id. Links signed earlier then serve the new body.
  const auto r = db.execute(
      "INSERT INTO account_documents (user_id, resource_type, content_type, body) "
      "VALUES ($1, $2, 'application/pdf', $3) "
      "ON CONFLICT (user_id, resource_type) DO UPDATE SET body = excluded.body, "
      "content_type = excluded.content_type, created_at = excluded.created_at "
      "RETURNING id",
      {std::string(user_id), std::string(resource_type), core::base64_encode(pdf)});
  return std::get<std::string>(r.rows.at(0).at(0));
}

void mount_document_routes(http::Router& router, store::Store& store,
                           const core::Settings& settings, account::Clock clock) {
  router.add(
      "GET", std::string(kDocumentRoute) + ":file",
      [&store, &settings, clock](http::Request& request) {
        const std::string file = request.params["file"];
        // Seconds to match the expires parameter; the division truncates the milliseconds.
        const std::int64_t now = account::now_ms(clock) / 1000;
        switch (check_document_link(settings, file, request.query, now)) {
          case LinkCheck::invalid:
            return refusal(403, "This document link is not valid.");
          case LinkCheck::expired:
            return refusal(403, "This document link has expired.");
          case LinkCheck::valid:
            break;
        }
        const auto row = store.execute(
            "SELECT resource_type, content_type, body FROM account_documents WHERE id = $1",
            {file.substr(0, file.size() - 4)});
        if (row.rows.empty()) return refusal(404, "This document no longer exists.");
        const auto body = core::base64_decode(std::get<std::string>(row.rows[0][2]));
        // An undecodable stored body is logged and answered with 500 instead of being served.
        if (!body) {
          spdlog::error("document {}: stored body is not readable", file);
          return refusal(500, "This document could not be read.");
        }
        http::Response r;
        r.status = 200;
        r.body = *body;
        r.set_header("Content-Type", std::get<std::string>(row.rows[0][1]));
        r.set_header(
            "Content-Disposition",
            "inline; filename=\"" + std::get<std::string>(row.rows[0][0]) + "_agreement.pdf\"");
        r.set_header("Cache-Control", "private, no-store");
        r.set_header("Referrer-Policy", "no-referrer");
        r.set_header("X-Content-Type-Options", "nosniff");
        return r;
      },
      http::RouteOptions{.requires_apikey = false});
}

}  // namespace varnel::functions
