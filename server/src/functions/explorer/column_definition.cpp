/*
 * Turns a column name and its typed type text into a ColumnDefinition, then writes that definition
 * out as a PostgreSQL or MySQL column clause or maps it to a BSON type name. Parser keeps the type
 * text, the token list built from it and a cursor into that list. parse rejects comment and
 * statement markers first, tokenizes the whole text, reads the type name and then takes constraint
 * clauses until no tokens remain. Every rejection goes through refuse, which throws a 400
 * ApiError, so a caller gets either a complete definition or an exception. The SQL writers build
 * their text only from the parsed fields, with the constraints in one fixed order.
 */
#include "functions/explorer/column_definition.hpp"

#include <cctype>
#include <vector>

#include "core/api_error.hpp"
#include "providers/identifiers.hpp"
#include "providers/sql_types.hpp"

namespace varnel::functions::tables {
namespace {

using core::ApiError;

// Token kinds: words are bare identifiers, numbers may carry a leading minus and one decimal part,
// texts are single-quoted literals, and the rest are single punctuation characters.
enum class Tok { word, number, text, open, close, comma, open_bracket, close_bracket };

struct Token {
  Tok kind;
  std::string text;  // words lower-cased; texts unquoted
};

// A word starts with a letter or underscore and may go on with digits, so "int4" is one word token
// and "4int" tokenizes as the number 4 followed by the word "int".
bool is_word_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Word tokens are lower-cased here, so keyword and type comparisons later only need to check
// lower-case spellings.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Single-use recursive-descent parser over the type text; name_ and type_ are views, so the
// strings passed to parse_column must outlive the parser.
class Parser {
 public:
  Parser(std::string_view name, std::string_view type) : name_(name), type_(type) {}

  // nullable is the caller's flag for the column; when it is false the result always has not_null
  // set, whatever was typed.
  ColumnDefinition parse(bool nullable) {
    // These substrings are refused on the raw text before tokenizing, so they are caught even
    // inside a quoted default such as 'a;b'.
    if (type_.find(';') != std::string_view::npos || type_.find("--") != std::string_view::npos ||
        type_.find("/*") != std::string_view::npos) {
      refuse("\";\", \"--\" and \"/*\" are not allowed");
    }
    // The whole text is tokenized before any grammar check, so a stray character such as "@" is
    // reported before a misplaced keyword.
    tokenize();
    ColumnDefinition column;
    column.name = std::string(name_);
    // The type name must come first; everything after it must be a constraint clause, or
    // constraint refuses it.
    column.type = type_name();
    while (pos_ < tokens_.size()) constraint(column);
    // Typing NULL conflicts with NOT NULL, with PRIMARY KEY, and with a column the caller marked
    // not nullable; for example "text null" with nullable false is refused here.
    if (column.null && (column.not_null || !nullable || column.primary_key))
      refuse("a column marked not nullable cannot be null");
    // Done after the conflict check, so a not-nullable column that typed nothing still gets NOT
    // NULL in the SQL and counts as required in the MongoDB validator.
    if (!nullable) column.not_null = true;
    return column;
  }

 private:
  // Marked noreturn because it always throws, which lets value-returning methods end with a call
  // to it.
  [[noreturn]] void refuse(const std::string& why) const {
    throw ApiError(400, "Column \"" + std::string(name_) + "\": type \"" + std::string(type_) +
                            "\" is not accepted: " + why);
  }

  // Splits type_ into tokens with no backtracking; each branch moves i past what it consumed. Any
  // character outside the listed classes ends parsing with an error naming it.
  void tokenize() {
    std::size_t i = 0;
    while (i < type_.size()) {
      const char c = type_[i];
      // Only these four whitespace characters separate tokens; other control characters fall
      // through to the unexpected-character error.
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++i;
      } else if (is_word_start(c)) {
        std::size_t j = i;
        while (j < type_.size() && is_word_char(type_[j])) ++j;
        tokens_.push_back({Tok::word, lower(type_.substr(i, j - i))});
        i = j;
      } else if (is_digit(c) || (c == '-' && i + 1 < type_.size() && is_digit(type_[i + 1]))) {
        std::size_t j = i + 1;
        while (j < type_.size() && is_digit(type_[j])) ++j;
        // A fraction is taken only when a digit follows the dot: "1.5" becomes one token, while
        // "1." leaves the dot to be refused as unexpected.
        if (j + 1 < type_.size() && type_[j] == '.' && is_digit(type_[j + 1])) {
          ++j;
          while (j < type_.size() && is_digit(type_[j])) ++j;
        }
        tokens_.push_back({Tok::number, std::string(type_.substr(i, j - i))});
        i = j;
      } else if (c == '\'') {
        // quoted_text pushes the text token itself and returns the index just past the closing
        // quote.
        i = quoted_text(i);
      } else if (c == '(' || c == ')' || c == ',' || c == '[' || c == ']') {
        const Tok kind = c == '('   ? Tok::open
                         : c == ')' ? Tok::close
                         : c == ',' ? Tok::comma
                         : c == '[' ? Tok::open_bracket
                                    : Tok::close_bracket;
        tokens_.push_back({kind, std::string(1, c)});
        ++i;
      } else {
        // Any other character, including a double quote or an operator, ends parsing with this
        // message.
        refuse(std::string("unexpected \"") + c + "\"");
      }
    }
  }

