// cross-db-search against real PostgreSQL and MariaDB databases (and the Supabase and MongoDB
// fakes): terms and table names that carry pattern, quoting and grammar characters find exactly
// their rows; a table held by another session's lock costs one project its time, not the
// search, and leaves no statement behind on the user's server; a newer search by the same user
// cancels the older one there too.
#include <libpq-fe.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "../../fakes/fake_mongodb_server.hpp"
#include "../../fakes/fake_supabase_platform.hpp"
#include "data_plane/data_plane_fixture.hpp"
#include "functions/runtime.hpp"
#include "providers/mongodb_provider.hpp"
#include "support/server_process.hpp"

namespace varnel::functions::testing {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// A table name with both quote characters, a statement end and a comment.
constexpr const char* kTable = "cu\"st`omers'; x--";

// One row per value, in `note`; an e-mail in its own column; an integer that is never searched.
const std::vector<std::string> kNotes = {"first", "100% sure", "100 percent", "a_b",
                                         "axb",   "it's",      "back\\slash", "star*",
                                         "stxr",  "paren)",    "com,ma",      "42 is text"};

// Each term with the set of values every one of the four projects must return for it. An empty set
// means no project may match. The test compares this set with the values found in each project's
// table, and it expects a total of four times its size.
struct TermCase {
  const char* term;
  std::set<std::string> values;  // the matched values, whatever the column
};

// The expectations make the term match as plain text. The e-mail term matches its lower-case value
// in the e-mail column. "%" and "_" must not act as LIKE wildcards, so "100 percent" and "axb"
// stay out. "*" must not act as the REST grammar's wildcard, so "stxr" stays out. "42" finds only
// the note that holds it as text, never the integer column n.
const std::vector<TermCase> kTermCases = {
    {"ADA@Example.COM", {"ada@example.com"}},
    {"%", {"100% sure"}},
    {"_", {"a_b"}},
    {"'", {"it's"}},
    {"\\", {"back\\slash"}},
    {"*", {"star*"}},
    {")", {"paren)"}},
    {",", {"com,ma"}},
    {"42", {"42 is text"}},
    {"no such thing", {}},
};

// Builds a PostgreSQL string literal by doubling each single quote. Backslashes pass through
// unchanged. For example, it's becomes 'it''s'.
std::string pg_literal(const std::string& v) {
  std::string out = "'";
  for (char c : v) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Builds a MariaDB string literal by putting a backslash before each backslash and an extra quote
// before each single quote. For example, back\slash becomes 'back\\slash' and it's becomes
// 'it''s'.
std::string my_literal(const std::string& v) {
  std::string out = "'";
  for (char c : v) {
    if (c == '\'' || c == '\\') out.push_back(c == '\'' ? '\'' : '\\');
    out.push_back(c);
  }
  return out + "'";
}

// Quotes a PostgreSQL identifier by doubling each double quote. Backticks, single quotes,
// semicolons and dashes in kTable stay inside the quotes as plain characters.
std::string pg_quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Quotes a MariaDB identifier by doubling each backtick. The other special characters of kTable
// stay inside the backticks as plain characters.
std::string my_quoted(const std::string& name) {
  std::string out = "`";
  for (char c : name) out += c == '`' ? std::string("``") : std::string(1, c);
  return out + "`";
}

// The rows of the shared table, for an INSERT's VALUES.
template <typename Literal>
std::string fixture_rows(Literal literal) {
  std::string values;
  for (std::size_t i = 0; i < kNotes.size(); ++i) {
    values += (i ? ", (" : "(") + std::to_string(i + 1) + ", " +
              (i == 0 ? literal("ada@example.com") : std::string("NULL")) + ", " +
              literal(kNotes[i]) + ", 42)";
  }
  return values;
}

// Owns one libpq connection for the test's own statements, such as holding a lock or watching
// pg_stat_activity. Copying is deleted because the destructor finishes the connection. The
// constructor throws with libpq's message when the connection fails.
class PgSession {
 public:
  explicit PgSession(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
    if (PQstatus(conn_) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn_));
  }
  ~PgSession() { PQfinish(conn_); }
  PgSession(const PgSession&) = delete;
  PgSession& operator=(const PgSession&) = delete;
  // Returns the first column of the first row as text, or an empty string for commands and empty
  // results. Any status other than tuples or command OK throws the server's error message. PQclear
  // runs before the throw, so the result is freed either way.
  std::string run(const std::string& sql) {
    PGresult* r = PQexec(conn_, sql.c_str());
    const auto status = PQresultStatus(r);
    std::string out = status == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    const std::string error =
        status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK ? "" : PQresultErrorMessage(r);
    PQclear(r);
    if (!error.empty()) throw std::runtime_error(error);
    return out;
  }

 private:
  PGconn* conn_;
};

class CrossDbSearchTest : public DataPlaneTest {
 protected:
  // Tests change these limits before they start a search. The searches read them from the runtime.
  proxy::SearchLimits& limits() { return runtime().searches.limits; }

