#pragma once
// One libmariadb connection: plain statements, prepared statements with bound text, and the
// results read back as text.
#include <mysql.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "providers/errors.hpp"
#include "providers/mysql_provider.hpp"
#include "providers/sql_common.hpp"

namespace varnel::providers {

struct MysqlField {
  std::string name;
  enum_field_types type = MYSQL_TYPE_STRING;
  unsigned charsetnr = 0;
  bool json = false;
};

struct MysqlResult {
  std::vector<MysqlField> fields;
  std::vector<std::vector<std::optional<std::string>>> rows;
  std::uint64_t affected = 0;
  std::uint64_t insert_id = 0;
};

struct StmtCloser {
  void operator()(MYSQL_STMT* s) const { mysql_stmt_close(s); }
};
struct ResCloser {
  void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};

class MysqlConnection {
 public:
  MysqlConnection(MYSQL* conn, std::string host, std::string database,
                  std::vector<std::string> secrets)
      : conn_(conn),
        host_(std::move(host)),
        database_(std::move(database)),
        secrets_(std::move(secrets)) {}
  ~MysqlConnection() { mysql_close(conn_); }
  MysqlConnection(const MysqlConnection&) = delete;
  MysqlConnection& operator=(const MysqlConnection&) = delete;

  MYSQL* raw() const { return conn_; }
  bool mariadb = false;
  bool no_backslash_escapes = false;
  bool broken() const { return broken_; }
  const std::vector<std::string>& secrets() const { return secrets_; }

  ProviderError error(unsigned code, const char* message) {
    if (code >= 2000 && code < 3000) broken_ = true;  // client side: the link is gone
    return map_mysql_error(code, message, Phase::statement, host_, database_, secrets_);
  }

  // Text protocol, no parameters, results discarded.
  void exec(const std::string& sql);

  // One statement with bound parameters (binary protocol); every cell is read as text.
  MysqlResult query(const std::string& sql, const Params& params);

  bool reset_for_reuse() {
    if (broken_) return false;
    try {
      exec("ROLLBACK");
      return true;
    } catch (const ProviderError&) {
      return false;
    }
  }

 private:
  MYSQL* conn_;
  std::string host_;
  std::string database_;
  std::vector<std::string> secrets_;
  bool broken_ = false;
};

}  // namespace varnel::providers
