#pragma once
// Sample rows for the insert-row dialog, built from the table's columns and the rows it already
// holds. Pure and deterministic: the same request, rows, seed and time give the same answer.
#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ai/engine.hpp"

namespace varnel::functions::rowgen {

struct ColumnSpec {
  std::string name;
  std::string data_type;
  std::string expected_type;  // boolean, number, date, json, array, string
  std::string extra;
  bool required = false;
  bool is_managed = false;
};

struct Request {
  std::string table;
  std::vector<ColumnSpec> columns;
  boost::json::array sample_rows;  // at most 5 objects
  std::uint64_t seed = 0;          // from `seed`, else derived from the table name
};

// Reads `tableName`, `columns`, `sampleRows` and the optional `seed`. Throws core::ApiError(400)
// naming the field that is missing or malformed.
Request parse_request(const boost::json::object& body);

// The expected type from a type name, by the dialog's rules (bool/bit, numbers, dates, json,
// arrays, else string).
std::string expected_type_of(const std::string& data_type);

// Templates [{label, description, values}] whose labels carry "AI": a typical row, the required
// columns only, boundary values and a generated sample. Managed columns are left out; key-like
// reference columns (`…_id`, `references`) take an observed value or are left out. `observed`
// holds the rows read from the table (sample rows first).
boost::json::array build_templates(const Request& request, const boost::json::array& observed,
                                   std::chrono::system_clock::time_point now);

// The table's rows plus the sent rows that are not already among them (the dialog sends rows of
// the page it shows, so most are): a sent row is a copy when a table row agrees on all its keys.
// Counting a row twice would make a unique column look repeated.
boost::json::array merge_observed(const boost::json::array& sample_rows,
                                  boost::json::array table_rows);

// One value for a column from its name and type alone (`variant` picks among realistic ones).
boost::json::value synthesize(const ColumnSpec& column, const std::string& table,
                              std::uint64_t seed, std::uint64_t variant,
                              std::chrono::system_clock::time_point now);

// The templates as a model words them through `engine`, given the built-in ones as the draft:
// values only for columns the dialog may fill, labels carrying "AI". Empty when no model answered
// (the built-in engine, or a failure) or its answer holds nothing usable.
boost::json::array worded_templates(const ai::Engine& engine, const Request& request,
                                    const boost::json::array& built);

}  // namespace varnel::functions::rowgen
