/*
 * Hides the string literals that carry passwords in SQL text. A small lexer splits the text into
 * words, strings, quoted names and single punctuation characters, dropping whitespace and
 * comments. It follows PostgreSQL or MySQL rules for quotes, escapes, dollar strings and nested
 * comments. mask_password_literals walks those tokens after PASSWORD, IDENTIFIED BY/AS and a later
 * REPLACE, turns each chosen string into '***' and keeps its contents. scrub_secrets can then
 * blank those contents out of other text.
 */
#include "functions/projects/statement_masking.hpp"

#include <cstddef>

namespace varnel::functions::proxy {
namespace {

enum class TokenKind { word, string, name, punct };

struct Token {
  TokenKind kind;
  // For a prefixed string such as E'a', begin sits at the E, while content_begin sits just past
  // the quote.
  std::size_t begin, end;                  // the whole token (a string with its prefix)
  std::size_t content_begin, content_end;  // strings: between the quotes or tags
};

// '$' counts as a word character, so a parameter like $1 lexes as one word. Bytes from 0x80 up
// keep UTF-8 identifiers whole.
bool word_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || u >= 0x80;
}

bool tag_char(char c, bool first) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         (!first && c >= '0' && c <= '9');
}

// Only `a` is upper-cased, so `b` must already be upper case: iequals("by", "BY") holds, but
// iequals("by", "by") does not.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

class Lexer {
 public:
  Lexer(std::string_view sql, SqlFlavour flavour) : s_(sql), mysql_(flavour == SqlFlavour::mysql) {}

  std::vector<Token> tokens() {
    std::vector<Token> out;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      const char next = i_ + 1 < s_.size() ? s_[i_ + 1] : '\0';
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
        ++i_;
      } else if ((c == '-' && next == '-') || (mysql_ && c == '#')) {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else if (c == '/' && next == '*') {
        block_comment();
      } else if (c == '\'') {
        out.push_back(quoted(i_, '\'', mysql_));
      } else if (c == '"') {
        // A double-quoted token is a string under MySQL rules but an identifier under PostgreSQL
        // rules, and masking only ever touches strings.
        Token t = quoted(i_, '"', mysql_);
        if (!mysql_) t.kind = TokenKind::name;
        out.push_back(t);
      } else if (c == '`' && mysql_) {
        Token t = quoted(i_, '`', false);
        t.kind = TokenKind::name;
        out.push_back(t);
      } else if (c == '$' && !mysql_ && dollar_tag_at(i_) > 0) {
        out.push_back(dollar_string());
      } else if (word_char(c)) {
        out.push_back(word());
      } else {
        out.push_back({TokenKind::punct, i_, i_ + 1, i_, i_ + 1});
        ++i_;
      }
    }
    return out;
  }

 private:
  void block_comment() {
    int depth = 0;
    while (i_ < s_.size()) {
      if (s_.compare(i_, 2, "/*") == 0) {
        ++depth;
        i_ += 2;
      } else if (s_.compare(i_, 2, "*/") == 0) {
        i_ += 2;
        // PostgreSQL nests block comments; MySQL ends at the first "*/".
        if (--depth == 0 || mysql_) return;
      } else {
        ++i_;
      }
    }
  }

  // A string or quoted name starting at the quote at i_; `from` is where its prefix began.
  Token quoted(std::size_t from, char quote, bool backslash_escapes) {
    const std::size_t open = i_++;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      // This skips the escaped character and may step past the end, which the unterminated case
      // below clamps.
      if (c == '\\' && backslash_escapes) {
        i_ += 2;
      } else if (c == quote && i_ + 1 < s_.size() && s_[i_ + 1] == quote) {
        i_ += 2;
      } else if (c == quote) {
        ++i_;
        return {TokenKind::string, from, i_, open + 1, i_ - 1};
      } else {
        ++i_;
      }
    }
    i_ = s_.size();  // unterminated: the rest of the text is the string
    return {TokenKind::string, from, i_, open + 1, i_};
  }

  // Length of the "$tag$" opening at `at`, or 0 ("$1" is a parameter, not a tag).
  std::size_t dollar_tag_at(std::size_t at) const {
    // For example, "$abc$" gives 5 and "$$" gives 2. "$1" stops at once on the digit, finds no '$'
    // there, and gives 0.
    std::size_t k = at + 1;
    while (k < s_.size() && tag_char(s_[k], k == at + 1)) ++k;
    return k < s_.size() && s_[k] == '$' ? k - at + 1 : 0;
  }

  Token dollar_string() {
    const std::size_t open = i_;
    const std::size_t tag_length = dollar_tag_at(open);
    const std::string_view tag = s_.substr(open, tag_length);
    const std::size_t content = open + tag_length;
    // The closing tag must match the opening one exactly; without it, the rest of the text is the
    // string.
    const std::size_t close = s_.find(tag, content);
    if (close == std::string_view::npos) {
      i_ = s_.size();
      return {TokenKind::string, open, i_, content, i_};
    }
    i_ = close + tag_length;
    return {TokenKind::string, open, i_, content, close};
  }

  Token word() {
    const std::size_t start = i_;
    while (i_ < s_.size() && word_char(s_[i_])) ++i_;
    const std::string_view w = s_.substr(start, i_ - start);
    if (i_ < s_.size() && s_[i_] == '\'') {
      // E'…' takes backslash escapes in PostgreSQL; N'…', X'…', B'…' and MySQL's _charset'…'
      // are strings with a prefix.
      if (!mysql_ && iequals(w, "E")) return quoted(start, '\'', true);
      if (iequals(w, "N") || iequals(w, "X") || iequals(w, "B") || (mysql_ && w.front() == '_')) {
        return quoted(start, '\'', mysql_);
      }
    }
    return {TokenKind::word, start, i_, start, i_};
  }

  std::string_view s_;
  bool mysql_;
  std::size_t i_ = 0;
};

}  // namespace

