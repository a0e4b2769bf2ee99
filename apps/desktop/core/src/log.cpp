/*
 * Writes log records as single lines to two size-limited files and, if asked, to stdout, using
 * spdlog. start builds the sinks and puts them in a mutex-guarded registry; write then finds or
 * creates a logger for the target, merges message and fields into one payload and passes it on to
 * be stamped. Without sinks, before start or after stop, records are dropped. Full files are moved
 * aside under a timestamped name and old ones pruned, and page_sink lets the web page's records in
 * under a rate limit.
 */
#include <zarn/desktop/log.hpp>

#include <zarn/base.hpp>
#include <zarn/json/reader.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <system_error>

#include <spdlog/formatter.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace zarn::desktop::log {

namespace fs = std::filesystem;

namespace {

// gmtime_r fills our own struct, so threads can't overwrite each other's result as they could with
// gmtime.
std::tm utc(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm out{};
  ::gmtime_r(&t, &out);
  return out;
}

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  return "INFO";
}

// spdlog's levels are ordered: critical also becomes Error, while trace and debug end up as Info.
Level from_spdlog(spdlog::level::level_enum level) {
  if (level >= spdlog::level::err) return Level::Error;
  if (level == spdlog::level::warn) return Level::Warn;
  return Level::Info;
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

// Lays a record out as one line; the payload already carries the fields.
class LineFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    // msg.time is the value that write took from the configured clock, so that clock also decides
    // the printed stamp.
    auto line = format_line(msg.time, std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                            from_spdlog(msg.level), std::string_view(msg.payload.data(), msg.payload.size()), {});
    line += '\n';
    dest.append(line.data(), line.data() + line.size());
  }
  std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(); }
};

// base_sink holds its mutex while it calls sink_it_ and flush_. RolloverFile relies on this, as it
// does no locking of its own.
class RolloverSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit RolloverSink(std::unique_ptr<RolloverFile> file) : m_file(std::move(file)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    m_file->write(std::string_view(buf.data(), buf.size()));
  }
  void flush_() override { m_file->flush(); }

 private:
  std::unique_ptr<RolloverFile> m_file;
};

// Empty sinks mean that logging is not running. Cached loggers hold their own references to the
// sinks, so whoever replaces sinks must clear loggers too.
struct Registry {
  std::mutex mutex;
  std::vector<spdlog::sink_ptr> sinks;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  Clock clock;
};

Registry& registry() {
  static Registry r;
  return r;
}

// Copies the clock under the same lock, so the caller can log after releasing it. The shared
// pointer keeps the logger and its sinks alive even if stop runs in between.
std::shared_ptr<spdlog::logger> logger_for(std::string_view target, Clock& clock) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.sinks.empty()) return nullptr;
  clock = r.clock;
  auto it = r.loggers.find(target);
  if (it != r.loggers.end()) return it->second;
  auto logger = std::make_shared<spdlog::logger>(std::string(target), r.sinks.begin(), r.sinks.end());
  logger->set_level(spdlog::level::info);
  // Each record is flushed at once, so it doesn't wait in the stdio buffer and get lost in a
  // crash.
  logger->flush_on(spdlog::level::info);
  r.loggers.emplace(std::string(target), logger);
  return logger;
}

}  // namespace

std::string debug_text(std::string_view text) { return zarn::json::debug_quoted(text); }

// The limit covers the kept text only; the marker comes on top. With limit 4, "abc€" (6 bytes)
// would be cut inside the last character, so keep drops to 3 and the marker says 3 bytes were cut.
// Three steps back are enough because a UTF-8 character has at most three continuation bytes.
std::string cut_text(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t keep = limit;
  // Not inside a character: back off over its continuation bytes.
  for (int i = 0; i < 3 && keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80; ++i) --keep;
  std::string out(text.substr(0, keep));
  out += "…[cut ";
  out += std::to_string(text.size() - keep);
  out += " bytes]";
  return out;
}

