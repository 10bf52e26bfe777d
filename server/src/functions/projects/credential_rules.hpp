#pragma once
// The rules a project's connection details must meet, shared by create-project and
// update-credentials so both refuse the same input with the same texts.
#include <boost/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/store.hpp"

namespace varnel::functions {

inline constexpr std::string_view kProviderKinds[] = {"supabase", "neon",    "custom_postgres",
                                                      "firebase", "mongodb", "mysql"};

bool is_provider_kind(std::string_view provider);
// One of the connection fields a project may store.
bool is_credential_field(std::string_view field);
// The engine family a kind is created with.
std::string_view db_type_for(std::string_view provider);

// The credential fields a request may carry, trimmed; empty texts and unknown fields dropped.
// 422 for a field of the wrong type.
boost::json::object accepted_credential_fields(const boost::json::object& credentials);

struct CheckedCredentials {
  boost::json::object secrets;  // every accepted field; sealed as one value
  // The non-secret descriptors and presence flags of `projects`, by column name.
  std::vector<std::pair<std::string, store::Value>> columns;
};

// Checks `fields` (from accepted_credential_fields) against what `provider` needs; 422 with a
// readable text naming the first problem. Never echoes a secret.
CheckedCredentials check_credentials(std::string_view provider, boost::json::object fields);

}  // namespace varnel::functions
