/*
 * Parses a URL query string into the Query syntax tree. parse_query splits on '&', form-decodes
 * each key and value, and sends each pair by key to the select, order, count, on_conflict,
 * columns, logic-tree or plain-filter reader. Each reader walks a Reader cursor over the decoded
 * text and throws RestError 400 PGRST100 naming the one-based position of the offending character.
 * Plain filters share one count in parse_query, while each logic tree counts its own leaves.
 * Nesting depth and list sizes are bounded by the constants in query.hpp.
 */
#include "rest/query.hpp"

#include <charconv>

#include "core/text_limits.hpp"
#include "core/url_encoding.hpp"
#include "rest/errors.hpp"

namespace varnel::rest {
namespace {

// Form decoding of one query component ('+' is a space).
std::string decode(std::string_view text) {
  // Filled in by percent_decode so the message can tell an encoded NUL from a malformed escape.
  core::PercentDecodeError error{};
  auto decoded = core::percent_decode(text, core::PlusSign::space, &error);
  if (!decoded) {
    throw parse_error("query string", error == core::PercentDecodeError::encoded_nul
                                          ? "encoded NUL character"
                                          : "malformed percent-encoding");
  }
  // Bound as text: PostgreSQL refuses bytes that are not UTF-8, and SQLite would store them.
  if (!core::is_valid_utf8(*decoded)) throw parse_error("query string", "invalid UTF-8");
  return std::move(*decoded);
}

bool ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$';
}

// A cursor over one parameter's text with the small lexing steps the grammar needs.
class Reader {
 public:
  Reader(std::string_view text, std::string what) : s_(text), what_(std::move(what)) {}

