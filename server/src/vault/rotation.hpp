#pragma once
// Re-sealing stored secrets with the current vault key after a key change.
#include <cstdint>
#include <string>
#include <vector>

#include "store/store.hpp"
#include "vault/vault.hpp"

namespace varnel::vault {

// A table column holding sealed values, and the column that identifies its row. Values are
// sealed with context_for(table, key, column), so a value copied to another row does not open.
struct SealedColumn {
  std::string table;
  std::string key_column;
  std::string column;
};

std::string context_for(const std::string& table, const std::string& key,
                        const std::string& column);

// Every sealed column of the server's schema. A feature that stores a secret adds its column here.
const std::vector<SealedColumn>& sealed_columns();

struct RotationReport {
  std::int64_t examined = 0;
  std::int64_t resealed = 0;
};

// In one transaction, re-seals with the current key every value of `columns` that opens only
// with an old key. Throws VaultError when a value opens with none of the keys (nothing is
// changed then).
RotationReport reseal_all(store::Store& store, const Vault& vault,
                          const std::vector<SealedColumn>& columns);

}  // namespace varnel::vault
