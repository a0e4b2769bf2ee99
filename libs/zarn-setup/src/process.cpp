/*
 * Finds programs on disk, asks them for their version and compares paths. The search for the
 * shipped tool goes from `shipped_tool` through `locate_shipped_program`, which takes the
 * directory of the running executable and lets `locate_program_in` pick a file there. Failure to
 * find or run something comes back as an empty optional, without a reason.
 */
#include <zarn/setup/process.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <zarn/setup/text.hpp>

namespace zarn::setup {

// The version is the last word of stdout: `zarn abc` and a newline give `abc`. A failed run,
// invalid UTF-8 or blank output gives no version.
std::optional<std::string> probe_version(const fs::path& program, std::chrono::milliseconds limit) {
  ProgramRun run{program, {"--version"}};
  run.limit = limit;
  auto ran = run_program(run);
  if (!ran || !ran->success() || !valid_utf8(ran->out)) return std::nullopt;
  auto word = last_word(ran->out);
  if (word.empty()) return std::nullopt;
  return std::string(word);
}

bool is_executable_file(const fs::path& path) {
  struct stat st {};
  // The type is checked because directories carry execute bits too, and access alone would accept
  // them.
  if (has_nul(path) || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

// Goes through the list in order and returns the first match. `/a::/b` splits into `/a`, an empty
// entry and `/b`; relative and empty entries are skipped unless `entries` is All. A null `accept`
// takes any regular file.
std::optional<fs::path> find_in_path(std::string_view path_list, std::string_view name, bool (*accept)(const fs::path&),
                                     PathEntries entries) {
  std::size_t start = 0;
  for (;;) {
    auto colon = path_list.find(':', start);
    auto entry = path_list.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (entry.starts_with('/') || entries == PathEntries::All) {
      // The empty entry is the working directory: the name alone.
      auto candidate = join(fs::path(std::string(entry)), name);
      std::error_code ec;
      if (!has_nul(candidate) && fs::is_regular_file(candidate, ec) && (!accept || accept(candidate))) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    start = colon + 1;
  }
}

// Compares the text of two paths piece by piece without looking at the disk. `/a//b/./c/` equals
// `/a/b/c`, but `..` is kept as a piece and links are not resolved, so `/a/../b` differs from
// `/b`.
bool same_path(const fs::path& a, const fs::path& b) {
  if (a.native() == b.native()) return true;
  auto parts = [](std::string_view p) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
      auto slash = p.find('/', start);
      auto part = p.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
      // A leading "." keeps a relative path relative to where it is read.
      bool leading_dot = out.empty() && start == 0 && part == ".";
      if (!part.empty() && (part != "." || leading_dot)) out.push_back(part);
      if (slash == std::string_view::npos) return out;
      start = slash + 1;
    }
  };
  const auto& x = a.native();
  const auto& y = b.native();
  // The split drops empty pieces, so `/a` and `a` would otherwise compare equal.
  if (x.starts_with('/') != y.starts_with('/')) return false;
  return parts(x) == parts(y);
}

// An exact name wins outright. Otherwise a file with a longer suffix is accepted, as in
// `zarn-x86_64-linux`, with or without `.exe`.
std::optional<fs::path> locate_program_in(const fs::path& dir, std::string_view name,
                                          std::span<const std::string_view> excluded) {
  std::error_code ec;
  auto exact = dir / std::string(name);
  if (fs::is_regular_file(exact, ec)) return exact;

  std::vector<fs::path> found;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  for (const auto& entry : it) {
    std::error_code type_ec;
    if (!entry.is_regular_file(type_ec)) continue;
    auto file = entry.path().filename().native();
    if (!valid_utf8(file)) continue;
    std::string_view stem = file;
    if (stem.ends_with(".exe")) stem.remove_suffix(4);
    bool take = false;
    if (stem == name) {
      take = true;
    } else {
      // An excluded name also rules out its own suffixed forms: `zarn-desktop` covers
      // `zarn-desktop-x86_64-linux`, which would otherwise pass as zarn.
      bool excluded_name = std::ranges::any_of(excluded, [&](std::string_view ex) {
        return stem == ex || (stem.size() > ex.size() && stem.starts_with(ex) && stem[ex.size()] == '-');
      });
      if (!excluded_name && stem.size() > name.size() + 1 && stem.starts_with(name) && stem[name.size()] == '-') {
        auto suffix = stem.substr(name.size() + 1);
        bool chars_ok = std::ranges::all_of(suffix, [](char c) {
          return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                 c == '-';
        });
        // The suffix needs a dash of its own: `x86_64-linux` passes, while the `helper` of
        // `zarn-helper` does not.
        take = chars_ok && std::ranges::count(suffix, '-') >= 1;
      }
    }
    if (take) found.push_back(entry.path());
  }
  if (found.empty()) return std::nullopt;
  // Directory order is unspecified, so sorting makes the choice among several matches repeatable.
  std::ranges::sort(found);
  return found.front();
}

// Relies on the Linux proc file system; where the link cannot be read, the result is empty.
std::optional<fs::path> running_program() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

std::optional<fs::path> locate_shipped_program(std::string_view name, std::span<const std::string_view> excluded) {
  auto exe = running_program();
  if (!exe) return std::nullopt;
  auto dir = exe->parent_path();
  if (dir.empty()) return std::nullopt;
  return locate_program_in(dir, name, excluded);
}

std::optional<fs::path> shipped_tool() {
  static constexpr std::string_view excluded[] = {"zarn-desktop", "zarnd"};
  return locate_shipped_program("zarn", excluded);
}

}  // namespace zarn::setup
