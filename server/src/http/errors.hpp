#pragma once
// Error answers in the shape each API's client reads:
//   /rest/v1       {code, message, details, hint}          (the table client)
//   /auth/v1       {code: <status>, error_code, msg}       (the auth client)
//   everything else {error, error_ref, details}            (server functions and the rest)
// A reference, when given, is added as "error_ref" in every shape.
#include <string_view>

#include "http/message.hpp"

namespace varnel::http {

enum class Area { auth, rest, functions, storage, other };

Area area_of(std::string_view path);
bool is_api(Area area);  // needs the publishable key and passes CORS checks

// `code` is the machine-readable code ("PGRST301", "bad_jwt", …); for the third shape it is not
// sent. Empty `ref` / `details` are left out (details is null in the table shape).
Response error_response(Area area, int status, std::string_view code, std::string_view message,
                        std::string_view ref = {}, std::string_view details = {});

}  // namespace varnel::http