  bool done() const { return pos_ >= s_.size(); }
  char peek() const { return done() ? '\0' : s_[pos_]; }
  std::size_t pos() const { return pos_; }
  std::string_view rest() const { return s_.substr(pos_); }
  // substr clamps at the end of the text, so a prefix running past it compares shorter and does
  // not match.
  bool starts(std::string_view p) const { return s_.substr(pos_, p.size()) == p; }
  bool eat(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  bool eat(std::string_view p) {
    if (!starts(p)) return false;
    pos_ += p.size();
    return true;
  }
  void expect(char c) {
    if (!eat(c)) fail(std::string("expecting \"") + c + "\"");
  }

  [[noreturn]] void fail(const std::string& expecting) const {
    // Positions are reported one-based: a bad first character is "position 1".
    std::string found = done() ? "end of input" : "\"" + std::string(1, s_[pos_]) + "\"";
    throw parse_error(what_, "unexpected " + found + " at position " + std::to_string(pos_ + 1) +
                                 ", " + expecting);
  }

  // "…" with backslash escapes: \x stands for x.
  std::string quoted() {
    // A backslash escapes any character, so "a\"b" yields a"b; a backslash as the last character
    // fails.
    expect('"');
    std::string out;
    for (;;) {
      if (done()) fail("expecting closing quote");
      const char c = s_[pos_++];
      if (c == '"') return out;
      if (c == '\\') {
        if (done()) fail("expecting an escaped character");
        out.push_back(s_[pos_++]);
      } else {
        out.push_back(c);
      }
    }
  }

  // A column or table name: quoted, or letters, digits, '_', '$' (with inner dashes).
  std::string name() {
    if (peek() == '"') {
      std::string n = quoted();
      // Quoted names may hold any characters but not be empty: "" fails.
      if (n.empty()) fail("expecting a name");
      return n;
    }
    std::string out;
    while (!done()) {
      const char c = s_[pos_];
      if (ident_char(c)) {
        out.push_back(c);
        ++pos_;
      } else if (c == '-' && !out.empty() && pos_ + 1 < s_.size() && ident_char(s_[pos_ + 1])) {
        out.push_back(c);
        ++pos_;
      } else {
        break;
      }
    }
    if (out.empty()) fail("expecting a name");
    // "a->b" stops at the dash because '>' follows it, and is then refused here as a JSON path.
    if (starts("->")) {
      throw RestError(400, "PGRST100", "JSON path operators are not supported",
                      "\"" + core::echo_value(out) + "\"");
    }
    return out;
  }

  // Characters up to (not including) any of `stops`.
  std::string until_any(std::string_view stops) {
    const std::size_t start = pos_;
    while (!done() && stops.find(s_[pos_]) == std::string_view::npos) ++pos_;
    return std::string(s_.substr(start, pos_ - start));
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
  std::string what_;
};

std::int64_t parse_count(std::string_view key, std::string_view text) {
  std::int64_t v = -1;
  // from_chars takes no '+' or spaces, values beyond int64 fail as out of range, and "-1" fails
  // the v < 0 check.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < 0) {
    throw parse_error(std::string(key) + " parameter (" + core::echo_value(text) + ")",
                      "expecting a non-negative whole number");
  }
  return v;
}

std::string stars_to_percent(std::string value) {
  for (char& c : value) {
    if (c == '*') c = '%';
  }
  return value;
}

// Elements of "(a,\"b,c\",d)". A quoted element must be followed directly by ',' or ')'.
std::vector<std::string> read_list(Reader& r) {
  r.expect('(');
  std::vector<std::string> items;
  for (;;) {
    // Checked before each element, so exactly kMaxListItems elements pass and one more fails.
    if (items.size() >= kMaxListItems)
      r.fail("at most " + std::to_string(kMaxListItems) + " items");
    if (r.peek() == '"') {
      // Probing on a copy lets a quoted element keep inner commas ("b,c"); when the closing quote
      // is not followed by ',' or ')', the element is read raw, quotes included.
      Reader probe = r;
      std::string q = probe.quoted();
      if (probe.peek() == ',' || probe.peek() == ')') {
        r = probe;
        items.push_back(std::move(q));
      } else {
        items.push_back(r.until_any(",)"));
      }
    } else {
      // "()" gives a list of one empty element.
      items.push_back(r.until_any(",)"));
    }
    if (r.eat(')')) return items;
    r.expect(',');
  }
}

// The operator and value after "col." (or after "col=" at the top level). `value_of` reads a
// single value: the rest of the text at the top level, a delimited value inside a logic tree.
template <typename ValueReader>
Filter read_operation(std::string column, Reader& r, ValueReader value_of) {
  Filter f;
  f.column = std::move(column);
  // "not." must come before the operator: col=not.eq.1.
  if (r.eat("not.")) f.negate = true;
  // A '(' ends the operator only so that modifiers like eq(any) can be refused below.
  const std::string op = r.until_any(".(");
  if (r.peek() == '(') {
    throw parse_error("filter", "operator modifiers such as (any) or (all) are not supported");
  }
  r.expect('.');
  if (op == "in") {
    f.op = Op::in;
    f.list = read_list(r);
    return f;
  }
  if (op == "is") {
    f.op = Op::is;
    const std::string v = value_of(r);
    // is values match case-insensitively, so "NULL" and "Null" both read as null.
    std::string lower;
    for (char c : v) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    if (lower == "null") {
      f.is = IsValue::null;
    } else if (lower == "not_null") {
      f.is = IsValue::not_null;
    } else if (lower == "true") {
      f.is = IsValue::true_;
    } else if (lower == "false") {
      f.is = IsValue::false_;
    } else if (lower == "unknown") {
      f.is = IsValue::unknown;
    } else {
      throw parse_error("filter (is." + core::echo_value(v) + ")",
                        "expecting null, not_null, true, false or unknown");
    }
    return f;
  }
  static constexpr std::pair<std::string_view, Op> kSimple[] = {
      {"eq", Op::eq},     {"neq", Op::neq},     {"gt", Op::gt},
      {"gte", Op::gte},   {"lt", Op::lt},       {"lte", Op::lte},
      {"like", Op::like}, {"ilike", Op::ilike}, {"isdistinct", Op::isdistinct},
  };
  for (const auto& [name, kind] : kSimple) {
    if (op == name) {
      f.op = kind;
      f.value = value_of(r);
      // like.*x* becomes the pattern %x%.
      if (kind == Op::like || kind == Op::ilike) f.value = stars_to_percent(std::move(f.value));
      return f;
    }
  }
  throw parse_error("filter (" + core::echo_value(op) + ")", "unknown or unsupported operator");
}

// One value inside a logic tree: quoted when the quote is followed by ',' or ')'.
std::string logic_value(Reader& r) {
  if (r.peek() == '"') {
    Reader probe = r;
    std::string q = probe.quoted();
    if (probe.peek() == ',' || probe.peek() == ')') {
      r = probe;
      return q;
    }
  }
  // Unquoted values stop at ',' or ')', so a value holding either must be quoted.
  return r.until_any(",)");
}

Logic read_logic_body(Reader& r, bool negate, bool any, int depth, std::size_t& filters);

Node read_logic_item(Reader& r, int depth, std::size_t& filters) {
  // Looks ahead on a copy: "not." is consumed only when and( or or( follows; otherwise r is left
  // untouched for the filter.
  Reader probe = r;
  const bool negate = probe.eat("not.");
  if (probe.starts("and(") || probe.starts("or(")) {
    const bool any = probe.starts("or(");
    // Only the word is eaten; the '(' is left for read_logic_body's expect.
    probe.eat(any ? "or" : "and");
    r = probe;
    return Node{read_logic_body(r, negate, any, depth + 1, filters)};
  }
  // filters counts leaves across the whole tree, not per level.
  if (++filters > kMaxFilters) r.fail("at most " + std::to_string(kMaxFilters) + " filters");
  std::string column = r.name();
  r.expect('.');
  return Node{read_operation(std::move(column), r, logic_value)};
}

Logic read_logic_body(Reader& r, bool negate, bool any, int depth, std::size_t& filters) {
  // parse_logic starts at depth 1 and each nested and( or or( adds one, so more than
  // kMaxLogicDepth levels fails.
  if (depth > kMaxLogicDepth) {
    r.fail("logic trees nest at most " + std::to_string(kMaxLogicDepth) + " levels");
  }
  Logic logic;
  logic.negate = negate;
  logic.any = any;
  r.expect('(');
  for (;;) {
    logic.children.push_back(read_logic_item(r, depth, filters));
    if (r.eat(')')) return logic;
    r.expect(',');
  }
}

std::vector<SelectItem> read_select(Reader& r, int depth, std::size_t& count) {
  if (depth > kMaxSelectDepth)
    r.fail("embeds nest at most " + std::to_string(kMaxSelectDepth) + " levels");
  std::vector<SelectItem> items;
  for (;;) {
    // count is shared by all levels, so nested columns count toward kMaxSelectItems too.
    if (++count > kMaxSelectItems) {
      r.fail("at most " + std::to_string(kMaxSelectItems) + " columns and embeds");
    }
    SelectItem item;
    if (r.eat('*')) {
      item.star = true;
    } else {
      if (r.starts("...")) throw parse_error("select", "spread embeds are not supported");
      std::string first = r.name();
      // "alias:col" renames, but "::" marks a cast and is refused below.
      if (r.peek() == ':' && !r.starts("::")) {
        r.eat(':');
        item.alias = std::move(first);
        item.name = r.name();
      } else {
        item.name = std::move(first);
      }
      if (r.starts("::")) throw parse_error("select", "casts are not supported");
      // "!inner" and "!left" set the join; any other word is the hint, and a later one replaces an
      // earlier one.
      while (r.eat('!')) {
        const std::string param = r.name();
        if (param == "inner") {
          item.inner = true;
        } else if (param == "left") {
          item.inner = false;
        } else {
          item.hint = param;
        }
      }
      if (r.peek() == '(') {
        if (item.name == "count" && r.starts("()")) {
          throw parse_error("select", "aggregates are not supported");
        }
        r.expect('(');
        item.embed = true;
        // "name()" gives an embed with no children.
        if (r.peek() != ')') item.children = read_select(r, depth + 1, count);
        r.expect(')');
      } else if (!item.hint.empty() || item.inner) {
        r.fail("expecting \"(\" after an embed hint");
      } else if (r.peek() == '.') {
        throw parse_error("select", "aggregates are not supported");
      }
    }
    items.push_back(std::move(item));
    if (!r.eat(',')) break;
  }
  return items;
}

}  // namespace

std::vector<SelectItem> parse_select(std::string_view text) {
  Reader r(text, "select parameter (" + core::echo_value(text) + ")");
  // An empty select yields an empty list, which Query treats as "*".
  if (r.done()) return {};
  std::size_t count = 0;
  auto items = read_select(r, 1, count);
  if (!r.done()) r.fail("expecting \",\" or end of input");
  return items;
}

std::vector<OrderTerm> parse_order(std::string_view text) {
  Reader r(text, "order (" + core::echo_value(text) + ")");
  std::vector<OrderTerm> terms;
  for (;;) {
    OrderTerm t;
    t.column = r.name();
    if (r.peek() == '(')
      throw parse_error("order", "ordering by embedded columns is not supported");
    // "a.desc.nullslast" gives descending with nulls last; a later word overrides an earlier one
    // for the same setting.
    while (r.eat('.')) {
      const std::string word = r.until_any(".,");
      if (word == "asc") {
        t.descending = false;
      } else if (word == "desc") {
        t.descending = true;
      } else if (word == "nullsfirst") {
        t.nulls_first = true;
      } else if (word == "nullslast") {
        t.nulls_first = false;
      } else {
        throw parse_error("order (" + core::echo_value(text) + ")",
                          "expecting \"asc\", \"desc\", \"nullsfirst\" or \"nullslast\"");
      }
    }
    terms.push_back(std::move(t));
    if (r.done()) return terms;
    r.expect(',');
    // Checked after each comma, so at most kMaxFilters terms are read.
    if (terms.size() >= kMaxFilters) r.fail("too many order terms");
  }
}

Filter parse_filter(std::string column, std::string_view expression) {
  Reader r(expression, "filter (" + core::echo_value(expression) + ")");
  // At the top level the value is all remaining text, commas and parentheses included; the loop
  // moves the cursor to the end so the done() check below passes.
  Filter f = read_operation(std::move(column), r, [](Reader& in) {
    std::string all(in.rest());
    while (!in.done()) in.eat(in.peek());
    return all;
  });
  if (!r.done()) r.fail("expecting end of input");
  return f;
}

Logic parse_logic(std::string_view key, std::string_view value) {
  // "not.or" negates and "or" means any; "and" and "not.and" require all children.
  const bool negate = key.substr(0, 4) == "not.";
  const std::string_view op = negate ? key.substr(4) : key;
  Reader r(value, "logic tree (" + core::echo_value(value) + ")");
  std::size_t filters = 0;
  Logic logic = read_logic_body(r, negate, op == "or", 1, filters);
  if (!r.done()) r.fail("expecting end of input");
  return logic;
}

Query parse_query(std::string_view raw_query) {
  Query q;
  std::size_t filters = 0;
  std::size_t start = 0;
  while (start <= raw_query.size()) {
    std::size_t end = raw_query.find('&', start);
    if (end == std::string_view::npos) end = raw_query.size();
    const std::string_view pair = raw_query.substr(start, end - start);
    start = end + 1;
    // Empty pairs from "&&" or a trailing '&' are skipped.
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    const std::string key = decode(pair.substr(0, eq));
    // A key without '=' gets an empty value.
    const std::string value = eq == std::string_view::npos ? "" : decode(pair.substr(eq + 1));
    // A repeated select, order, limit or offset key replaces the earlier one, while filters
    // accumulate.
    if (key == "select") {
      q.select = parse_select(value);
    } else if (key == "order") {
      q.order = parse_order(value);
    } else if (key == "limit") {
      q.limit = parse_count(key, value);
    } else if (key == "offset") {
      q.offset = parse_count(key, value);
    } else if (key == "on_conflict") {
      Reader r(value, "on_conflict (" + core::echo_value(value) + ")");
      for (;;) {
        q.on_conflict.push_back(r.name());
        if (r.done()) break;
        r.expect(',');
      }
    } else if (key == "columns") {
      Reader r(value, "columns (" + core::echo_value(value) + ")");
      std::vector<std::string> columns;
      for (;;) {
        columns.push_back(r.name());
        if (r.done()) break;
        r.expect(',');
        // The check runs only after a comma, so a list of exactly 1001 names still passes.
        if (columns.size() > 1000) r.fail("too many columns");
      }
      q.columns = std::move(columns);
    } else if (key == "or" || key == "and" || key == "not.or" || key == "not.and") {
      Logic logic = parse_logic(key, value);
      q.filters.push_back(Node{std::move(logic)});
    } else if (key.find('.') != std::string::npos) {
      throw parse_error("parameter (" + core::echo_value(key) + ")",
                        "parameters of embedded resources are not supported");
    } else {
      // Only plain filters count here; leaves inside logic trees are counted separately by
      // parse_logic.
      if (++filters > kMaxFilters) {
        throw parse_error("query string", "at most " + std::to_string(kMaxFilters) + " filters");
      }
      Reader r(key, "filter column (" + core::echo_value(key) + ")");
      std::string column = r.name();
      // The key must be exactly one name, so "a b" fails at the space.
      if (!r.done()) r.fail("expecting end of the column name");
      q.filters.push_back(Node{parse_filter(std::move(column), value)});
    }
    if (end == raw_query.size()) break;
  }
  return q;
}

}  // namespace varnel::rest
