#pragma once
// A FAKE of Google's OAuth 2.0 token endpoint for tests (authorization-code grant only), on the
// loopback FakeHttpServer. It checks what Google checks — the code is one it issued and unused,
// the client id and secret match, the redirect_uri is the one the code was issued for — and
// answers an ID token whose claims the test chooses. The token's signature part is a
// placeholder: the code under test reads the token straight from the endpoint and never needs
// Google's keys.
#include <boost/json.hpp>
#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "core/encoding.hpp"
#include "fake_http_server.hpp"

namespace varnel::fakes {

class FakeGoogleTokenServer {
 public:
  FakeGoogleTokenServer(std::string client_id, std::string client_secret)
      : client_id_(std::move(client_id)),
        client_secret_(std::move(client_secret)),
        http_([this](const FakeHttpServer::Request& req) { return answer(req); }) {}
  FakeGoogleTokenServer(const FakeGoogleTokenServer&) = delete;
  FakeGoogleTokenServer& operator=(const FakeGoogleTokenServer&) = delete;

  std::string token_url() const { return http_.base_url() + "/token"; }

  // A code that the endpoint will trade once, for an ID token with these claims.
  void issue_code(const std::string& code, const std::string& redirect_uri,
                  boost::json::object claims) {
    std::lock_guard lock(mutex_);
    codes_[code] = Grant{redirect_uri, std::move(claims)};
  }
  // Claims every Google ID token for this client has, plus the person's.
  boost::json::object claims_for(const std::string& email, const std::string& name,
                                 bool verified = true) const {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return {{"iss", "https://accounts.google.com"},
            {"aud", client_id_},
            {"azp", client_id_},
            {"sub", "1098765" + std::to_string(email.size())},
            {"email", email},
            {"email_verified", verified},
            {"name", name},
            {"iat", now},
            {"exp", now + 3600}};
  }
  int requests() { return static_cast<int>(http_.requests().size()); }

 private:
  struct Grant {
    std::string redirect_uri;
    boost::json::object claims;
  };

  FakeHttpServer::Response answer(const FakeHttpServer::Request& req) {
    if (req.method != "POST" || req.path != "/token") return {404, R"({"error":"not_found"})"};
    auto f = FakeHttpServer::decode_form(req.body);
    if (f["grant_type"] != "authorization_code")
      return {400, R"({"error":"unsupported_grant_type"})"};
    if (f["client_id"] != client_id_ || f["client_secret"] != client_secret_) {
      return {401, R"({"error":"invalid_client"})"};
    }
    std::lock_guard lock(mutex_);
    const auto it = codes_.find(f["code"]);
    if (it == codes_.end() || it->second.redirect_uri != f["redirect_uri"]) {
      return {400, R"({"error":"invalid_grant","error_description":"Bad Request"})"};
    }
    const std::string header = core::base64url_encode(R"({"alg":"RS256","typ":"JWT"})");
    const std::string payload = core::base64url_encode(boost::json::serialize(it->second.claims));
    codes_.erase(it);  // a code is good once
    boost::json::object reply{{"access_token", "ya29.fake"},
                              {"expires_in", 3599},
                              {"token_type", "Bearer"},
                              {"scope", "openid email profile"},
                              {"id_token", header + "." + payload + ".c2lnbmF0dXJl"}};
    return {200, boost::json::serialize(reply)};
  }

  std::string client_id_, client_secret_;
  std::mutex mutex_;
  std::map<std::string, Grant> codes_;
  FakeHttpServer http_;  // last: stops serving before the state it serves goes away
};

}  // namespace varnel::fakes
