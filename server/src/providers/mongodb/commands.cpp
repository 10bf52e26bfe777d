// Commands typed into the console, and the database's figures.
#include <chrono>

#include "providers/mongodb/connection.hpp"
#include "providers/mongodb/provider_impl.hpp"
#include "providers/values.hpp"

namespace varnel::providers {

// Only a non-empty JSON object is sent: "{}", "[1]" or text that fails to parse get the hint
// answer without touching the server. The clock covers just the driver call, not borrowing the
// client.
boost::json::object MongoProvider::run_sql(std::string_view text) {
  boost::system::error_code ec;
  auto parsed = boost::json::parse(text, ec);
  if (ec || !parsed.is_object() || parsed.get_object().empty()) {
    return {{"success", false},
            {"error", "Give a MongoDB command as a JSON document, for example {\"ping\": 1}."}};
  }
  auto c = impl_->client();
  Bson command = to_bson(parsed);
  bson_t reply;
  bson_error_t error;
  const auto started = std::chrono::steady_clock::now();
  bool ok = mongoc_client_command_simple(c.get(), impl_->config.database.c_str(), command.get(),
                                         nullptr, &reply, &error);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
  // The reply is converted and destroyed whether or not the command succeeded, so a failed call
  // still releases it.
  boost::json::value result = bson_to_json(&reply);
  bson_destroy(&reply);
  if (!ok) {
    // Only server-selection and stream errors throw, through fail, which maps them using impl_'s
    // start time. Any other failure, such as a command the server refuses, is answered with the
    // scrubbed message and the driver's code.
    if (error.domain == MONGOC_ERROR_SERVER_SELECTION || error.domain == MONGOC_ERROR_STREAM)
      impl_->fail(error);
    return {{"success", false},
            {"error", scrub(error.message, impl_->secrets)},
            {"code", error.code},
            {"execution_time_ms", ms}};
  }
  return {{"success", true}, {"result", std::move(result)}, {"execution_time_ms", ms}};
}

Stats MongoProvider::stats() {
  auto c = impl_->client();
  Bson cmd(BCON_NEW("dbStats", BCON_INT32(1)));
  bson_t reply;
  bson_error_t error;
  if (!mongoc_client_command_simple(c.get(), impl_->config.database.c_str(), cmd.get(), nullptr,
                                    &reply, &error)) {
    bson_destroy(&reply);
    // fail throws, so a failed reply is never read below.
    impl_->fail(error);
  }
  auto json = bson_to_json(&reply).as_object();
  bson_destroy(&reply);
  // Only int64 and double values count (doubles are truncated); a missing key or any other type
  // reads as 0. For example, dataSize 1.5e6 plus indexSize 2e5 gives size_bytes 1700000.
  auto number = [&](const char* key) -> std::int64_t {
    if (auto* v = json.if_contains(key)) {
      if (v->is_int64()) return v->get_int64();
      if (v->is_double()) return static_cast<std::int64_t>(v->get_double());
    }
    return 0;
  };
  Stats s;
  s.table_count = number("collections");
  s.view_count = number("views");
  s.size_bytes = number("dataSize") + number("indexSize");
  s.database = impl_->config.database;
  s.server_version = server_version(c.get());
  return s;
}

}  // namespace varnel::providers
