#pragma once
// The rules a project's connection details must meet, shared by create-project and
// update-credentials so both refuse the same input with the same texts.
#include <boost/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "providers/kind.hpp"
#include "store/store.hpp"

namespace varnel::functions {

// One of the connection fields a project may store.
bool is_credential_field(std::string_view field);
// The credential fields a request may carry, trimmed; empty texts and unknown fields dropped.
// 422 for a field of the wrong type.
boost::json::object accepted_credential_fields(const boost::json::object& credentials);

struct CheckedCredentials {
  boost::json::object secrets;  // every accepted field; sealed as one value
  // The non-secret descriptors and presence flags of `projects`, by column name.
  std::vector<std::pair<std::string, store::Value>> columns;
};

// Checks `fields` (from accepted_credential_fields) against what `kind` needs; 422 with a
// readable text naming the first problem. Never echoes a secret.
CheckedCredentials check_credentials(providers::Kind kind, boost::json::object fields);

}  // namespace varnel::functions
