#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarnd {

enum class Framing { Length, Chunked, Close };

// One step of an answer's body: bytes to send, or a pause before the next.
struct Step {
  std::string bytes;
  int pause_ms = -1;
};

// How to answer the requests that match `method` and `path` ("*" matches any).
struct Rule {
  std::string method = "*";
  std::string path = "*";
  unsigned status = 200;
  std::string reason;
  std::vector<std::string> headers;
  Framing framing = Framing::Length;
  std::vector<Step> steps;
  bool hold = false;  // keep the connection open after the body until the client goes
  bool hang = false;  // never answer; wait for the client to go
  bool cut = false;   // close before the body's end
  bool drop = false;  // close at once without answering
  bool stay = false;  // keep serving after answering a shutdown request
  unsigned times = 0; // answer this many matching requests, then let them pass (0: every one)
};

struct Script {
  std::vector<Rule> rules;
  const Rule* match(std::string_view method, std::string_view path) const;
  // The index of the first rule for the request whose count `used` has not
  // run out; rules.size() when none.
  std::size_t match_counted(std::string_view method, std::string_view path, const std::vector<unsigned>& used) const;
};

// Reads a script; a line that does not parse is reported in `error`.
Script parse_script(std::string_view text, std::string& error);

// \n \r \t \\ \s (space) and \xHH.
std::string unescape(std::string_view text);

}  // namespace zarnd
