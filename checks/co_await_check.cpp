/*
 * Scans C++ source text, without parsing it, for braced temporaries and capturing lambdas inside
 * co_await operands. The text is first copied with comments and literal contents turned to spaces
 * at unchanged offsets, so brackets inside them cannot upset the counting, and a range found in
 * the copy can be cut from the original for the report. For each co_await keyword the scan fixes
 * where the operand ends, then walks it once, jumping over lambda bodies and whole brace groups.
 */
#include "co_await_check.hpp"

#include <cctype>

namespace zarn::checks {

namespace {

bool identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The source with comments and the contents of string and character
// literals blanked out; line breaks stay, so positions and lines still match.
std::string code_only(std::string_view s) {
  std::string out(s);
  auto blank = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to && k < out.size(); ++k)
      if (out[k] != '\n') out[k] = ' ';
  };
  std::size_t i = 0;
  while (i < s.size()) {
    if (s.compare(i, 2, "//") == 0) {
      auto end = s.find('\n', i);
      if (end == std::string_view::npos) end = s.size();
      blank(i, end);
      i = end;
    } else if (s.compare(i, 2, "/*") == 0) {
      auto end = s.find("*/", i + 2);
      // An unclosed block comment runs to the end of the text.
      end = end == std::string_view::npos ? s.size() : end + 2;
      blank(i, end);
      i = end;
    } else if (s[i] == 'R' && i + 1 < s.size() && s[i + 1] == '"' && (i == 0 || !identifier_char(s[i - 1]) ||
                                                                       s[i - 1] == '8' || s[i - 1] == 'L' ||
                                                                       s[i - 1] == 'u' || s[i - 1] == 'U')) {
      auto open = s.find('(', i + 2);
      if (open == std::string_view::npos) return out;
      // For R"js(a)js" this is )js", so quotes and parentheses inside the literal do not end it.
      std::string close = ")" + std::string(s.substr(i + 2, open - i - 2)) + "\"";
      auto end = s.find(close, open + 1);
      end = end == std::string_view::npos ? s.size() : end + close.size();
      blank(i + 2, end - 1);
      i = end;
    } else if (s[i] == '"' || (s[i] == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(s[i - 1]))))) {
      // A single quote right after a hex digit never gets here: in 1'000 it separates digits, and
      // taking it for an opening quote would blank the code after it.
      char quote = s[i];
      std::size_t k = i + 1;
      while (k < s.size() && s[k] != quote && s[k] != '\n') k += s[k] == '\\' ? 2 : 1;
      blank(i + 1, k);
      i = k + 1;
    } else {
      ++i;
    }
  }
  return out;
}

// The index just past the bracket that closes the one at `open`.
std::size_t past_closing(const std::string& code, std::size_t open, std::size_t limit) {
  int depth = 0;
  for (std::size_t k = open; k < limit; ++k) {
    char c = code[k];
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') {
      // All three bracket kinds share one depth, which is 1 after the bracket at `open`; an
      // unclosed one yields `limit`.
      if (--depth == 0) return k + 1;
    }
  }
  return limit;
}

// The end of the operand of the co_await that ends at `from`: the `;` of its
// statement, or the bracket that closes around it.
std::size_t operand_end(const std::string& code, std::size_t from) {
  int depth = 0;
  for (std::size_t k = from; k < code.size(); ++k) {
    char c = code[k];
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') {
      // In `if (co_await f(x)) {…}` the parenthesis of the `if` arrives at depth 0, so the block
      // after it stays outside the operand.
      if (depth == 0) return k;
      --depth;
    }
    if (c == ';' && depth == 0) return k;
  }
  return code.size();
}

char previous_char(const std::string& code, std::size_t at, std::size_t floor) {
  while (at > floor) {
    char c = code[--at];
    if (!std::isspace(static_cast<unsigned char>(c))) return c;
  }
  // Nothing but blanks since `floor`: a '[' that opens the operand then counts as a lambda, not a
  // subscript.
  return '\0';
}

std::string one_line(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      // A blank is only remembered here and written before the next visible character, so leading
      // and trailing ones vanish.
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  if (out.size() > 120) out = out.substr(0, 117) + "...";
  return out;
}

}  // namespace

std::vector<CoAwaitTemporary> find_co_await_temporaries(std::string_view source) {
  const std::string code = code_only(source);
  std::vector<CoAwaitTemporary> found;
  constexpr std::string_view keyword = "co_await";
  for (auto at = code.find(keyword); at != std::string::npos; at = code.find(keyword, at + keyword.size())) {
    std::size_t begin = at + keyword.size();
    // Skips longer names that merely contain the keyword, such as my_co_await.
    if ((at > 0 && identifier_char(code[at - 1])) || (begin < code.size() && identifier_char(code[begin]))) continue;
    std::size_t end = operand_end(code, begin);
    std::size_t line = 1;
    for (std::size_t k = 0; k < at; ++k) line += code[k] == '\n';
    auto report = [&](std::string what) {
      // The text comes from `source`, not `code`, so that string literals show in full.
      found.push_back({line, std::move(what), one_line(std::string_view(source).substr(begin, end - begin))});
    };
    for (std::size_t i = begin; i < end; ++i) {
      char c = code[i];
      char before = previous_char(code, i, begin);
      if (c == '[' && !identifier_char(before) && before != ')' && before != ']') {
        // A lambda: its captures live in a closure temporary; its body is
        // statements of its own.
        std::size_t captures_end = past_closing(code, i, end);
        // captures_end - 1 is the index of the ']'. For `[]` at 0 the first non-blank is 1, which
        // is not below 1; for `[x]` it is 1, below 2.
        bool captures = code.find_first_not_of(" \t\n", i + 1) < captures_end - 1;
        if (captures) report("capturing lambda");
        std::size_t k = captures_end;
        while (k < end && code[k] != '{') k = code[k] == '(' ? past_closing(code, k, end) : k + 1;
        // Parameter lists are jumped whole, so braces in a default argument are not taken for the
        // body. The - 1 makes up for the loop's ++i.
        i = (k < end ? past_closing(code, k, end) : end) - 1;
      } else if (c == '{') {
        if (identifier_char(before) || before == '>' || before == '(' || before == ',') report("braced temporary");
        // Moving past the whole group gives nested braces one finding, not one for each level.
        i = past_closing(code, i, end) - 1;
      }
    }
  }
  return found;
}

}  // namespace zarn::checks
