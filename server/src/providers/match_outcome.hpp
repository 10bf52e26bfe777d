#pragma once
// The answer to one read of several asked at once (row_lookup.hpp matching_rows).
#include <optional>

#include "providers/errors.hpp"
#include "providers/provider.hpp"

namespace varnel::providers {

// The database refused one statement (a value its column cannot hold, a missing table or column,
// no permission) and the connection stays fit for the next: a batch of reads goes on after it.
inline bool refuses_one_statement(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::invalid_request:
    case ErrorKind::not_found:
    case ErrorKind::conflict:
    case ErrorKind::permission:
    case ErrorKind::query_failed:
    case ErrorKind::unsupported:
      return true;
    default:
      return false;
  }
}

// A read's page, or the database's refusal of that read alone; any other failure ends the whole
// batch and is thrown.
struct MatchOutcome {
  RowsPage page;
  std::optional<ProviderError> refusal;
};

}  // namespace varnel::providers
