/*
 * Stores each route as a method plus its pattern split into segments, and resolves a request by
 * scanning every route. match() splits the path and asks find() for the best route of the
 * request's method, or of GET for a HEAD request. When none fits, it asks find() once per distinct
 * registered method to build the 405 Allow list. find() is linear in the number of routes and
 * fills params only from the winning route.
 */
#include "http/router.hpp"

#include <algorithm>
#include <stdexcept>

namespace varnel::http {

namespace {

// "/a/b" gives ["a","b"], "/" gives [""], and "/a/" gives ["a",""]. A path not starting with '/'
// gives no segments and matches no route, since every pattern has at least one segment.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 1;  // paths start with '/'
  if (path.empty() || path.front() != '/') return segments;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const auto end = slash == std::string_view::npos ? path.size() : slash;
    segments.push_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

bool is_capture(const std::string& segment) { return !segment.empty() && segment.front() == ':'; }

}  // namespace

void Router::add(std::string method, std::string pattern, Handler handler) {
  add(std::move(method), std::move(pattern), std::move(handler), RouteOptions{});
}

void Router::add(std::string method, std::string pattern, Handler handler, RouteOptions options) {
  // A bad pattern is a programming error, so it throws at registration time.
  if (pattern.empty() || pattern.front() != '/') {
    throw std::logic_error("route pattern must start with '/': " + pattern);
  }
  Route route;
  route.method = std::move(method);
  for (auto segment : split_path(pattern)) route.segments.emplace_back(segment);
  // A duplicate means the same method and the same segment list, capture names included.
  for (const auto& existing : routes_) {
    if (existing.method == route.method && existing.segments == route.segments) {
      throw std::logic_error("route registered twice: " + route.method + " " + pattern);
    }
  }
  route.handler = std::move(handler);
  route.options = options;
  routes_.push_back(std::move(route));
}

const Router::Route* Router::find(std::string_view method,
                                  const std::vector<std::string_view>& segments,
                                  std::map<std::string, std::string>* params) const {
  const Route* best = nullptr;
  for (const auto& route : routes_) {
    if (route.method != method || route.segments.size() != segments.size()) continue;
    bool ok = true;
    for (std::size_t i = 0; i < segments.size() && ok; ++i) {
      const auto& pattern = route.segments[i];
      // A capture matches any non-empty segment, so "/rest/v1/" (empty last segment) does not
      // match "/rest/v1/:table".
      ok = is_capture(pattern) ? !segments[i].empty() : pattern == segments[i];
    }
    if (!ok) continue;
    if (best == nullptr) {
      best = &route;
      continue;
    }
    // The first place where one is literal and the other a capture decides.
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const bool a = !is_capture(route.segments[i]);
      const bool b = !is_capture(best->segments[i]);
      if (a != b) {
        if (a) best = &route;
        break;
      }
    }
  }
  if (best != nullptr && params != nullptr) {
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const auto& pattern = best->segments[i];
      if (is_capture(pattern)) {
        (*params)[pattern.substr(1)] = std::string(segments[i]);
      }
    }
  }
  return best;
}

Router::Match Router::match(std::string_view method, std::string_view path) const {
  Match m;
  const auto segments = split_path(path);
  const Route* route = find(method, segments, &m.params);
  // With no HEAD route, a HEAD request gets the GET route's handler and captures.
  if (route == nullptr && method == "HEAD") route = find("GET", segments, &m.params);
  if (route != nullptr) {
    // Pointers into routes_: they stay valid only while no route is added, since push_back may
    // move the elements.
    m.handler = &route->handler;
    m.options = &route->options;
    m.path_known = true;
    return m;
  }
  // A miss always returns empty params.
  m.params.clear();
  for (const auto& r : routes_) {
    if (std::find(m.allowed_methods.begin(), m.allowed_methods.end(), r.method) !=
        m.allowed_methods.end()) {
      continue;
    }
    // Each method is listed once, in the order its first matching route was registered.
    if (find(r.method, segments, nullptr) != nullptr) m.allowed_methods.push_back(r.method);
  }
  m.path_known = !m.allowed_methods.empty();
  return m;
}

}  // namespace varnel::http
