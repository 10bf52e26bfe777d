// project-create-table against real PostgreSQL and MariaDB: which column definitions pass the
// grammar (and then really create a table), which are refused before anything runs, and what
// an existing table or a type the database rejects answers.
#include "functions/explorer/create_table.hpp"
#include "data_plane/data_plane_fixture.hpp"

namespace varnel::functions::testing {
namespace {

// Each test gets project-create-table in the registry, a fresh PostgreSQL database with an owner's
// project pointing at it, and a separate admin connection. The admin connection checks what really
// exists, independently of the function's answers.
class CreateTableTest : public DataPlaneTest {
 protected:
  void SetUp() override {
    DataPlaneTest::SetUp();
    if (IsSkipped()) return;
    register_create_table(registry_);
    // pg_db_ is optional so the database is created only after the skip check; emplace creates it
    // and the optional drops it with the fixture.
    pg_db_.emplace();
    pg_ = pg_project(pg_db_->url(), owner_);
    pg_admin_ = std::make_unique<providers::testing::PgAdmin>(pg_db_->url());
  }

  static json::object body(const std::string& project, const std::string& table,
                           json::array columns) {
    return {{"project_id", project}, {"table_name", table}, {"columns", std::move(columns)}};
  }
  // Columns default to nullable; passing false makes the function add NOT NULL, as the expected
  // SQL in the second test shows.
  static json::object column(const std::string& name, const std::string& type,
                             bool nullable = true) {
    return {{"name", name}, {"type", type}, {"nullable", nullable}};
  }
  // Goes through fn, so a refusal throws. Tests that expect a refusal use failure to get the
  // status instead.
  json::value create(const std::string& project, const std::string& table, json::array columns) {
    return fn("project-create-table", body(project, table, std::move(columns)));
  }
  bool pg_has_table(const std::string& table) {
    // to_regclass yields NULL for an unknown name, so the query prints "t" only when
    // public.<table> exists. The name is concatenated into the SQL unquoted, so this is used only
    // with the test's own table names.
    return pg_admin_->value("SELECT to_regclass('public." + table + "') IS NOT NULL") == "t";
  }