  // A PostgreSQL database of its own holding the shared table.
  std::string postgres_with_table() {
    // Each call creates a new database, which pg_dbs_ keeps alive until the test ends. The first
    // one created is pg_dbs_.front().
    pg_dbs_.emplace_back(std::make_unique<test_support::TestDatabase>());
    const std::string url = pg_dbs_.back()->url();
    // One exec creates the table and inserts every fixture row. The "e-mail" column needs quoting
    // because of its dash.
    providers::testing::PgAdmin(url).exec(
        "CREATE TABLE " + pg_quoted(kTable) +
        " (id int PRIMARY KEY, \"e-mail\" text, note varchar(100), n int);"
        "INSERT INTO " +
        pg_quoted(kTable) + " VALUES " + fixture_rows(pg_literal));
    return url;
  }

  // A MariaDB database of its own holding the shared table.
  const MysqlScratch& mariadb_with_table() {
    // Creates the database through a connection that names no database, then opens a second
    // connection inside it to build the table.
    my_dbs_.emplace_back(std::make_unique<MysqlScratch>(mysql_server()));
    const auto& c = my_dbs_.back()->config();
    providers::testing::MyAdmin(c.host, c.port, c.user)
        .exec("CREATE DATABASE `" + c.database + "`");
    providers::testing::MyAdmin(c.host, c.port, c.user, c.database)
        .exec("CREATE TABLE " + my_quoted(kTable) +
              " (id int PRIMARY KEY, `e-mail` text, note varchar(100), n int);"
              "INSERT INTO " +
              my_quoted(kTable) + " VALUES " + fixture_rows(my_literal));
    // The reference points into a unique_ptr that my_dbs_ owns, so it stays valid when later calls
    // grow the vector.
    return *my_dbs_.back();
  }

  json::object search(const std::string& carrier, const std::string& term,
                      const http::Caller* caller = nullptr) {
    // Sends the term as the payload of a cross-db-search action carried by the given project.
    return proxy(carrier, "cross-db-search", {{"payload", {{"term", term}}}}, caller).as_object();
  }

  // Finds the entry for one project id in the answer's results. It throws when the project is
  // absent, so a missing project fails the test loudly. The returned reference points into answer,
  // which must outlive it.
  static const json::object& result_of(const json::object& answer, const std::string& project) {
    for (const auto& r : answer.at("results").as_array()) {
      if (r.at("project_id") == project.c_str()) return r.as_object();
    }
    throw std::runtime_error("no result for project " + project);
  }

  // Gathers the matched values found in one table, whatever the column. The set collapses
  // duplicates and ignores order, so a value matched twice in the same table counts once.
  static std::set<std::string> values_in(const json::object& result, const std::string& table) {
    std::set<std::string> out;
    for (const auto& m : result.at("matches").as_array()) {
      if (m.at("table") == table.c_str()) out.insert(std::string(m.at("value").as_string()));
    }
    return out;
  }

  // Whichever ends the wait first: our cancel (the project timed out) or the statement time
  // limit set from the same budget (its table failed).
  static void expect_out_of_time(const json::object& r) {
    // ASSERT ends the check here when there is no error, so the at("error") below cannot throw.
    ASSERT_TRUE(r.contains("error")) << json::serialize(r);
    const std::string error(r.at("error").as_string());
    if (r.at("searched") == false) {
      EXPECT_EQ(error, "Timed out");
    } else {
      EXPECT_NE(error.find(kTable), std::string::npos) << error;
    }
    EXPECT_TRUE(r.at("matches").as_array().empty());
  }

