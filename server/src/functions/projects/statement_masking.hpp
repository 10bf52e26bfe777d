#pragma once
// Console statements are kept in the query log, and some of them carry a password in a string
// literal (creating or changing a database user). Those literals are replaced by '***' before
// the text is stored; everything else stays as typed.
#include <string>
#include <string_view>
#include <vector>

namespace varnel::functions::proxy {

// How the statement's text is lexed: MySQL takes "…" as a string and \ as an escape in every
// string; PostgreSQL takes "…" as a name, \ only in E'…', and knows $tag$…$tag$ strings.
enum class SqlFlavour { postgres, mysql };

struct MaskedStatement {
  std::string text;
  // The literals' contents as they appeared, to scrub from an error message that quotes them.
  std::vector<std::string> secrets;
};

// Masks the string literal that follows PASSWORD (optionally after "=", "(" or, for
// SET PASSWORD, "FOR <account> ="), and the one after IDENTIFIED [WITH <plugin>] BY|AS. Keywords
// inside strings, names and comments do not count.
MaskedStatement mask_password_literals(std::string_view sql, SqlFlavour flavour);

// `text` with every occurrence of each secret (3 characters or more: a shorter one would mangle
// the text and protects nothing) replaced by ***.
std::string scrub_secrets(std::string text, const std::vector<std::string>& secrets);

}  // namespace varnel::functions::proxy
