#pragma once
// "Explain this table": the Schema Visualizer sends a fixed sentence, then "Table JSON:" and the
// table's description ({table, primary_keys, foreign_keys, columns}). The explanation is worked
// out from that description alone — purpose, key, relationships, tracked times and three example
// queries — so it is the same every time and needs no network; a model may reword it.
#include <boost/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ai/engine.hpp"

namespace varnel::ai {

// A prompt that is recognised but cannot be answered as sent (e.g. its JSON is broken).
class PromptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The chat request for a table-explanation prompt (draft = explain_table), none for any other
// prompt; PromptError when the prompt is one but its table description is unusable.
std::optional<ChatRequest> table_explanation_request(const std::string& prompt);

// The explanation text (Markdown with fenced SQL) of one table description.
std::string explain_table(const boost::json::object& table);

// A name as it must appear in PostgreSQL SQL: a plain lower-case identifier that is not a
// reserved word as it is, anything else in double quotes with inner quotes doubled.
std::string sql_identifier(std::string_view name);
// A table name: "schema.table" (one dot) is quoted part by part, like sql_identifier.
std::string sql_table_name(std::string_view name);

}  // namespace varnel::ai
