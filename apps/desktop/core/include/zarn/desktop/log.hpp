#pragma once

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::desktop::log {

enum class Level : std::uint8_t { Info, Warn, Error };

// One named field of a record, its value already in debug form.
struct Field {
  std::string name;
  std::string value;
};

// Text values are written quoted and escaped, like a debug form.
[[nodiscard]] std::string debug_text(std::string_view text);
[[nodiscard]] Field field(std::string_view name, std::string_view text);
[[nodiscard]] Field field(std::string_view name, const char* text);
[[nodiscard]] Field field(std::string_view name, bool value);
template <std::integral T>
  requires(!std::same_as<T, bool>)
[[nodiscard]] Field field(std::string_view name, T value) {
  return {std::string(name), std::to_string(value)};
}
// A value written as given (an enumeration's or record's debug form).
[[nodiscard]] Field raw_field(std::string_view name, std::string value);
// A text in its plain display form, unquoted; control characters are still
// escaped so that outside text cannot begin a line of its own.
[[nodiscard]] Field display_field(std::string_view name, std::string_view text);

// "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message name=value…", in UTC,
// without the line end.
[[nodiscard]] std::string format_line(std::chrono::system_clock::time_point when, std::string_view target,
                                      Level level, std::string_view message, const std::vector<Field>& fields);

// The message of a record followed by its fields.
[[nodiscard]] std::string with_fields(std::string_view message, const std::vector<Field>& fields);

// Where records go: standard output and two rolling log files.
struct Outputs {
  // The shell's per-application log: <data>/com.kestova.zarn/logs/zarn.log.
  std::filesystem::path app_log;
  // The desktop's own log: <config>/logs/desktop.log.
  std::filesystem::path desktop_log;
  bool to_stdout = true;
};

inline constexpr std::uint64_t max_file_size = 10ull * 1024 * 1024;
// Time-stamped predecessors kept beside each log file; the oldest beyond
// these are deleted when a file is moved aside, so that one log holds at most
// about 60 MiB on disk.
inline constexpr std::size_t kept_rotations = 5;

// The longest text one record carries in its message or in any one of its
// fields (4 KiB, whatever its source: the page, the daemon, a file); the rest
// is cut off and counted, as "…[cut N bytes]".
inline constexpr std::size_t max_text = 4096;

// `text` cut after at most `limit` bytes (at a character's border when it is
// UTF-8), followed by "…[cut N bytes]" with the number of bytes left out.
[[nodiscard]] std::string cut_text(std::string_view text, std::size_t limit = max_text);

// The application log file under XDG_DATA_HOME, or ~/.local/share when unset.
[[nodiscard]] std::filesystem::path app_log_file();

using Clock = std::function<std::chrono::system_clock::time_point()>;

// Creates the log folders, opens both files (rotating a full one first) and
// makes them, with standard output, the outputs of every record at Info and
// above. Error: a folder or file that cannot be created, with its reason.
[[nodiscard]] std::expected<void, std::string> start(const Outputs& outputs, Clock clock = {});

// Flushes and drops the outputs; later records go nowhere.
void stop();

// Sends the sign-in library's records through this logging under their own
// target, texts in plain display form and numbers as numbers. Any thread.
void forward_auth_records();

// Writes one record from `target` (a module path such as "zarn_desktop"),
// its message and each field cut at `max_text`. Any thread.
void write(Level level, std::string_view target, std::string_view message, std::vector<Field> fields = {});
inline void info(std::string_view target, std::string_view message, std::vector<Field> fields = {}) {
  write(Level::Info, target, message, std::move(fields));
}
inline void warn(std::string_view target, std::string_view message, std::vector<Field> fields = {}) {
  write(Level::Warn, target, message, std::move(fields));
}
inline void error(std::string_view target, std::string_view message, std::vector<Field> fields = {}) {
  write(Level::Error, target, message, std::move(fields));
}

// The name a file is moved to when it rolls over:
// <stem>_YYYY-MM-DD_HH-MM-SS<extension>, in UTC.
[[nodiscard]] std::filesystem::path rotated_name(const std::filesystem::path& file,
                                                 std::chrono::system_clock::time_point when);

// A log file that rolls over before it would grow past `max_size`: the full
// file is moved aside under its time-stamped name (an existing file of that
// name is first moved to the same name plus ".bak") and kept, and a new file
// is begun. Not thread-safe by itself; the logger serialises writes.
class RolloverFile {
 public:
  // `keep`: how many time-stamped predecessors stay; older ones are deleted.
  [[nodiscard]] static std::expected<std::unique_ptr<RolloverFile>, std::string> open(
      std::filesystem::path file, std::uint64_t max_size, Clock clock, std::size_t keep = kept_rotations);
  ~RolloverFile();
  RolloverFile(const RolloverFile&) = delete;
  RolloverFile& operator=(const RolloverFile&) = delete;

  // Appends one whole line (with its line end).
  void write(std::string_view line);
  void flush();
  [[nodiscard]] std::uint64_t size() const { return m_size; }

 private:
  RolloverFile(std::filesystem::path file, std::uint64_t max_size, Clock clock, std::size_t keep)
      : m_file(std::move(file)), m_max(max_size), m_clock(std::move(clock)), m_keep(keep) {}
  [[nodiscard]] std::expected<void, std::string> open_current();
  void rotate();
  // Deletes the oldest predecessors beyond `m_keep`.
  void prune();

  std::filesystem::path m_file;
  std::uint64_t m_max;
  Clock m_clock;
  std::size_t m_keep;
  std::FILE* m_out = nullptr;
  std::uint64_t m_size = 0;
};

// How many records a source may log: `burst` at once, refilled at
// `per_second`.
struct RateSettings {
  double per_second = 20;
  double burst = 200;
};

// Records over the rate are dropped and counted. Any thread.
class RateLimit {
 public:
  using Settings = RateSettings;
  using Now = std::function<std::chrono::steady_clock::time_point()>;
  explicit RateLimit(Settings settings = {}, Now now = {});

  struct Verdict {
    bool pass = false;
    // With a record that passes: how many were dropped since the last that did.
    std::uint64_t dropped = 0;
  };
  [[nodiscard]] Verdict admit();

 private:
  Settings m_settings;
  Now m_now;
  std::mutex m_mutex;
  double m_tokens;
  std::chrono::steady_clock::time_point m_last;
  std::uint64_t m_dropped = 0;
};

// The sink of the page's records ("plugin:log|log") and the shell's warnings
// about the page: levels 3, 4 and 5 as Info, Warn and Error under the target
// "webview", at most the rate `limit` allows; a record that follows dropped
// ones is preceded by a warning that counts them. Any thread.
[[nodiscard]] std::function<void(int level, std::string_view message)> page_sink(RateLimit::Settings limit = {},
                                                                                 RateLimit::Now now = {});

}  // namespace zarn::desktop::log

namespace zarn::desktop::commands {

// The target of the page commands' log records.
inline constexpr std::string_view log_target = "zarn_desktop::commands";

}  // namespace zarn::desktop::commands