// Cuts before quoting, so the limit counts the raw bytes and the marker ends up inside the quotes.
Field field(std::string_view name, std::string_view text) {
  if (text.size() > max_text) return {std::string(name), debug_text(cut_text(text))};
  return {std::string(name), debug_text(text)};
}
// Without this overload a string literal would pick the bool one, since pointer to bool is a
// standard conversion and beats the one to string_view.
Field field(std::string_view name, const char* text) { return field(name, std::string_view(text)); }
Field field(std::string_view name, bool value) { return {std::string(name), value ? "true" : "false"}; }
// The value is not escaped: a line break in it would split the record, so callers must pass
// single-line text.
Field raw_field(std::string_view name, std::string value) {
  if (value.size() > max_text) value = cut_text(value);
  return {std::string(name), std::move(value)};
}

// Escapes control characters but adds no quotes. Bytes from 0x80 up pass unchanged, which keeps
// UTF-8 text readable.
Field display_field(std::string_view name, std::string_view whole) {
  // Declared outside the condition because text may point into it until the loop has finished.
  std::string cut;
  if (whole.size() > max_text) cut = cut_text(whole);
  std::string_view text = whole.size() > max_text ? std::string_view(cut) : whole;
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7F) {
      out += ch;
      continue;
    }
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        static constexpr char hex[] = "0123456789abcdef";
        out += "\\u{";
        if (c >= 0x10) out += hex[c >> 4];
        out += hex[c & 0xF];
        out += '}';
      }
    }
  }
  return {std::string(name), std::move(out)};
}

std::string with_fields(std::string_view message, const std::vector<Field>& fields) {
  std::string out(message);
  for (const auto& f : fields) {
    // A record without a message begins directly with its first field.
    if (!out.empty()) out += ' ';
    out += f.name;
    out += '=';
    out += f.value;
  }
  return out;
}

// At the epoch, target "app" with the message "saved" gives "[1970-01-01][00:00:00][app][INFO]
// saved".
std::string format_line(std::chrono::system_clock::time_point when, std::string_view target, Level level,
                        std::string_view message, const std::vector<Field>& fields) {
  auto tm = utc(when);
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d][%02d:%02d:%02d]", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out = stamp;
  out += '[';
  out += target;
  out += "][";
  out += level_name(level);
  out += "] ";
  out += with_fields(message, fields);
  return out;
}

fs::path app_log_file() {
  fs::path data;
  // An empty XDG_DATA_HOME counts as unset. With neither variable set, the path is relative to the
  // working directory.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    data = xdg;
  } else if (const char* home = std::getenv("HOME")) {
    data = fs::path(home) / ".local" / "share";
  } else {
    data = fs::path(".local") / "share";
  }
  return data / "com.kestova.zarn" / "logs" / "zarn.log";
}

// At the epoch zarn.log becomes zarn_1970-01-01_00-00-00.log. The zero-padded parts make text
// order equal time order, which prune relies on; is_stamp must be changed together with this
// format.
fs::path rotated_name(const fs::path& file, std::chrono::system_clock::time_point when) {
  auto tm = utc(when);
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "_%04d-%02d-%02d_%02d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  auto name = file.stem().string() + stamp + file.extension().string();
  return file.parent_path() / name;
}

// ---------------------------------------------------------------- RolloverFile

std::expected<std::unique_ptr<RolloverFile>, std::string> RolloverFile::open(fs::path file, std::uint64_t max_size,
                                                                             Clock clock, std::size_t keep) {
  if (!clock) clock = [] { return std::chrono::system_clock::now(); };
  std::unique_ptr<RolloverFile> out(new RolloverFile(std::move(file), max_size, std::move(clock), keep));
  std::error_code ec;
  auto size = fs::file_size(out->m_file, ec);
  // A file left full by an earlier run is moved aside right away; a missing one sets ec and skips
  // this. rotate reopens the file itself, hence the check on m_out below.
  if (!ec && size >= max_size) out->rotate();
  if (!out->m_out) {
    if (auto opened = out->open_current(); !opened) return std::unexpected(opened.error());
  }
  return out;
}

