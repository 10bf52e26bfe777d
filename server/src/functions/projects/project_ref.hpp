#pragma once
// What the overview names a project by ("Ref: …").
#include <string>
#include <string_view>

namespace varnel::functions::proxy {

// The project reference of a Supabase project URL: the first label of a hosted project's host
// (https://abcd.supabase.co → "abcd"); for a self-hosted instance the host itself, port
// dropped. "" when the text names no host.
std::string supabase_project_ref(std::string_view url);

// The host of a URL or of "postgres://host:port/db"; "" when there is none.
std::string url_host(std::string_view url);

}  // namespace varnel::functions::proxy