  // Owns every scratch database made by the helpers above, for the life of one test.
  std::vector<std::unique_ptr<test_support::TestDatabase>> pg_dbs_;
  std::vector<std::unique_ptr<MysqlScratch>> my_dbs_;
};

TEST_P(CrossDbSearchTest, HostileTermsAndNamesFindExactlyTheirRowsInEveryEngine) {
  if (!test_support::TestDatabase::admin_url()) GTEST_SKIP() << "VARNEL_TEST_PG_URL is not set";
  if (mysql_server().empty()) GTEST_SKIP() << "VARNEL_TEST_MYSQL_URL is not set";
  // Both projects belong to owner_. Each points at its own database holding the same table and
  // rows.
  const std::string pg = pg_project(postgres_with_table(), owner_);
  const std::string my = mysql_project(mariadb_with_table().url(), owner_);

  const std::string key = "service-role-key-for-search";
  // Fake platform that accepts this service-role key. The table added below mirrors the SQL
  // fixture, including the hostile table name.
  fakes::FakeSupabasePlatform supabase(key, "", "ref");
  fakes::FakeSupabasePlatform::Table table;
  table.columns = {{"id", "bigint", true, true, std::nullopt},
                   {"e-mail", "text", false, false, std::nullopt},
                   {"note", "character varying", false, false, std::nullopt},
                   {"n", "integer", false, false, std::nullopt}};
  // Same rows as fixture_rows: only id 1 has an e-mail, and every row has n = 42.
  for (std::size_t i = 0; i < kNotes.size(); ++i) {
    table.rows.push_back(
        json::object{{"id", i + 1},
                     {"e-mail", i == 0 ? json::value("ada@example.com") : json::value(nullptr)},
                     {"note", kNotes[i]},
                     {"n", 42}});
  }
  supabase.add_table(kTable, table);
  const std::string sb =
      add_project(owner_, "supabase", "postgres",
                  {{"supabase_url", supabase.base_url()}, {"service_role_key", key}});

  fakes::FakeMongoServer mongo;
  const std::string mongo_db = providers::testing::fixture_name("varnel_search_");
  const std::string mg = add_project(
      owner_, "mongodb", "mongodb", {{"mongodb_uri", mongo.uri()}, {"mongodb_database", mongo_db}});
  {
    // Seeds the fake through the runtime's own MongoDB provider. The scope releases the provider
    // before the searches run. The collection uses a plain name, so its matches are looked up
    // under "customers".
    auto provider =
        runtime().providers.mongodb(providers::parse_mongo_config(mongo.uri(), mongo_db), "seed");
    provider->create_collection("customers");
    for (std::size_t i = 0; i < kNotes.size(); ++i) {
      json::object doc{{"note", kNotes[i]}, {"n", 42}};
      if (i == 0) doc["e-mail"] = "ada@example.com";
      provider->insert_row("customers", doc);
    }
  }
  // Someone else's project holding the same rows is never searched.
  add_project(stranger_, "mysql", "mysql", {{"mysql_host", "127.0.0.1"}});

  // Pairs each searched project with the table its matches must name.
  const std::vector<std::pair<std::string, std::string>> projects = {
      {pg, kTable}, {my, kTable}, {sb, kTable}, {mg, "customers"}};
  for (const auto& c : kTermCases) {
    SCOPED_TRACE(c.term);
    // Clears the fake's recorded requests so that only this term's requests are checked below.
    supabase.clear_requests();
    // The search is carried by the PostgreSQL project, yet it covers every project of the same
    // owner.
    const json::object answer = search(pg, c.term);
    EXPECT_EQ(answer.at("term"), c.term);
    // Four, not five: the stranger's project is left out.
    EXPECT_EQ(answer.at("projects_total"), 4);
    EXPECT_EQ(answer.at("projects_searched"), 4);
    // For "%" one value is expected, so total_matches is 4 × 1 = 4. For "no such thing" it is 0.
    EXPECT_EQ(answer.at("total_matches"), static_cast<std::int64_t>(4 * c.values.size()));
    for (const auto& [project, table_name] : projects) {
      SCOPED_TRACE(project);
      const json::object& r = result_of(answer, project);
      EXPECT_FALSE(r.contains("error")) << json::serialize(r);
      EXPECT_EQ(r.at("searched"), true);
      EXPECT_EQ(values_in(r, table_name), c.values);
      for (const auto& m : r.at("matches").as_array()) {
        EXPECT_EQ(m.at("column"), c.values.count("ada@example.com") ? "e-mail" : "note");
        EXPECT_EQ(m.at("row").at("n"), 42) << "the whole row comes along";
      }
    }
    // The REST interface got the term as one quoted value of an ilike term; a term of nothing but
    // the grammar's wildcard has no part to filter by, so its page is read unfiltered.
    const bool filtered = std::string_view(c.term) != "*";
    bool asked = false;
    for (const auto& request : supabase.requests()) {
      for (const auto& [name, value] : request.query) {
        if (name != "or") continue;
        asked = true;
        // The "or" filter must hold the quoted note column, ilike, and a quoted value that starts
        // with the wildcard around the term.
        EXPECT_NE(value.find("\"note\".ilike.\"*"), std::string::npos) << value;
      }
    }
    // An "or" filter must be present exactly when the term is not "*".
    EXPECT_EQ(asked, filtered);
  }

  // One query log row per project and search, never holding the term.
  const std::int64_t searches = static_cast<std::int64_t>(kTermCases.size());
  for (const auto& [project, table_name] : projects) {
    EXPECT_EQ(count_of("SELECT count(*) FROM db_query_logs WHERE db_connection_id = $1 AND "
                       "action = 'cross-db-search'",
                       {project}),
              searches);
  }
  // No log row's query may hold the e-mail term.
  EXPECT_EQ(count_of("SELECT count(*) FROM db_query_logs WHERE query LIKE '%ada@%'"), 0);
  // Even when nothing matches, each result carries its project's provider label and theme colour.
  const json::object answer = search(my, "PROVIDERS");
  EXPECT_EQ(result_of(answer, pg).at("provider"), "Neon");
  EXPECT_EQ(result_of(answer, my).at("provider"), "MySQL");
  EXPECT_EQ(result_of(answer, mg).at("theme_color"), "blue");
}

TEST_P(CrossDbSearchTest, RefusesBadTermsAndOtherPeoplesCarriers) {
  // Projects with empty credentials: mine belongs to owner_, theirs to stranger_.
  const std::string mine = add_project(owner_, "neon", "postgres", {});
  const std::string theirs = add_project(stranger_, "neon", "postgres", {});
  const struct {
    const char* name;
    json::object body;
    int status;
  } cases[] = {
      {"no term", {{"project_id", mine}, {"action", "cross-db-search"}}, 400},
      {"blank term",
       {{"project_id", mine}, {"action", "cross-db-search"}, {"payload", {{"term", "   "}}}},
       400},
      {"201 characters",
       {{"project_id", mine},
        {"action", "cross-db-search"},
        {"payload", {{"term", std::string(201, 'a')}}}},
       400},
      {"someone else's carrier",
       {{"project_id", theirs}, {"action", "cross-db-search"}, {"payload", {{"term", "ada"}}}},
       404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // failure returns the HTTP status and message; only the status is checked here.
    EXPECT_EQ(failure("project-proxy", c.body).first, c.status);
  }
  // 200 characters (not bytes) are fine; a project without stored details answers in its group.
  std::string accented;
  // "é" takes two bytes in UTF-8, so this term is 400 bytes but 200 characters. It must still be
  // accepted.
  for (int i = 0; i < 200; ++i) accented += "é";
  const json::object answer = search(mine, accented);
  // Only one project belongs to owner_ in this test, so the total is 1.
  EXPECT_EQ(answer.at("projects_total"), 1);
  const json::object& r = result_of(answer, mine);
  // A project with no stored details reports an error in its own result instead of failing the
  // whole request.
  EXPECT_EQ(r.at("searched"), false);
  EXPECT_FALSE(std::string(r.at("error").as_string()).empty());
}

// The search statements running on the test database (ours excluded), those started before
// `before` (a server time) only when given.
std::string pg_search_statements(PgSession& observer, const std::string& database,
                                 const std::string& before = {}) {
  // Counts non-idle backends on the database, other than the observer itself, that run the
  // search's "::text ILIKE $1" statement. The count comes back as text, such as "0" or "1". When
  // before is given, statements started at or after it are left out.
  return observer.run(
      "SELECT count(*)::text FROM pg_stat_activity WHERE datname = " + pg_literal(database) +
      " AND pid <> pg_backend_pid() AND state <> 'idle' AND query LIKE '%::text ILIKE $1%'" +
      (before.empty() ? "" : " AND query_start < " + pg_literal(before) + "::timestamptz"));
}

TEST_P(CrossDbSearchTest,
       APostgresTableHeldByALockCostsItsProjectTheBudgetAndLeavesNothingRunning) {
  if (!test_support::TestDatabase::admin_url()) GTEST_SKIP() << "VARNEL_TEST_PG_URL is not set";
  // The statement limit is far longer than the budget: the budget alone ends the wait.
  limits().project_budget = milliseconds(1'500);
  limits().statement = milliseconds(60'000);
  const std::string locked_url = postgres_with_table();
  const std::string locked = pg_project(locked_url, owner_);
  const std::string free = pg_project(postgres_with_table(), owner_);
  // The holder keeps the lock inside an open transaction, so the watching queries need a second
  // connection.
  PgSession holder(locked_url), observer(locked_url);
  holder.run("BEGIN");
  // ACCESS EXCLUSIVE blocks even reads, so the search's SELECT on this table waits.
  holder.run("LOCK TABLE " + pg_quoted(kTable) + " IN ACCESS EXCLUSIVE MODE");

  const auto started = Clock::now();
  // Carried by the free project; the locked project must answer within the same search.
  const json::object answer = search(free, "ada@");
  const auto took = Clock::now() - started;
  expect_out_of_time(result_of(answer, locked));
  EXPECT_EQ(values_in(result_of(answer, free), kTable), std::set<std::string>{"ada@example.com"});
  EXPECT_LT(took, std::chrono::seconds(20)) << "far below the statement limit";
  // The lock is still held, yet nothing of the search waits for it any more.
  EXPECT_EQ(pg_search_statements(observer, pg_dbs_.front()->name()), "0");
  // Releases the lock only after the check, so the zero count above could not come from the lock
  // going away.
  holder.run("COMMIT");
}

TEST_P(CrossDbSearchTest, ANewerSearchOfTheSameUserCancelsTheOlderOnTheServer) {
  if (!test_support::TestDatabase::admin_url()) GTEST_SKIP() << "VARNEL_TEST_PG_URL is not set";
  // With every limit at 60 s, only cancellation by the newer search can end the older one within
  // the test.
  limits().project_budget = milliseconds(60'000);
  limits().deadline = milliseconds(60'000);
  limits().statement = milliseconds(60'000);
  const std::string url = postgres_with_table();
  const std::string project = pg_project(url, owner_);
  PgSession holder(url), observer(url);
  holder.run("BEGIN");
  holder.run("LOCK TABLE " + pg_quoted(kTable) + " IN ACCESS EXCLUSIVE MODE");

  // Runs in the background through failure, because the older search is expected to end with an
  // error status.
  auto older = std::async(std::launch::async, [&] {
    return failure(
        "project-proxy",
        {{"project_id", project}, {"action", "cross-db-search"}, {"payload", {{"term", "older"}}}});
  });
  // Wait until the older search's statement waits on the lock.
  for (int i = 0; i < 100 && pg_search_statements(observer, pg_dbs_.front()->name()) != "1"; ++i) {
    std::this_thread::sleep_for(milliseconds(50));
  }
  ASSERT_EQ(pg_search_statements(observer, pg_dbs_.front()->name()), "1");
  // Another user's search does not disturb it.
  const std::string theirs = add_project(stranger_, "neon", "postgres", {});
  // Carried by the stranger as caller, on the stranger's own project.
  EXPECT_EQ(search(theirs, "x", &stranger_).at("projects_total"), 1);
  EXPECT_EQ(pg_search_statements(observer, pg_dbs_.front()->name()), "1");

  // Server-side time taken before the newer search starts. The newer statement also waits on the
  // lock but starts after this mark, so the filter below counts only the older one.
  const std::string mark = observer.run("SELECT clock_timestamp()::text");
  auto newer = std::async(std::launch::async, [&] { return search(project, "newer"); });
  const auto [status, message] = older.get();
  // 409 is the status the superseded search ends with.
  EXPECT_EQ(status, 409) << message;
  // The older statement is gone from the server while the lock is still held.
  EXPECT_EQ(pg_search_statements(observer, pg_dbs_.front()->name(), mark), "0");
  // Releases the lock so the newer search can finish its statement.
  holder.run("COMMIT");
  const json::object answer = newer.get();
  EXPECT_EQ(result_of(answer, project).at("searched"), true);
}

TEST_P(CrossDbSearchTest, AProjectDeletedDuringTheSearchSaysSoAndTheOthersAnswer) {
  if (!test_support::TestDatabase::admin_url()) GTEST_SKIP() << "VARNEL_TEST_PG_URL is not set";
  limits().project_budget = milliseconds(60'000);
  limits().deadline = milliseconds(60'000);
  limits().statement = milliseconds(60'000);
  const std::string url = postgres_with_table();
  const std::string doomed = pg_project(url, owner_);
  const std::string kept = pg_project(postgres_with_table(), owner_);
  PgSession holder(url), observer(url);
  holder.run("BEGIN");
  holder.run("LOCK TABLE " + pg_quoted(kTable) + " IN ACCESS EXCLUSIVE MODE");
  // Carried by the kept project. The doomed project's statement waits on the lock in
  // pg_dbs_.front().
  auto running = std::async(std::launch::async, [&] { return search(kept, "ada@"); });
  for (int i = 0; i < 100 && pg_search_statements(observer, pg_dbs_.front()->name()) != "1"; ++i) {
    std::this_thread::sleep_for(milliseconds(50));
  }
  // Removes the doomed project from the store while its statement is still waiting.
  sql("DELETE FROM projects WHERE id = $1", {doomed});
  // Committing lets the waiting statement finish, after its project is already gone.
  holder.run("COMMIT");

  const json::object answer = running.get();
  const json::object& gone = result_of(answer, doomed);
  EXPECT_EQ(gone.at("searched"), false);
  EXPECT_EQ(gone.at("error"), "This project was deleted during the search.");
  EXPECT_TRUE(gone.at("matches").as_array().empty());
  // The kept project still answers with its one match.
  EXPECT_EQ(values_in(result_of(answer, kept), kTable), std::set<std::string>{"ada@example.com"});
}

TEST_P(CrossDbSearchTest, AMariaDbTableHeldByALockIsKilledOnTheServer) {
  if (mysql_server().empty()) GTEST_SKIP() << "VARNEL_TEST_MYSQL_URL is not set";
  limits().project_budget = milliseconds(60'000);
  limits().deadline = milliseconds(60'000);
  limits().statement = milliseconds(60'000);
  const MysqlScratch& db = mariadb_with_table();
  const auto& c = db.config();
  const std::string project = mysql_project(db.url(), owner_);
  // The holder works inside the scratch database; the observer connects without one to read the
  // process list.
  providers::testing::MyAdmin holder(c.host, c.port, c.user, c.database);
  providers::testing::MyAdmin observer(c.host, c.port, c.user);
  // A WRITE lock blocks other sessions' reads of the table, so the search statement waits.
  holder.exec("LOCK TABLES " + my_quoted(kTable) + " WRITE");
  // Counts the statements of other connections in this database whose text holds "LIKE LOWER(",
  // the shape of the MariaDB search. The count comes back as text.
  const auto waiting = [&] {
    return observer.value("SELECT count(*) FROM information_schema.PROCESSLIST WHERE DB = '" +
                          c.database + "' AND INFO LIKE '%LIKE LOWER(%' AND ID <> CONNECTION_ID()");
  };

  auto older = std::async(std::launch::async, [&] {
    return failure(
        "project-proxy",
        {{"project_id", project}, {"action", "cross-db-search"}, {"payload", {{"term", "older"}}}});
  });
  // Polls up to about 5 s until exactly one search statement is waiting.
  for (int i = 0; i < 100 && waiting() != "1"; ++i) std::this_thread::sleep_for(milliseconds(50));
  ASSERT_EQ(waiting(), "1");
  // The budget runs out for the newer search: the watchdog kills it as well.
  limits().project_budget = milliseconds(1'000);
  const json::object answer = search(project, "newer");
  // The newer search by the same user has cancelled the older one.
  EXPECT_EQ(older.get().first, 409);
  expect_out_of_time(result_of(answer, project));
  // Checked before UNLOCK TABLES, so neither statement could have ended through the lock being
  // released.
  EXPECT_EQ(waiting(), "0") << "nothing of either search is left while the lock is held";
  holder.exec("UNLOCK TABLES");
}

// This suite runs only against the SQLite store.
INSTANTIATE_TEST_SUITE_P(Store, CrossDbSearchTest, ::testing::Values(Dialect::sqlite),
                         dialect_label);

}  // namespace
}  // namespace varnel::functions::testing