RolloverFile::~RolloverFile() {
  if (m_out) std::fclose(m_out);
}

std::expected<void, std::string> RolloverFile::open_current() {
  m_out = std::fopen(m_file.c_str(), "ab");
  if (!m_out) return std::unexpected("cannot open " + m_file.string() + ": " + std::strerror(errno));
  std::error_code ec;
  auto size = fs::file_size(m_file, ec);
  // Counting starts at the existing length, since the file is opened for appending and earlier
  // records count towards the limit.
  m_size = ec ? 0 : size;
  return {};
}

void RolloverFile::rotate() {
  if (m_out) {
    std::fclose(m_out);
    m_out = nullptr;
  }
  auto target = rotated_name(m_file, m_clock());
  std::error_code ec;
  // Stamps have a resolution of one second, so a second move within it finds its name taken, and a
  // plain rename would overwrite that file. symlink_status makes a dangling link count as taken
  // too.
  if (fs::exists(fs::symlink_status(target, ec))) fs::rename(target, fs::path(target.string() + ".bak"), ec);
  fs::rename(m_file, target, ec);
  if (!ec) prune();
  // When the move fails the old file is reopened and grows on; no record is lost.
  (void)open_current();
}

namespace {

// "YYYY-MM-DD_HH-MM-SS": the stamp of a rotated name.
bool is_stamp(std::string_view s) {
  static constexpr std::string_view shape = "0000-00-00_00-00-00";
  if (s.size() != shape.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool digit = s[i] >= '0' && s[i] <= '9';
    // A 0 in the shape stands for any digit and other characters must match exactly. Ranges aren't
    // checked, so month 99 passes.
    if (shape[i] == '0' ? !digit : s[i] != shape[i]) return false;
  }
  return true;
}

}  // namespace

// Deletes the oldest moved files until m_keep are left. Only names made of our stem, a full stamp
// and our extension are considered, so the current file and unrelated ones stay.
void RolloverFile::prune() {
  const std::string stem = m_file.stem().string() + "_";
  const std::string extension = m_file.extension().string();
  struct Rotated {
    std::string stamp;
    bool bak;
    fs::path path;
  };
  std::vector<Rotated> found;
  std::error_code ec;
  auto folder = m_file.parent_path().empty() ? fs::path(".") : m_file.parent_path();
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    bool bak = name.ends_with(".bak");
    std::string_view rest(name);
    if (bak) rest.remove_suffix(4);
    if (!rest.starts_with(stem) || !rest.ends_with(extension)) continue;
    rest.remove_prefix(stem.size());
    rest.remove_suffix(extension.size());
    if (!is_stamp(rest)) continue;
    found.push_back({std::string(rest), bak, it->path()});
  }
  if (found.size() <= m_keep) return;
  // Oldest first; a ".bak" was moved aside before the file of its stamp.
  std::ranges::sort(found, [](const Rotated& a, const Rotated& b) {
    return a.stamp != b.stamp ? a.stamp < b.stamp : a.bak > b.bak;
  });
  // With five files found and m_keep at 3, this removes indexes 0 and 1. A failed removal doesn't
  // stop the loop.
  for (std::size_t i = 0; i + m_keep < found.size(); ++i) fs::remove(found[i].path, ec);
}

// With a limit of 100 and 90 bytes in the file, a line of 10 still fits, while one of 11 rotates
// first.
void RolloverFile::write(std::string_view line) {
  // An empty file is never moved aside, even for a record longer than the limit.
  if (m_size > 0 && m_size + line.size() > m_max) rotate();
  if (!m_out) {
    // Opening is tried again on each write; until it works, the records are dropped.
    if (!open_current()) return;
  }
  auto written = std::fwrite(line.data(), 1, line.size(), m_out);
  m_size += written;
}

