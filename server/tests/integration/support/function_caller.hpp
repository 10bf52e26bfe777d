#pragma once
// Server functions called over HTTP as one signed-up user of a running ServerProcess, for
// benchmarks and tests that only need answers: a non-200 answer throws with its status and body.
#include <boost/json.hpp>
#include <stdexcept>
#include <string>

#include "support/http_client.hpp"
#include "support/server_process.hpp"

namespace varnel::test_support {

class FunctionCaller {
 public:
  FunctionCaller(ServerProcess& server, const std::string& email)
      : server_(server), headers_(server.headers(server.sign_up(email).access_token)) {}

  boost::json::value call(const std::string& function, const boost::json::object& body) {
    const auto r = client_.request("POST", server_.base_url() + "/functions/v1/" + function,
                                   headers_, boost::json::serialize(body));
    if (r.status != 200) {
      throw std::runtime_error(function + " answered " + std::to_string(r.status) + ": " + r.body);
    }
    return boost::json::parse(r.body);
  }

  // A new project of this user; answers its id.
  std::string create_project(const std::string& name, const std::string& provider,
                             const std::string& type, boost::json::object credentials) {
    const boost::json::value created =
        call("project-secure", {{"action", "create-project"},
                                {"payload",
                                 {{"name", name},
                                  {"db_provider", provider},
                                  {"db_type", type},
                                  {"theme_color", "blue"},
                                  {"credentials", std::move(credentials)}}}});
    return std::string(created.at("project").at("id").as_string());
  }

 private:
  ServerProcess& server_;
  Headers headers_;
  HttpClient client_;
};

}  // namespace varnel::test_support