  std::optional<test_support::TestDatabase> pg_db_;
  std::unique_ptr<providers::testing::PgAdmin> pg_admin_;
  std::string pg_;
};

TEST_P(CreateTableTest, ColumnTypesPassTheGrammarOrAreRefusedBeforeAnythingRuns) {
  // users must exist first so that "text references users(id)" has a table and key to point at.
  ASSERT_TRUE(
      create(pg_, "users", {column("id", "text primary key")}).as_object().contains("success"));
  struct Case {
    const char* type;
    bool accepted;
  };
  // Case i creates table t_i, and later checks depend on that order: t_0 is the uuid default, t_1
  // the numeric default, t_2 the reference and t_8 the quoted default. The refused cases cover
  // statement separators, comments, operators in a default, a second column, a check clause, a
  // backslash before the closing quote, current_user, an unclosed parenthesis, collate, and a type
  // that is only a constraint.
  const Case cases[] = {
      {"uuid primary key default gen_random_uuid()", true},
      {"numeric(10,2) not null default 0", true},
      {"text references users(id)", true},
      {"timestamp with time zone default now()", true},
      {"character varying(40) unique", true},
      {"text[]", true},
      {"integer default -5", true},
      {"boolean default false", true},
      {"text default 'it''s'", true},
      {"double precision null", true},
      {"text; drop table users", false},
      {"int -- x", false},
      {"int /* */", false},
      {"text default now() || 'x'", false},
      {"int, secret text", false},
      {"text check (length(x) > 0)", false},
      {"text default 'a\\'", false},
      {"int default current_user", false},
      {"varchar(40", false},
      {"text collate \"C\"", false},
      {"primary key", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // n counts every case, refused ones included, so each case's table name matches its index in
    // cases; the INSERTs below rely on this.
    const std::string table = "t_" + std::to_string(n++);
    const auto [status, message] =
        failure("project-create-table", body(pg_, table, {column("value", c.type)}));
    if (c.accepted) {
      EXPECT_EQ(status, 0) << message;
      EXPECT_TRUE(pg_has_table(table));
    } else {
      // A refused type must leave no table behind and answer 400 with a message naming the "value"
      // column, so nothing is sent to the database before the check.
      EXPECT_FALSE(pg_has_table(table));
      EXPECT_EQ(status, 400);
      EXPECT_NE(message.find("value"), std::string::npos) << message;  // names the column
    }
  }
  // The defaults really are defaults.
  pg_admin_->exec(
      "INSERT INTO t_0 DEFAULT VALUES; INSERT INTO t_1 DEFAULT VALUES; "
      "INSERT INTO t_8 DEFAULT VALUES");
  // count(value) counts only non-null values, so "1" shows that gen_random_uuid() filled the
  // primary key of the default row.
  EXPECT_EQ(pg_admin_->value("SELECT count(value) FROM t_0"), "1");
  // numeric(10,2) keeps two decimals, so the default 0 reads back as "0.00".
  EXPECT_EQ(pg_admin_->value("SELECT value FROM t_1"), "0.00");
  // The doubled quote in "'it''s'" reaches PostgreSQL as one escaped apostrophe and reads back as
  // it's.
  EXPECT_EQ(pg_admin_->value("SELECT value FROM t_8"), "it's");
  // The reference is a real foreign key.
  EXPECT_THROW(pg_admin_->exec("INSERT INTO t_2 VALUES ('nobody')"), std::runtime_error);

  // Bad table and column names are refused the same way.
  for (const auto& [table, name] :
       std::vector<std::pair<std::string, std::string>>{{"1orders", "id"},
                                                        {"orders; drop", "id"},
                                                        {std::string(64, 'a'), "id"},
                                                        {"orders", "bad-name"},
                                                        {"orders", "\"id\""}}) {
    // Each pair is refused with 400: a name starting with a digit, one holding ";" or "-", a
    // quoted name, and a 64-character name, one more than PostgreSQL keeps in an identifier.
    SCOPED_TRACE(table + " / " + name);
    EXPECT_EQ(failure("project-create-table", body(pg_, table, {column(name, "text")})).first, 400);
  }
  // Only the last two pairs use the name orders, and neither of them created it.
  EXPECT_FALSE(pg_has_table("orders"));
}

TEST_P(CreateTableTest, ExistingTablesAndDatabaseRefusalsAreAnswersWithErrorAndDetail) {
  const json::value made =
      create(pg_, "orders",
             {column("id", "uuid primary key", false), column("created_at", "timestamptz", false)});
  EXPECT_EQ(made.at("table"), "orders");
  // The statement qualifies the table with public, quotes every identifier, upper-cases PRIMARY
  // KEY and appends NOT NULL for the two columns passed with nullable false.
  EXPECT_EQ(made.at("sql"),
            "CREATE TABLE public.\"orders\" (\n  \"id\" uuid PRIMARY KEY NOT NULL,\n  "
            "\"created_at\" timestamptz NOT NULL\n)");
  // The cache-first table list shows it at once, and the statement is in the query log.
  const auto cache =
      sql("SELECT schema_json FROM db_schema_cache WHERE db_connection_id = $1", {pg_});
  // The schema cache and the query log are keyed by the project id in db_connection_id, so the new
  // table is visible in the cache without a separate sync.
  ASSERT_EQ(cache.rows.size(), 1u);
  EXPECT_NE(cell(cache.rows[0][0]).find("\"orders\""), std::string::npos);
  EXPECT_EQ(count_of("SELECT count(*) FROM db_query_logs WHERE db_connection_id = $1 AND "
                     "action = 'project-create-table' AND status = 'success'",
                     {pg_}),
            1);

  const json::value again = create(pg_, "orders", {column("id", "text")});
  // An existing table is not an HTTP failure: create returns normally with an error field.
  EXPECT_EQ(again.at("error"), "Table orders already exists");

  // "nosuchtype" passes the grammar, so PostgreSQL itself rejects it. The error field carries the
  // database's message naming the type, and no success key is set.
  const json::value unknown = create(pg_, "widgets", {column("id", "nosuchtype")});
  EXPECT_NE(std::string(unknown.at("error").as_string()).find("nosuchtype"), std::string::npos);
  EXPECT_FALSE(unknown.as_object().contains("success"));
  EXPECT_FALSE(pg_has_table("widgets"));
  // Across both refusals there is exactly one log row with status 'error' for this project.
  EXPECT_EQ(count_of("SELECT count(*) FROM db_query_logs WHERE db_connection_id = $1 AND "
                     "action = 'project-create-table' AND status = 'error'",
                     {pg_}),
            1);

  // Someone else's project is not found, whatever the body.
  EXPECT_EQ(
      failure("project-create-table", body(pg_, "x", {column("id", "text")}), stranger_).first,
      404);
}

TEST_P(CreateTableTest, MysqlTypesAreTranslatedIntoAUsableTable) {
  // The test is skipped unless VARNEL_TEST_MYSQL_URL names a MariaDB server.
  if (mysql_server().empty()) GTEST_SKIP() << "no MariaDB test server";
  MysqlScratch db(mysql_server());
  // MysqlScratch only chooses a database name, so the test creates the database here. The
  // scratch's destructor drops it.
  providers::testing::MyAdmin(db.config().host, db.config().port, db.config().user)
      .exec("CREATE DATABASE `" + db.config().database + "`");
  const std::string my = mysql_project(db.url(), owner_);
  // The columns are written in PostgreSQL terms. The checks below show how they are translated for
  // MariaDB: uuid becomes varchar(36), unique text becomes varchar(255), numeric becomes
  // decimal(10,2) and timestamptz becomes datetime.
  const json::value made =
      create(my, "members",
             {column("id", "uuid primary key", false), column("email", "text unique", false),
              column("tags", "text[]"), column("amount", "numeric"),
              column("active", "boolean default true"),
              column("created_at", "timestamptz default now()", false)});
  ASSERT_TRUE(made.as_object().contains("success")) << json::serialize(made);
  const json::value info = proxy(my, "mysql-get-table-info", {{"payload", {{"table", "members"}}}});
  std::map<std::string, std::string> types;
  for (const auto& c : info.at("columns").as_array())
    types[std::string(c.at("name").as_string())] = std::string(c.at("type").as_string());
  EXPECT_EQ(types["id"], "varchar(36)");
  EXPECT_EQ(types["email"], "varchar(255)");
  EXPECT_EQ(types["amount"], "decimal(10,2)");
  EXPECT_EQ(types["created_at"], "datetime");

  // tags is sent as JSON text, and active and created_at are left out, so their defaults must fill
  // them.
  proxy(my, "insert-row",
        {{"table", "members"},
         {"payload",
          {{"values",
            {{"id", "5a0c4bde-4a55-4b7c-9c55-4c8f3d5d4e01"},
             {"email", "ann@example.com"},
             {"tags", "[\"a\"]"},
             {"amount", 12.5}}}}}});
  const json::value page = proxy(my, "table-data", {{"table", "members"}});
  ASSERT_EQ(page.at("data").as_array().size(), 1u);
  const auto& row = page.at("data").as_array()[0].as_object();
  EXPECT_EQ(row.at("email"), "ann@example.com");
  // The boolean may come back from the driver as the number 1 or as true, so either one is
  // accepted.
  EXPECT_TRUE(row.at("active") == 1 || row.at("active") == true) << row.at("active");
  EXPECT_FALSE(row.at("created_at").is_null());
  // The unique e-mail is a real constraint.
  EXPECT_NE(failure("project-proxy", {{"project_id", my},
                                      {"action", "insert-row"},
                                      {"table", "members"},
                                      {"payload",
                                       {{"values",
                                         {{"id", "5a0c4bde-4a55-4b7c-9c55-4c8f3d5d4e02"},
                                          {"email", "ann@example.com"}}}}}})
                .first,
            0);
}

// As above, each case runs against a SQLite and a PostgreSQL store.
INSTANTIATE_TEST_SUITE_P(Stores, CreateTableTest,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres), dialect_label);

}  // namespace
}  // namespace varnel::functions::testing
