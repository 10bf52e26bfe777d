#pragma once
// What the data benchmarks share: percentiles of repeated runs, and one statement straight
// through libpq (the baseline every server figure is compared with).
#include <libpq-fe.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "../common/figures.hpp"

namespace varnel::bench {

inline void exec_direct(PGconn* c, const std::string& sql, const std::vector<std::string>& params) {
  std::vector<const char*> values;
  for (const auto& p : params) values.push_back(p.c_str());
  PGresult* r = PQexecParams(c, sql.c_str(), static_cast<int>(values.size()), nullptr,
                             values.data(), nullptr, nullptr, 0);
  const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
  std::string error = ok ? "" : PQresultErrorMessage(r);
  PQclear(r);
  if (!ok) throw std::runtime_error(error);
}

}  // namespace varnel::bench
