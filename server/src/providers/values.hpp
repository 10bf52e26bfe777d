#pragma once
// Database values ↔ JSON. Values JSON cannot hold exactly come back as text, always in the same
// form (docs/providers.md lists them):
// - integers beyond ±2^53 and decimals a double would change → their exact decimal text;
// - NaN / Infinity → "NaN", "Infinity", "-Infinity";
// - PostgreSQL timestamptz → "2024-05-01T10:00:00.5+00:00" (UTC), timestamp →
// "2024-05-01T10:00:00",
//   date → "2024-05-01", interval → ISO 8601 ("P1DT2H"), bytea → "\x0a0b";
// - MySQL DATETIME/TIMESTAMP → "2024-05-01 10:00:00", binary → base64.
#include <boost/json.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace varnel::providers {

// A decimal text (integer or fraction, optional exponent) as a JSON number when a double holds
// it without change, else the text itself.
boost::json::value number_or_text(std::string_view decimal);

// PostgreSQL's ISO output ("2024-05-01 10:00:00+00", "… BC", "infinity") → ISO 8601 text.
std::string iso_timestamp(std::string_view pg_text);

// Parses a PostgreSQL array literal ("{1,2,NULL}", "{{a,b},{c,d}}", "[0:1]={x,y}"). Each element
// text goes through `element`; NULL becomes JSON null. std::nullopt for a malformed literal.
using ElementConverter = std::function<boost::json::value(std::string_view)>;
std::optional<boost::json::array> parse_pg_array(std::string_view literal, char delimiter,
                                                 const ElementConverter& element);

// A JSON array as a PostgreSQL array literal; every element quoted, null → NULL, nested arrays
// nested, objects as their JSON text.
std::string to_pg_array_literal(const boost::json::array& array);

// The text a JSON value is bound as: strings unchanged, numbers and booleans in their JSON
// spelling, objects and arrays as JSON text. Null has no text (bind NULL instead).
std::string bind_text(const boost::json::value& value);

// Shortest text that reads back as the same double.
std::string double_text(double value);

}  // namespace varnel::providers
