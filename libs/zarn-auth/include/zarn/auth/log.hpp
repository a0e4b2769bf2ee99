#pragma once

// The sign-in's log records go to whatever sink the program installs; none
// carries a token, code, verifier or key.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zarn::auth {

enum class LogLevel : std::uint8_t { Info, Warn };

struct LogField {
  std::string name;
  // Text, or a number such as a status.
  std::variant<std::string, std::uint64_t> value;
};

using LogSink = std::function<void(LogLevel level, std::string_view target, std::string_view message,
                                   std::vector<LogField> fields)>;

// Installs the process-wide sink (none drops every record). Any thread.
void set_log_sink(LogSink sink);

// Writes one record through the sink. Any thread.
void log(LogLevel level, std::string_view message, std::vector<LogField> fields);

inline constexpr std::string_view log_target = "zarn_auth";

}  // namespace zarn::auth