MaskedStatement mask_password_literals(std::string_view sql, SqlFlavour flavour) {
  const std::vector<Token> tokens = Lexer(sql, flavour).tokens();
  const auto text = [&](const Token& t) { return sql.substr(t.begin, t.end - t.begin); };
  const auto is_word = [&](std::size_t k, std::string_view upper) {
    return k < tokens.size() && tokens[k].kind == TokenKind::word &&
           iequals(text(tokens[k]), upper);
  };
  const auto is_punct = [&](std::size_t k, char c) {
    return k < tokens.size() && tokens[k].kind == TokenKind::punct && sql[tokens[k].begin] == c;
  };
  const auto is_string = [&](std::size_t k) {
    return k < tokens.size() && tokens[k].kind == TokenKind::string;
  };

  // The indexes stay ascending because k only grows and each masked index is at or after k. A
  // repeat can therefore only equal the last entry.
  std::vector<std::size_t> masked;  // token indexes, ascending
  // This flag is reset at each ';', so a REPLACE counts only within the statement where a password
  // was already masked.
  bool statement_has_secret = false;
  const auto mask = [&](std::size_t k) {
    if (!is_string(k) || (!masked.empty() && masked.back() == k)) return;
    masked.push_back(k);
    statement_has_secret = true;
  };
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    if (is_punct(k, ';')) {
      statement_has_secret = false;
    } else if (is_word(k, "PASSWORD")) {
      // For example, ALTER USER u PASSWORD 'p' masks the next token. The skips below step over FOR
      // 'user'@'host', '=', a second PASSWORD and '(', and a token that is not a string is left
      // alone.
      std::size_t j = k + 1;
      if (is_word(j, "FOR")) {
        // SET PASSWORD FOR 'user'@'host' = '…'
        while (j < tokens.size() && !is_punct(j, '=') && !is_punct(j, ';')) ++j;
      }
      if (is_punct(j, '=')) ++j;
      if (is_word(j, "PASSWORD")) ++j;  // SET PASSWORD = PASSWORD('…')
      if (is_punct(j, '(')) ++j;
      mask(j);
    } else if (is_word(k, "IDENTIFIED")) {
      std::size_t j = k + 1;
      // This steps over WITH and the plugin name, as in IDENTIFIED WITH caching_sha2_password BY
      // 'p'.
      if (is_word(j, "WITH")) j += 2;  // the authentication plugin
      if (is_word(j, "BY") || is_word(j, "AS")) mask(j + 1);
    } else if (is_word(k, "REPLACE") && statement_has_secret) {
      mask(k + 1);  // MySQL's current password when changing one's own
    }
  }

  MaskedStatement out;
  std::size_t copied = 0;
  // The output is rebuilt from the original text: each gap is copied, each whole masked token
  // (prefix and quotes included) becomes '***', and secrets keep only its contents.
  for (const std::size_t k : masked) {
    const Token& t = tokens[k];
    out.text.append(sql.substr(copied, t.begin - copied));
    out.text += "'***'";
    copied = t.end;
    out.secrets.emplace_back(sql.substr(t.content_begin, t.content_end - t.content_begin));
  }
  out.text.append(sql.substr(copied));
  return out;
}

// Secrets under 3 characters are skipped. The search resumes 3 characters on, just past the
// inserted "***": scrubbing "hunter2" in "x hunter2 y" gives "x *** y".
std::string scrub_secrets(std::string text, const std::vector<std::string>& secrets) {
  for (const auto& secret : secrets) {
    if (secret.size() < 3) continue;
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + 3)) {
      text.replace(at, secret.size(), "***");
    }
  }
  return text;
}

}  // namespace varnel::functions::proxy