  // '…' with '' for a quote inside; backslashes and control characters are refused, so the
  // text means the same to every engine whatever its escape settings.
  std::size_t quoted_text(std::size_t i) {
    // Worked example: the input 'it''s' yields the token text it's, with the doubled quote
    // collapsed to one.
    std::string text;
    for (std::size_t j = i + 1; j < type_.size(); ++j) {
      const char c = type_[j];
      // A quote that is not followed by another quote closes the text.
      if (c == '\'') {
        if (j + 1 < type_.size() && type_[j + 1] == '\'') {
          text += '\'';
          ++j;
          continue;
        }
        tokens_.push_back({Tok::text, std::move(text)});
        return j + 1;
      }
      // Bytes 0x80 and above pass this check, so UTF-8 letters are kept in texts.
      if (c == '\\' || static_cast<unsigned char>(c) < 0x20) {
        refuse("backslashes and control characters are not allowed in a text");
      }
      text += c;
    }
    // Reached only when the input ends before a closing quote.
    refuse("a text is not closed");
  }

  // Both helpers return false at the end of the tokens, so callers can test the next token without
  // a bounds check.
  bool at(Tok kind) const { return pos_ < tokens_.size() && tokens_[pos_].kind == kind; }
  bool at_word(std::string_view word) const { return at(Tok::word) && tokens_[pos_].text == word; }

  // These seven words end the type name. Any other word directly after the type words, including a
  // misspelled keyword, becomes part of the type name.
  static bool is_keyword(const std::string& word) {
    return word == "primary" || word == "unique" || word == "not" || word == "null" ||
           word == "default" || word == "references" || word == "key";
  }
  // So "double precision not null" stops the type at "double precision" and leaves "not null" for
  // constraint.
  bool at_type_word() const { return at(Tok::word) && !is_keyword(tokens_[pos_].text); }

  // Returns the token and advances past it; the reference stays valid because tokens_ does not
  // grow after tokenize.
  const Token& expect(Tok kind, std::string_view what) {
    if (!at(kind)) refuse("expected " + std::string(what) + after());
    return tokens_[pos_++];
  }
  void expect_word(std::string_view word) {
    if (!at_word(word)) refuse("expected \"" + std::string(word) + "\"" + after());
    ++pos_;
  }
  // Gives error messages context using the previous token's text, for example ' after "numeric"';
  // it is empty at the first token.
  std::string after() const {
    return pos_ == 0 ? std::string() : " after \"" + tokens_[pos_ - 1].text + "\"";
  }

  // word+ ["(" n {"," n} ")"] word* {"[" [n] "]"}
  std::string type_name() {
    // Worked example: "Numeric ( 10 , 2 )" yields "numeric(10,2)", with words lower-cased and
    // joined by single spaces and no spaces inside the parentheses.
    if (!at_type_word()) refuse("it must begin with a type name");
    std::string out;
    // Takes words until a keyword or non-word token; it runs again after the parentheses so
    // "timestamp(3) with time zone" keeps its trailing words.
    auto words = [&] {
      while (at_type_word()) out += (out.empty() ? "" : " ") + tokens_[pos_++].text;
    };
    words();
    // Sizes inside parentheses must be unsigned integers, and at least one is required:
    // "varchar()" is refused because a number is expected.
    if (at(Tok::open)) {
      ++pos_;
      out += "(" + unsigned_number();
      while (at(Tok::comma)) {
        ++pos_;
        out += "," + unsigned_number();
      }
      expect(Tok::close, "\")\"");
      out += ")";
      words();
    }
    // Any number of bracket pairs, each with an optional unsigned size, so "int[3][]" is accepted
    // as written.
    while (at(Tok::open_bracket)) {
      ++pos_;
      out += "[";
      if (at(Tok::number)) out += unsigned_number();
      expect(Tok::close_bracket, "\"]\"");
      out += "]";
    }
    return out;
  }

