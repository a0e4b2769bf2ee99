/*
 * Turns a line-based script into a list of answer rules and finds the rule for a request.
 * parse_script opens a rule at each `on` line and applies the lines that follow to the newest
 * rule, passing body text through unescape. The two match functions then walk the rules in script
 * order, so an earlier rule wins over a later one.
 */
#include "script.hpp"

#include <zarn/base.hpp>

#include <charconv>

namespace zarnd {

// Ignores `times`; match_counted is the variant that honours it. The pointer refers into `rules`
// and is good only while that vector is unchanged.
const Rule* Script::match(std::string_view method, std::string_view path) const {
  for (const auto& rule : rules) {
    if ((rule.method == "*" || rule.method == method) && (rule.path == "*" || rule.path == path)) return &rule;
  }
  return nullptr;
}

std::size_t Script::match_counted(std::string_view method, std::string_view path,
                                  const std::vector<unsigned>& used) const {
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const auto& rule = rules[i];
    if ((rule.method != "*" && rule.method != method) || (rule.path != "*" && rule.path != path)) continue;
    // A rule index beyond the end of `used` counts as not yet used. With two rules for one path,
    // the first with `times 1` and used[0] at 1, the second is chosen. Raising the counts is left
    // to the caller.
    if (rule.times > 0 && i < used.size() && used[i] >= rule.times) continue;
    return i;
  }
  return rules.size();
}

std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A lone backslash at the end of the text has nothing to escape and is kept.
    if (c != '\\' || i + 1 == text.size()) {
      out += c;
      continue;
    }
    char e = text[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      // parse_script trims blanks from its lines, so a leading or trailing space in a body has to
      // be written this way.
      case 's': out += ' '; break;
      case '\\': out += '\\'; break;
      case 'x':
        if (i + 2 < text.size()) {
          unsigned value = 0;
          auto digits = text.substr(i + 1, 2);
          auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
          // Both characters must be hex digits: `\x41` gives the byte 65, while `\x4g` stops at
          // the g. On failure the `\x` is put out as it stands and the next passes copy what
          // follows.
          if (ec == std::errc() && p == digits.data() + digits.size()) {
            out += static_cast<char>(value);
            i += 2;
            break;
          }
        }
        out += "\\x";
        break;
      default:
        out += '\\';
        out += e;
    }
  }
  return out;
}

namespace {

// A script line's blanks: spaces, tabs and the CR of a CRLF line end.
std::string_view trim_blanks(std::string_view s) { return zarn::trim(s, " \t\r"); }

// Accepts only a complete decimal number: empty text, a sign, trailing characters and values too
// large for unsigned all fail.
bool to_number(std::string_view s, unsigned& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

// Stops at the first bad line and returns the rules read so far. `error` is written only then, so
// pass it in empty to tell success from failure.
Script parse_script(std::string_view text, std::string& error) {
  Script script;
  unsigned number = 0;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = trim_blanks(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    // Blank and comment lines are counted too, so the number in an error is the line's place in
    // the text.
    ++number;
    if (line.empty() || line.front() == '#') continue;
    auto space = line.find(' ');
    auto word = line.substr(0, space);
    auto rest = space == std::string_view::npos ? std::string_view{} : trim_blanks(line.substr(space + 1));
    auto bad = [&] { error = "line " + std::to_string(number) + ": cannot read `" + std::string(line) + "`"; };
    if (word == "on") {
      Rule rule;
      auto gap = rest.find(' ');
      if (gap == std::string_view::npos) return bad(), script;
      rule.method = std::string(rest.substr(0, gap));
      rule.path = std::string(trim_blanks(rest.substr(gap + 1)));
      script.rules.push_back(std::move(rule));
      continue;
    }
    // Changes nothing: a rule lasts until the next `on`.
    if (word == "end") continue;
    if (script.rules.empty()) return bad(), script;
    // Fetched anew for each line, since adding a rule may move the vector's elements.
    auto& rule = script.rules.back();
    if (word == "status") {
      // `status 404 Not Found` sets 404 and the reason `Not Found`; without a second part the
      // reason stays as it was.
      auto gap = rest.find(' ');
      if (!to_number(rest.substr(0, gap), rule.status)) return bad(), script;
      if (gap != std::string_view::npos) rule.reason = std::string(trim_blanks(rest.substr(gap + 1)));
    } else if (word == "header") {
      rule.headers.emplace_back(unescape(rest));
    } else if (word == "framing") {
      if (rest == "length") rule.framing = Framing::Length;
      else if (rest == "chunked") rule.framing = Framing::Chunked;
      else if (rest == "close") rule.framing = Framing::Close;
      else return bad(), script;
    } else if (word == "send") {
      rule.steps.push_back({unescape(rest), -1});
    } else if (word == "repeat") {
      auto gap = rest.find(' ');
      unsigned count = 0;
      if (gap == std::string_view::npos || !to_number(rest.substr(0, gap), count)) return bad(), script;
      // Trimmed before unescaping, so blanks written as escapes survive. `repeat 3 ab` adds three
      // steps of `ab`.
      auto bytes = unescape(trim_blanks(rest.substr(gap + 1)));
      for (unsigned i = 0; i < count; ++i) rule.steps.push_back({bytes, -1});
    } else if (word == "pause") {
      unsigned ms = 0;
      if (!to_number(rest, ms)) return bad(), script;
      rule.steps.push_back({{}, static_cast<int>(ms)});
    } else if (word == "hold") {
      rule.hold = true;
    } else if (word == "hang") {
      rule.hang = true;
    } else if (word == "cut") {
      rule.cut = true;
    } else if (word == "drop") {
      rule.drop = true;
    } else if (word == "stay") {
      rule.stay = true;
    } else if (word == "times") {
      if (!to_number(rest, rule.times)) return bad(), script;
    } else {
      return bad(), script;
    }
  }
  return script;
}

}  // namespace zarnd
