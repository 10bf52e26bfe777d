#pragma once
// Request values (filter text, JSON body members) as bound parameters of a column's type. Both
// dialects get the same checks, so a bad value fails the same way on either store.
#include <string_view>

#include <boost/json/value.hpp>

#include "rest/registry.hpp"
#include "store/store.hpp"

namespace varnel::rest {

// Throws RestError 400 (22P02 / 22007 / 22003) when the text is not a value of the type.
store::Value from_text(const Column& column, std::string_view text, store::Dialect dialect);
store::Value from_json(const Column& column, const boost::json::value& value,
                       store::Dialect dialect);

// True for text that is a JSON number ("-1", "2.50", "1e-3").
bool is_json_number(std::string_view text);

}  // namespace varnel::rest
