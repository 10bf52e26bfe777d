// The real server behind a reverse proxy: request limits count each forwarded client apart, but
// only when the connection comes from a proxy the server was told to trust; and a function's
// error text shows a bounded part of a huge request value.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "core/ids.hpp"
#include "support/http_client.hpp"
#include "support/server_process.hpp"

namespace varnel::test_support {
namespace {

// Anonymous feedback from `client` (as the proxy reports it); the status.
long feedback_from(const ServerProcess& server, const std::string& client,
                   const std::string& marker) {
  Headers headers = server.headers();
  headers.emplace_back("Content-Type", "application/json");
  headers.emplace_back("X-Forwarded-For", client);
  return http("POST", server.base_url() + "/rest/v1/feedbacks", headers,
              R"({"type":"suggestion","content":")" + marker + R"("})")
      .status;
}

TEST(ClientLimits, ForwardedClientsHaveTheirOwnBucketsOnlyBehindATrustedProxy) {
  const std::string marker = core::new_uuid();
  {
    // The tests connect from 127.0.0.1: here that is the proxy.
    ServerProcess behind_proxy({{"VARNEL_TRUSTED_PROXIES", "127.0.0.1, ::1"},
                                {"VARNEL_REST_ANON_WRITES_PER_MINUTE", "2"}});
    EXPECT_EQ(feedback_from(behind_proxy, "198.51.100.1", marker), 201);
    EXPECT_EQ(feedback_from(behind_proxy, "198.51.100.1", marker), 201);
    EXPECT_EQ(feedback_from(behind_proxy, "198.51.100.1", marker), 429);
    EXPECT_EQ(feedback_from(behind_proxy, "203.0.113.9, 198.51.100.2", marker), 201)
        << "another client behind the same proxy";
    EXPECT_EQ(feedback_from(behind_proxy, "198.51.100.2", marker), 201);
    EXPECT_EQ(feedback_from(behind_proxy, "198.51.100.2", marker), 429);
  }
  {
    // The peer is not a listed proxy: the header is anybody's claim and changes nothing.
    ServerProcess direct(
        {{"VARNEL_TRUSTED_PROXIES", "10.0.0.1"}, {"VARNEL_REST_ANON_WRITES_PER_MINUTE", "2"}});
    EXPECT_EQ(feedback_from(direct, "198.51.100.1", marker), 201);
    EXPECT_EQ(feedback_from(direct, "198.51.100.2", marker), 201);
    const auto refused = [&] {
      Headers headers = direct.headers();
      headers.emplace_back("Content-Type", "application/json");
      headers.emplace_back("X-Forwarded-For", "198.51.100.3");
      return http("POST", direct.base_url() + "/rest/v1/feedbacks", headers,
                  R"({"type":"suggestion","content":"x"})");
    }();
    EXPECT_EQ(refused.status, 429);
    EXPECT_FALSE(refused.header("retry-after").empty());
    const auto body = boost::json::parse(refused.body).as_object();
    EXPECT_EQ(body.at("code"), "PGRST429");
  }
}

TEST(ClientLimits, FunctionErrorsShowABoundedPartOfAHugeValue) {
  ServerProcess server;
  const Session session = server.sign_up("echo-" + core::new_uuid().substr(0, 8) + "@example.com");
  Headers headers = server.headers(session.access_token);
  headers.emplace_back("Content-Type", "application/json");
  const std::string huge(2 * 1024 * 1024, 'q');
  for (const std::string& action : {huge, std::string("\xFF\xFE") + huge}) {
    const auto r = http("POST", server.base_url() + "/functions/v1/mysql-proxy", headers,
                        R"({"action":")" + action + R"("})");
    if (action.front() == 'q') {
      EXPECT_EQ(r.status, 400);
      const auto body = boost::json::parse(r.body).as_object();
      EXPECT_TRUE(body.contains("error_ref"));
      EXPECT_NE(std::string(body.at("error").as_string()).find("qqqq"), std::string::npos);
    } else {
      EXPECT_EQ(r.status, 400) << "a body that is not UTF-8 is not JSON";
    }
    EXPECT_LT(r.body.size(), 1000u);
  }
  EXPECT_EQ(server.log().find(std::string(1000, 'q')), std::string::npos)
      << "the log holds the whole value";
}

}  // namespace
}  // namespace varnel::test_support