  // The tokenizer allows a sign and a fraction in numbers, so this rejects "-1" and "1.5" as
  // sizes.
  std::string unsigned_number() {
    const Token& t = expect(Tok::number, "a number");
    if (t.text.find_first_not_of("0123456789") != std::string::npos)
      refuse("\"" + t.text + "\" is not a size");
    return t.text;
  }

  // Called with pos_ inside the tokens, so reading the current token for the error message is in
  // range.
  void constraint(ColumnDefinition& column) {
    if (!at(Tok::word)) refuse("unexpected \"" + tokens_[pos_].text + "\"" + after());
    const std::string word = tokens_[pos_++].text;
    if (word == "primary") {
      expect_word("key");
      column.primary_key = true;
    } else if (word == "unique") {
      column.unique = true;
    } else if (word == "not") {
      expect_word("null");
      column.not_null = true;
    } else if (word == "null") {
      column.null = true;
    } else if (word == "default") {
      // Each of DEFAULT and REFERENCES may appear once. The flag clauses may repeat, and repeating
      // one only sets the same flag again.
      if (column.default_value) refuse("more than one default");
      column.default_value = default_value();
    } else if (word == "references") {
      if (column.references) refuse("more than one reference");
      ColumnReference ref;
      ref.table = reference_name();
      expect(Tok::open, "\"(\"");
      ref.column = reference_name();
      expect(Tok::close, "\")\"");
      column.references = std::move(ref);
    } else {
      refuse("\"" + word + "\" is not allowed here");
    }
  }

  // Takes exactly one word and checks it with valid_name; a quoted text is refused here, so
  // mixed-case names cannot be given.
  std::string reference_name() {
    if (!at(Tok::word)) refuse("expected a table or column name" + after());
    // Lower-cased, as PostgreSQL folds an unquoted name.
    const std::string& word = tokens_[pos_++].text;
    // Word tokens only hold letters, digits and underscores, so in practice this check rejects
    // names longer than 63 characters.
    if (!valid_name(word)) refuse("\"" + word + "\" is not a valid name");
    return word;
  }

  // The number form keeps the token as typed, so "-1" and "2.5" are valid defaults even though
  // they are not valid sizes.
  ColumnDefault default_value() {
    if (at(Tok::number)) return {ColumnDefault::Kind::number, tokens_[pos_++].text};
    if (at(Tok::text)) return {ColumnDefault::Kind::text, tokens_[pos_++].text};
    if (at_word("true") || at_word("false"))
      return {ColumnDefault::Kind::boolean, tokens_[pos_++].text};
    // Only these two functions, called with empty parentheses, are accepted; the stored value is
    // the function name, and default_sql maps its kind for each dialect.
    if (at_word("now") || at_word("gen_random_uuid")) {
      const std::string fn = tokens_[pos_++].text;
      expect(Tok::open, "\"(\"");
      expect(Tok::close, "\")\"");
      return {fn == "now" ? ColumnDefault::Kind::now : ColumnDefault::Kind::random_uuid, fn};
    }
    refuse("a default must be a number, a quoted text, true, false, now() or gen_random_uuid()");
  }

