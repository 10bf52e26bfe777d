#include "core/http_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../../fakes/fake_http_server.hpp"

namespace varnel::core {
namespace {

using Fake = fakes::FakeHttpServer;

HttpRequest request_to(const std::string& url, std::string method = "GET") {
  HttpRequest r;
  r.method = std::move(method);
  r.url = url;
  r.timeouts = {std::chrono::seconds(5), std::chrono::seconds(5)};
  return r;
}

TEST(HttpClient, SendsMethodHeadersAndBodyAndReadsTheAnswer) {
  Fake server([](const Fake::Request& req) {
    return Fake::Response{req.method == "HEAD" ? 200 : 201,
                          "{\"echo\":" + std::to_string(req.body.size()) + "}",
                          {{"Content-Range", "0-24/3573"}}};
  });
  HttpClient client;  // one client, several requests in a row
  for (const std::string method : {"POST", "PATCH", "DELETE", "GET", "HEAD"}) {
    HttpRequest r = request_to(server.base_url() + "/rest/v1/items?select=*", method);
    r.headers = {"Authorization: Bearer t0k", "Content-Type: application/json"};
    if (method != "GET" && method != "HEAD") r.body = R"({"a":1})";
    const HttpResponse answer = client.send(r);
    EXPECT_EQ(answer.status, method == "HEAD" ? 200 : 201) << method;
    EXPECT_EQ(answer.header("content-range"), "0-24/3573") << method;
    if (method != "HEAD") {
      EXPECT_EQ(answer.body, r.body.empty() ? "{\"echo\":0}" : "{\"echo\":7}");
    }
  }
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 5u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].target, "/rest/v1/items?select=*");
    EXPECT_EQ(seen[i].header("authorization"), "Bearer t0k");
  }
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, R"({"a":1})");
  EXPECT_EQ(seen[1].method, "PATCH");
  EXPECT_EQ(seen[2].method, "DELETE");
  EXPECT_EQ(seen[3].method, "GET");
  EXPECT_EQ(seen[3].body, "");  // the body of an earlier request does not leak into a GET
  EXPECT_EQ(seen[4].method, "HEAD");
}

TEST(HttpClient, RedirectsAreAnsweredNotFollowed) {
  Fake elsewhere([](const Fake::Request&) { return Fake::Response{200, "{}"}; });
  Fake server([&](const Fake::Request&) {
    return Fake::Response{302, "", {{"Location", elsewhere.base_url() + "/metadata"}}};
  });
  HttpClient client;
  const HttpResponse answer = client.send(request_to(server.base_url() + "/"));
  EXPECT_EQ(answer.status, 302);
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(HttpClient, TransferFailuresThrowWithoutTheUrl) {
  HttpClient client;
  // Too large: the answer is cut off, not kept.
  Fake big([](const Fake::Request&) { return Fake::Response{200, std::string(4096, 'x')}; });
  HttpRequest capped = request_to(big.base_url() + "/");
  capped.max_answer_bytes = 1000;
  try {
    client.send(capped);
    ADD_FAILURE() << "an answer above the cap was accepted";
  } catch (const HttpTransferError& e) {
    EXPECT_TRUE(e.answer_too_large());
  }

  // Too slow: the total time limit ends the request.
  Fake slow([](const Fake::Request&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return Fake::Response{200, "{}"};
  });
  HttpRequest hurried = request_to(slow.base_url() + "/?token=secret");
  hurried.timeouts.total = std::chrono::milliseconds(200);
  try {
    client.send(hurried);
    ADD_FAILURE() << "a request past its time limit succeeded";
  } catch (const HttpTransferError& e) {
    EXPECT_FALSE(e.answer_too_large());
    EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
  }

  // Nobody listening, and protocols other than HTTP(S) refused.
  std::string closed_url;
  {
    Fake gone([](const Fake::Request&) { return Fake::Response{}; });
    closed_url = gone.base_url() + "/";
  }
  EXPECT_THROW(client.send(request_to(closed_url)), HttpTransferError);
  EXPECT_THROW(client.send(request_to("file:///etc/passwd")), HttpTransferError);
  EXPECT_THROW(client.send(request_to("gopher://127.0.0.1/")), HttpTransferError);

  // The client is still usable after failures.
  Fake fine([](const Fake::Request&) { return Fake::Response{200, "ok"}; });
  EXPECT_EQ(client.send(request_to(fine.base_url() + "/")).body, "ok");
}

TEST(HttpClient, PinnedAddressReplacesTheNameLookup) {
  Fake server([](const Fake::Request& req) { return Fake::Response{200, req.header("host")}; });
  const std::string port = server.base_url().substr(server.base_url().rfind(':') + 1);
  HttpRequest r = request_to("http://project.invalid:" + port + "/");
  r.pinned_addresses = {"project.invalid:" + port + ":127.0.0.1"};
  HttpClient client;
  const HttpResponse answer = client.send(r);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "project.invalid:" + port);
}

TEST(HttpClient, EverySocketPassesTheConnectCheckBeforeItConnects) {
  Fake server([](const Fake::Request&) { return Fake::Response{200, "{}"}; });
  const std::string port = server.base_url().substr(server.base_url().rfind(':') + 1);
  struct Case {
    std::string name;
    std::vector<std::string> pinned;  // where curl is told the name points
    std::string refused_address;      // what the check refuses
    bool reaches_server;
  };
  const Case cases[] = {
      {"allowed address", {}, "10.0.0.1", true},
      {"refused address", {}, "127.0.0.1", false},
      // A pin to a refused address (a second lookup's answer) is caught at connect time too.
      {"pinned to a refused address", {"rebind.test:" + port + ":127.0.0.1"}, "127.0.0.1", false},
  };
  for (const auto& c : cases) {
    HttpClient client;
    HttpRequest r = request_to(c.pinned.empty() ? server.base_url() + "/"
                                                : "http://rebind.test:" + port + "/");
    r.pinned_addresses = c.pinned;
    std::vector<std::string> judged;
    r.connect_check = [&](const std::string& address, std::uint16_t p) {
      judged.push_back(address + ":" + std::to_string(p));
      return address == c.refused_address ? std::string("not for you") : std::string();
    };
    const auto before = server.requests().size();
    try {
      EXPECT_EQ(client.send(r).status, 200) << c.name;
      EXPECT_TRUE(c.reaches_server) << c.name;
    } catch (const HttpTransferError& e) {
      EXPECT_FALSE(c.reaches_server) << c.name;
      EXPECT_NE(e.refusal().find("not for you"), std::string::npos) << c.name;
      EXPECT_EQ(std::string(e.what()).find("not for you"), std::string::npos) << c.name;
    }
    EXPECT_EQ(server.requests().size() - before, c.reaches_server ? 1u : 0u) << c.name;
    ASSERT_FALSE(judged.empty()) << c.name;
    EXPECT_EQ(judged.front(), "127.0.0.1:" + port) << c.name;
  }
}

}  // namespace
}  // namespace varnel::core