void RolloverFile::flush() {
  if (m_out) std::fflush(m_out);
}

// ---------------------------------------------------------------- outputs

std::expected<void, std::string> start(const Outputs& outputs, Clock clock) {
  if (!clock) clock = [] { return std::chrono::system_clock::now(); };
  // The sinks are built in a local list, so an error returns before the registry is touched and
  // earlier outputs stay in use.
  std::vector<spdlog::sink_ptr> sinks;
  if (outputs.to_stdout) sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
  for (const auto& file : {outputs.app_log, outputs.desktop_log}) {
    std::error_code ec;
    fs::create_directories(file.parent_path().empty() ? fs::path(".") : file.parent_path(), ec);
    if (ec) return std::unexpected("cannot create log folder " + file.parent_path().string() + ": " + ec.message());
    auto opened = ZARN_TRY(RolloverFile::open(file, max_file_size, clock));
    sinks.push_back(std::make_shared<RolloverSink>(std::move(opened)));
  }
  for (auto& sink : sinks) {
    sink->set_formatter(std::make_unique<LineFormatter>());
    sink->set_level(spdlog::level::info);
  }
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Cached loggers still refer to the previous sinks and would go on writing to them.
  r.loggers.clear();
  r.sinks = std::move(sinks);
  r.clock = std::move(clock);
  return {};
}

void stop() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  for (auto& sink : r.sinks) sink->flush();
  r.loggers.clear();
  r.sinks.clear();
}

void write(Level level, std::string_view target, std::string_view message, std::vector<Field> fields) {
  Clock clock;
  auto logger = logger_for(target, clock);
  if (!logger) return;
  // Only the message is cut, so the fields still appear in full after a long one.
  auto text = message.size() > max_text ? with_fields(cut_text(message), fields) : with_fields(message, fields);
  logger->log(clock(), spdlog::source_loc{}, to_spdlog(level), spdlog::string_view_t(text.data(), text.size()));
}

// ---------------------------------------------------------------- the page's records

RateLimit::RateLimit(Settings settings, Now now)
    : m_settings(settings),
      m_now(now ? std::move(now) : Now([] { return std::chrono::steady_clock::now(); })),
      m_tokens(settings.burst),
      m_last(m_now()) {}

// A token bucket: time refills it up to burst and each admitted record costs one token. With burst
// 10 and 5 per second, the eleventh record of a sudden run is dropped; 0.4 s later two tokens are
// back, and the next record passes and reports one dropped.
RateLimit::Verdict RateLimit::admit() {
  std::lock_guard lock(m_mutex);
  auto now = m_now();
  if (now > m_last) {
    double seconds = std::chrono::duration<double>(now - m_last).count();
    m_tokens = std::min(m_settings.burst, m_tokens + seconds * m_settings.per_second);
    m_last = now;
  }
  if (m_tokens < 1) {
    ++m_dropped;
    return {false, 0};
  }
  m_tokens -= 1;
  // The exchange resets the count, so each dropped record is reported once.
  return {true, std::exchange(m_dropped, 0)};
}

std::function<void(int, std::string_view)> page_sink(RateLimit::Settings limit, RateLimit::Now now) {
  // Shared because std::function needs a copyable target; copies of the sink then draw on the same
  // budget.
  auto rate = std::make_shared<RateLimit>(limit, std::move(now));
  auto per_second = static_cast<long>(limit.per_second);
  return [rate, per_second](int level, std::string_view message) {
    // Filtered before admit, so low-level records use up no tokens.
    if (level < 3) return;
    auto verdict = rate->admit();
    if (!verdict.pass) return;
    // Written ahead of the record that got through, and without costing a token itself.
    if (verdict.dropped > 0)
      warn("webview", "page log records dropped: over the rate limit",
           {field("dropped", verdict.dropped), field("per_second", per_second)});
    write(level >= 5 ? Level::Error : level == 4 ? Level::Warn : Level::Info, "webview", message);
  };
}

}  // namespace zarn::desktop::log