  std::string_view name_;
  std::string_view type_;
  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
};

// Re-quotes a default text for SQL by doubling each single quote: it's becomes 'it''s'. The parser
// has already refused backslashes and control characters in texts.
std::string quoted_text(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Renders a parsed default for one dialect; booleans come out as TRUE or FALSE.
std::string default_sql(const ColumnDefault& d, bool mysql) {
  switch (d.kind) {
    case ColumnDefault::Kind::number:
      return d.value;
    case ColumnDefault::Kind::text:
      return quoted_text(d.value);
    case ColumnDefault::Kind::boolean:
      return upper(d.value);
    case ColumnDefault::Kind::now:
      // MySQL only accepts CURRENT_TIMESTAMP as a default on timestamp-like columns, so this
      // default depends on the column type there.
      return mysql ? "CURRENT_TIMESTAMP" : "now()";
    case ColumnDefault::Kind::random_uuid:
      // Parenthesized because MySQL takes expression defaults only in that form.
      return mysql ? "(UUID())" : "gen_random_uuid()";
  }
  return {};
}

// The constraints in one order for both dialects; `quote` quotes the reference's names.
template <typename Quote>
std::string constraints(const ColumnDefinition& c, bool mysql, Quote quote) {
  // The order is fixed whatever the typed order: "not null primary key" is written " PRIMARY KEY
  // NOT NULL".
  std::string out;
  if (c.primary_key) out += " PRIMARY KEY";
  if (c.unique) out += " UNIQUE";
  if (c.not_null) out += " NOT NULL";
  if (c.null) out += " NULL";
  if (c.default_value) out += " DEFAULT " + default_sql(*c.default_value, mysql);
  if (c.references) {
    out += " REFERENCES " + quote(c.references->table) + " (" + quote(c.references->column) + ")";
  }
  return out;
}

// A prefix longer than s simply compares unequal, because substr clamps to the string's length.
bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

// Checks the first character with the same rules as the tokenizer, then the rest, with a
// 63-character cap; for example "_a1" passes, and "1a" and "" fail.
bool valid_name(std::string_view name) {
  if (name.empty() || name.size() > 63 || !is_word_start(name[0])) return false;
  for (char c : name) {
    if (!is_word_char(c) || static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The name is checked before the type, so a bad name is reported even when the type is also bad.
ColumnDefinition parse_column(std::string_view name, std::string_view type, bool nullable) {
  if (!valid_name(name)) {
    throw ApiError(400, "Column name \"" + std::string(name) +
                            "\" is not valid: use letters, digits and _ (at most 63), not "
                            "beginning with a digit");
  }
  return Parser(name, type).parse(nullable);
}

// The column name goes through the provider's PostgreSQL quoting, and the type text is used as the
// parser normalized it.
std::string postgres_column(const ColumnDefinition& column) {
  return providers::quote_pg_identifier(column.name) + " " + column.type +
         constraints(column, false,
                     [](const std::string& n) { return providers::quote_pg_identifier(n); });
}

// With a unique or primary-key constraint, a type that translates to TEXT becomes VARCHAR(255);
// any other translated type is kept.
std::string mysql_column(const ColumnDefinition& column) {
  // Types without a MySQL counterpart in the table are passed on as written (the grammar
  // admits only plain type words), and MySQL says whether it knows them.
  std::string type = providers::translate_column_type(column.type, providers::SqlDialect::postgres,
                                                      providers::SqlDialect::mysql)
                         .value_or(column.type);
  // MySQL cannot index TEXT without a length.
  if (type == "TEXT" && (column.unique || column.primary_key)) type = "VARCHAR(255)";
  // References are quoted with MySQL identifier quoting, like the column name.
  return providers::quote_mysql_identifier(column.name) + " " + type +
         constraints(column, true,
                     [](const std::string& n) { return providers::quote_mysql_identifier(n); });
}

// The checks run in order, so earlier ones win; an unmatched type returns an empty string.
std::string bson_type(const ColumnDefinition& column) {
  const std::string& t = column.type;
  // Checked first, so "int[]" and "text[]" become "array" instead of their element type.
  if (t.find('[') != std::string::npos) return "array";
  // Whole-name matches: "bigint" maps to long, but "int8[]" was already taken as array.
  if (t == "bigint" || t == "int8" || t == "bigserial") return "long";
  if (t == "integer" || t == "int" || t == "int4" || t == "smallint" || t == "int2" ||
      t == "serial" || t == "smallserial")
    return "int";
  // Prefix matches, so "numeric(10,2)" and "decimal" both map to decimal.
  if (starts_with(t, "numeric") || starts_with(t, "decimal") || t == "money") return "decimal";
  if (t == "real" || t == "float4" || t == "float8" || t == "double precision" ||
      starts_with(t, "float"))
    return "double";
  if (t == "boolean" || t == "bool") return "bool";
  if (starts_with(t, "timestamp") || t == "date") return "date";
  if (t == "json" || t == "jsonb") return "object";
  // "varchar(40)", "character varying(40)" and "char(2)" all map to string through these prefixes.
  if (t == "uuid" || t == "text" || t == "citext" || starts_with(t, "varchar") ||
      starts_with(t, "character") || starts_with(t, "char"))
    return "string";
  // An empty result means the caller leaves the property without a bsonType constraint.
  return {};
}

}  // namespace varnel::functions::tables
