#pragma once
// Result rows as JSON text, typed by the registry: booleans as true/false, numbers as numbers,
// json columns as the stored JSON, everything else as strings.
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.hpp"
#include "rest/sql.hpp"
#include "store/store.hpp"

namespace varnel::rest {

using core::append_json_string;
void append_row(std::string& out, const store::Row& row, const std::vector<Field>& fields,
                bool strip_nulls);
// "[{…},{…}]"
std::string encode_rows(const std::vector<store::Row>& rows, const std::vector<Field>& fields,
                        bool strip_nulls);

}  // namespace varnel::rest
