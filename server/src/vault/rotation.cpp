/*
 * Re-seals vault-sealed column values under the current key. Inside one transaction, reseal_all
 * selects the row key and sealed value of each listed column. It skips values already under the
 * current key, and opens and reseals the rest with the table/key/column context. Each new value is
 * written back by the row's key. quoted limits identifiers before they are spliced into SQL text.
 */
#include "vault/rotation.hpp"

#include <stdexcept>

namespace varnel::vault {

namespace {

// Names come from code, never from a request; checked anyway before they are quoted into SQL.
std::string quoted(const std::string& name) {
  // Only lowercase letters, digits and '_' are allowed, so a name cannot close the surrounding
  // double quotes.
  if (name.empty()) throw std::logic_error("empty SQL identifier");
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
      throw std::logic_error("unexpected SQL identifier: " + name);
    }
  }
  return "\"" + name + "\"";
}

// A key may be an integer or text. Null, bool and double give "", so a non-text sealed cell counts
// as empty and is skipped.
std::string text_of(const store::Value& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
  return {};
}

}  // namespace

// Example: ("project_credentials", "42", "ciphertext") gives "project_credentials/42/ciphertext".
std::string context_for(const std::string& table, const std::string& key,
                        const std::string& column) {
  return table + "/" + key + "/" + column;
}

const std::vector<SealedColumn>& sealed_columns() {
  static const std::vector<SealedColumn> columns = {
      {"project_credentials", "project_id", "ciphertext"},
  };
  return columns;
}

RotationReport reseal_all(store::Store& store, const Vault& vault,
                          const std::vector<SealedColumn>& columns) {
  // Any exception, including a value that no key opens, rolls back every update made so far.
  return store::in_transaction(store, [&](store::Session& session) {
    RotationReport report;
    for (const auto& c : columns) {
      const std::string table = quoted(c.table);
      const std::string key = quoted(c.key_column);
      const std::string column = quoted(c.column);
      const auto rows = session.execute("SELECT " + key + ", " + column + " FROM " + table +
                                        " WHERE " + column + " IS NOT NULL");
      for (const auto& row : rows.rows) {
        const std::string id = text_of(row.at(0));
        const std::string sealed = text_of(row.at(1));
        if (sealed.empty()) continue;
        ++report.examined;
        const std::string context = context_for(c.table, id, c.column);
        if (vault.uses_current_key(sealed, context)) continue;
        std::string plaintext = vault.open(sealed, context);
        const std::string resealed = vault.seal(plaintext, context);
        // The plaintext copy is overwritten once it has been resealed.
        std::fill(plaintext.begin(), plaintext.end(), '\0');
        // The row is matched by the original key cell, which keeps its integer or text type, not
        // by the id string.
        session.execute("UPDATE " + table + " SET " + column + " = $1 WHERE " + key + " = $2",
                        {store::Value(resealed), row.at(0)});
        ++report.resealed;
      }
    }
    return report;
  });
}

}  // namespace varnel::vault
