// project-proxy `cross-db-search`: one term looked for in every project of the caller at once.
// Projects run side by side on a few threads; each has its own time budget, the whole search a
// deadline, and a watchdog cancels what runs past either on the user's server (and everything
// when the same user starts a newer search). Reads only, a few rows per table, one query log
// row per project.
#include <algorithm>
#include <atomic>
#include <thread>

#include "core/json_fields.hpp"
#include "core/parallel_for.hpp"
#include "core/utf8.hpp"
#include "functions/operations/search_runs.hpp"
#include "functions/projects/project_access.hpp"
#include "functions/runtime.hpp"
#include "providers/kind_labels.hpp"

namespace varnel::functions::proxy {
namespace {

namespace json = boost::json;
using Clock = std::chrono::steady_clock;
using core::ApiError;

// Counted in characters (see char_count), not bytes; the error text below repeats the same 200.
constexpr std::size_t kMaxTermChars = 200;
// At most four projects are searched at the same time.
constexpr std::size_t kProjectsAtOnce = 4;
// Applied across projects in listing order, so later projects may list fewer matches or none.
constexpr std::size_t kMaxTotalMatches = 200;
// How often the watchdog checks, so a project can run this long past its deadline before it is
// cancelled.
constexpr auto kWatchInterval = std::chrono::milliseconds(50);

// A stored provider that parse_kind does not recognize is shown as stored.
std::string provider_label(const std::string& stored) {
  const auto kind = providers::parse_kind(stored);
  if (!kind) return stored;
  return std::string(providers::display_label(*kind));
}

std::size_t char_count(std::string_view text) {
  // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx), i.e. code points: "é" is two
  // bytes and counts once.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string search_term(const json::object& body) {
  // The term is repaired to valid UTF-8 before the checks, so the length limit applies to the
  // repaired text.
  const std::string term = core::make_valid_utf8(core::text_field(payload(body), "term"));
  if (term.empty()) throw ApiError(400, "Enter a term to search for.");
  if (char_count(term) > kMaxTermChars) {
    throw ApiError(400, "The search term is too long (at most 200 characters).");
  }
  return term;
}

struct ListedProject {
  Project project;
  std::string theme_color;
};

std::string text_of(const store::Value& v) {
  const auto* s = std::get_if<std::string>(&v);
  return s ? *s : std::string();
}

// The caller's projects as the workspace lists them, newest first.
std::vector<ListedProject> callers_projects(const Context& context) {
  const auto r = context.store.execute(
      "SELECT id, user_id, name, db_provider, supabase_url, connection_host, theme_color "
      "FROM projects WHERE user_id = $1 ORDER BY created_at DESC, id",
      {context.caller.user_id});
  std::vector<ListedProject> out;
  for (const auto& row : r.rows) {
    // The Project fields are filled by position from the first six columns; a project without a
    // theme color is listed as "blue".
    out.push_back({{text_of(row[0]), text_of(row[1]), text_of(row[2]), text_of(row[3]),
                    text_of(row[4]), text_of(row[5])},
                   text_of(row[6]).empty() ? "blue" : text_of(row[6])});
  }
  return out;
}

bool still_exists(const Context& context, const std::string& project_id) {
  return !context.store.execute("SELECT 1 FROM projects WHERE id = $1", {project_id}).rows.empty();
}

// What one project's search came to.
struct ProjectOutcome {
  // True only when the provider returned a result; error may still be set then, naming tables that
  // failed.
  bool searched = false;
  std::string error;
  std::vector<providers::TextMatch> matches;
};

// One project's place in the run: when its time is up, and whether the watchdog stopped it.
struct Slot {
  std::atomic<bool> running{false};
  std::atomic<bool> timed_out{false};
  // Kept as a raw tick count so it can be atomic; it starts at the far future so the watchdog
  // cannot fire before a worker sets the real deadline.
  std::atomic<Clock::rep> deadline{Clock::time_point::max().time_since_epoch().count()};
};

// Names at most three failures, e.g. five give "5 tables could not be searched: a (e1); b (e2); c
// (e3); …".
std::string failures_text(const std::vector<providers::TableFailure>& failures) {
  std::string text = failures.size() == 1
                         ? "1 table could not be searched: "
                         : std::to_string(failures.size()) + " tables could not be searched: ";
  for (std::size_t i = 0; i < failures.size() && i < 3; ++i) {
    text += (i ? "; " : "") + failures[i].table + " (" + failures[i].error + ")";
  }
  if (failures.size() > 3) text += "; …";
  return text;
}

ProjectOutcome search_project(const Context& context, const Project& project,
                              const std::string& term, Clock::time_point deadline,
                              std::chrono::milliseconds statement_limit,
                              providers::Cancellation& cancel, const Slot& slot,
                              const SearchRun& run) {
  ProjectOutcome outcome;
  providers::TextSearch search;
  search.term = term;
  search.deadline = deadline;
  search.statement = statement_limit;
  QueryLog entry("cross-db-search", "cross-db-search");
  Stopwatch watch;
  // Provider and API errors become this project's error and its log entry; any other exception
  // leaves this function and the parallel loop.
  try {
    auto provider = open_provider(context, project);
    const providers::TextSearchResult result = provider->search_text(search, cancel);
    entry.query = result.statement;
    outcome.searched = true;
    outcome.matches = result.matches;
    if (!result.failures.empty()) {
      outcome.error = failures_text(result.failures);
      entry.ok = false;
      entry.error = outcome.error;
    }
  } catch (const providers::ProviderError& e) {
    entry.ok = false;
    entry.error = e.what();
    entry.error_kind = e.kind();
    outcome.error = e.what();
  } catch (const ApiError& e) {  // no stored details, a refused connection, …
    entry.ok = false;
    entry.error = e.what();
    outcome.error = e.what();
  }
  // A cancelled project reports "Timed out" and drops its partial matches, unless the cancellation
  // came from a newer search; in that case the whole run ends in 409 anyway.
  if (slot.timed_out || (cancel.cancelled() && !run.superseded())) {
    outcome = {false, "Timed out", {}};
    entry.ok = false;
    entry.error = "Timed out";
  }
  entry.elapsed_ms = watch.ms();
  // Checked after the search: a project deleted meanwhile gets no log row, and its outcome is
  // replaced by a message.
  if (!still_exists(context, project.id))
    return {false, "This project was deleted during the search.", {}};
  log_query(context, project, entry);
  return outcome;
}

// Cancels each project whose time is up, until the run finishes.
void watch_deadlines(SearchRun& run, std::vector<Slot>& slots) {
  // Loops until wait_until returns false, checking each running slot; timed_out ensures each slot
  // is cancelled at most once.
  while (run.wait_until(Clock::now() + kWatchInterval)) {
    const auto now = Clock::now().time_since_epoch().count();
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (slots[i].running && now >= slots[i].deadline && !slots[i].timed_out) {
        slots[i].timed_out = true;
        run.cancellation(i).cancel();
      }
    }
  }
}

json::object match_json(const providers::TextMatch& m) {
  return {{"table", m.table}, {"column", m.column}, {"value", m.value}, {"row", m.row}};
}

// Searches all of the caller's projects in parallel under per-project and overall deadlines, then
// builds one reply with a shared cap on listed matches.
json::value cross_db_search(ProjectCall& call) {
  Context& context = call.context();
  const std::string term = search_term(call.body());
  const auto projects = callers_projects(context);
  const SearchLimits limits = context.runtime.searches.limits;
  const auto global_deadline = Clock::now() + limits.deadline;

  SearchRun run(projects.size());
  // Registers this run for the caller's user id with the runtime's search registry, the route by
  // which the run can later report superseded().
  const auto registration = context.runtime.searches.start(context.caller.user_id, run);
  std::vector<Slot> slots(projects.size());
  std::vector<ProjectOutcome> outcomes(projects.size());
  // The watchdog holds run and slots by reference, so both exit paths below call finish() and then
  // join it before they go out of scope.
  std::thread watchdog([&] { watch_deadlines(run, slots); });
  try {
    core::parallel_for(projects.size(), kProjectsAtOnce, [&](std::size_t i) {
      const auto now = Clock::now();
      // A project reached after the overall deadline, or after a newer search took over, is marked
      // "Timed out" without being opened.
      if (run.superseded() || now >= global_deadline) {
        outcomes[i] = {false, "Timed out", {}};
        return;
      }
      // The earlier of the project budget and the overall deadline: a 10 s budget with 4 s left
      // overall gives 4 s. The deadline is stored before running is set, so the watchdog never
      // judges the slot by the initial value.
      const auto deadline = std::min(now + limits.project_budget, global_deadline);
      slots[i].deadline = deadline.time_since_epoch().count();
      slots[i].running = true;
      outcomes[i] = search_project(context, projects[i].project, term, deadline, limits.statement,
                                   run.cancellation(i), slots[i], run);
      slots[i].running = false;
    });
  } catch (...) {
    run.finish();
    watchdog.join();
    throw;
  }
  run.finish();
  watchdog.join();
  // Decided after the join, so a search replaced at any point returns no results.
  if (run.superseded()) throw ApiError(409, "A newer search replaced this one.");

  json::array results;
  std::int64_t total = 0, searched = 0;
  std::size_t room = kMaxTotalMatches;
  for (std::size_t i = 0; i < projects.size(); ++i) {
    const auto& p = projects[i];
    auto& o = outcomes[i];
    // Example: with 150 matches from the first project and 80 from the second, the second keeps 50
    // and every later project none; total_matches counts what is listed.
    if (o.matches.size() > room) o.matches.resize(room);
    room -= o.matches.size();
    json::array matches;
    for (const auto& m : o.matches) matches.push_back(match_json(m));
    json::object r{{"project_id", p.project.id},
                   {"project_name", p.project.name},
                   {"provider", provider_label(p.project.db_provider)},
                   {"theme_color", p.theme_color},
                   {"searched", o.searched},
                   {"matches", std::move(matches)}};
    if (!o.error.empty()) r["error"] = o.error;
    total += static_cast<std::int64_t>(o.matches.size());
    searched += o.searched ? 1 : 0;
    results.push_back(std::move(r));
  }
  return json::object{{"term", term},
                      {"total_matches", total},
                      {"projects_total", static_cast<std::int64_t>(projects.size())},
                      {"projects_searched", searched},
                      {"results", std::move(results)}};
}

}  // namespace

// Makes this handler the project action "cross-db-search".
void add_search_actions(ProjectActionTable& table) { table["cross-db-search"] = cross_db_search; }

}  // namespace varnel::functions::proxy
