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

}  // namespace
}  // namespace varnel::core
