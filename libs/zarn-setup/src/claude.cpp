/*
 * Judges whether Claude Code, its tavlo-peer plugin, its agent teams and a given session can be
 * used, each as one verdict value. The checks that take a captured environment look for the host
 * first and return at the first stage that fails, so the order of the tests is the order in which
 * reasons win. The plugin check goes from the registry, or else the cache, to a version, from
 * there to hooks.json, and from its command strings to the verdict.
 */
#include <zarn/setup/claude.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <zarn/base.hpp>
#include <zarn/setup/install_record.hpp>
#include <zarn/setup/process.hpp>
#include <zarn/setup/text.hpp>

namespace zarn::setup {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view registry_rel = ".claude/plugins/installed_plugins.json";
constexpr std::string_view cache_rel = ".claude/plugins/cache";
// Matched as literal text inside a command, with nothing expanded: the first form is found only
// where hooks.json itself spells out the shell expression.
constexpr std::string_view anchors[] = {"${XDG_DATA_HOME:-$HOME/.local/share}/zarn/bin/zarn",
                                        "Library/Application Support/zarn/bin/zarn"};
constexpr std::string_view bare_prefix = "zarn hook claudecode";
constexpr std::string_view unknown_reason = "hooks.json does not contain recognizable zarn hook commands";
constexpr std::size_t team_list_limit = 8;


// Status queries by path; a zero byte in a path makes it absent.
bool exists_following(const fs::path& p) {
  struct stat st {};
  return !has_nul(p) && ::stat(p.c_str(), &st) == 0;
}
bool is_dir_following(const fs::path& p) {
  struct stat st {};
  return !has_nul(p) && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One path component that stays inside its directory.
bool plain_component(std::string_view name) {
  // Guards names that come from the registry or the caller before they are joined to a directory:
  // "1.2.0" passes, while "..", "a/b" and the empty name do not.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::vector<std::string> host_checked(const std::string& home) {
  return {display(join(home, ".claude")), "PATH: claude"};
}

// The names of the directories listed in `dir` (the entries' own type, a
// link is not followed) that are UTF-8 and pass `keep`. A listing error
// ends the listing with what was met before.
template <class Keep>
std::vector<std::string> list_directories(const fs::path& dir, Keep keep) {
  std::vector<std::string> names;
  if (has_nul(dir)) return names;
  std::error_code ec;
  // With the error code, a missing or unreadable directory gives an empty list instead of
  // throwing.
  fs::directory_iterator it(dir, ec);
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    auto status = it->symlink_status(type_ec);
    if (type_ec || status.type() != fs::file_type::directory) continue;
    auto name = it->path().filename().native();
    if (!valid_utf8(name)) continue;
    if (!keep(it->path())) continue;
    names.push_back(std::move(name));
  }
  return names;
}

// Directory order is unspecified, so sorting comes before the cut: of ten names "a" to "j" the
// result is "a" to "h", whatever order they were met in.
std::vector<std::string> sorted_cut(std::vector<std::string> names) {
  std::ranges::sort(names);
  if (names.size() > team_list_limit) names.resize(team_list_limit);
  return names;
}

std::vector<std::string> led_teams(const fs::path& teams_dir) {
  return sorted_cut(list_directories(teams_dir, [](const fs::path& team) {
    return exists_following(join(team, "config.json"));
  }));
}

std::vector<std::string> unled_teams(const fs::path& teams_dir) {
  return sorted_cut(list_directories(teams_dir, [](const fs::path& team) {
    return is_dir_following(join(team, "inboxes")) && !exists_following(join(team, "config.json"));
  }));
}

// A member of another kind counts as absent, so find_version passes over a numeric version. The
// pointer is into `object` and lasts no longer than it.
const std::string* string_member(const json::Node& object, std::string_view key) {
  const auto* member = object.find(key);
  return member && member->kind() == json::Node::Kind::string ? &member->as_string() : nullptr;
}

bool names_plugin(const json::Node& value) {
  if (value.kind() != json::Node::Kind::string) return false;
  const auto& s = value.as_string();
  return s == "zarn" || s == "tavlo-peer" || s == "tavlo-peer@zarn";
}

// The installed version named by the registry, when it names one.
std::optional<std::string> registry_version(const fs::path& registry) {
  auto text = read_small_file(registry, claude_file_limit);
  if (!text) return std::nullopt;
  return registry_plugin_version(*text);
}

// The greatest version directory in the plugin cache, by version key and
// then by bytes.
std::optional<std::string> cache_version(const fs::path& cache_dir) {
  auto names = list_directories(cache_dir, [](const fs::path&) { return true; });
  if (names.empty()) return std::nullopt;
  // Keys compare as numbers, so "0.10.0" beats "0.9.0", which byte order would reverse. "1.2.0"
  // and "1.2.0-b" share the key {1, 2, 0}, and the bytes decide for the latter.
  return *std::ranges::max_element(names, [](const std::string& a, const std::string& b) {
    auto ka = version_key(a), kb = version_key(b);
    if (ka != kb) return ka < kb;
    return a < b;
  });
}

}  // namespace

SetupEnv SetupEnv::capture() { return SetupEnv{env_value("HOME"), env_value("PATH")}; }

// The directory alone is enough, even with no `claude` on the PATH. Since no filter is passed to
// the lookup, a file without execute permission counts as well.
bool host_on_path(const SetupEnv& e, const std::string& host_dir) {
  if (is_dir_following(host_dir)) return true;
  if (!e.path) return false;
  // Only whether it is there: no entry is run.
  return find_in_path(*e.path, "claude", nullptr, PathEntries::All).has_value();
}

// Tries three things at each object: the plugin's own keys, then the object itself when a member
// names the plugin and it has a version, then its members, depth first. For {"plugins":
// {"tavlo-peer@zarn": [{"version": "1.4.0"}]}} it returns the array, and find_version goes on from
// there. The result points into `value`; null means no match.
const json::Node* find_plugin_entry(const json::Node& value) {
  if (value.kind() == json::Node::Kind::object) {
    if (const auto* entry = value.find("tavlo-peer@zarn")) return entry;
    if (const auto* entry = value.find("tavlo-peer")) return entry;
    for (const auto& [key, member] : value.members()) {
      if (names_plugin(member)) {
        if (value.find("version")) return &value;
        // One naming member settles the question: without a version this object is not the entry,
        // but its members are still searched below.
        break;
      }
    }
    for (const auto& [key, member] : value.members())
      if (const auto* found = find_plugin_entry(member)) return found;
    return nullptr;
  }
  if (value.kind() == json::Node::Kind::array) {
    for (const auto& item : value.items())
      if (const auto* found = find_plugin_entry(item)) return found;
  }
  return nullptr;
}

// An object's own string comes before nested ones, and the first hit ends the search: [{"version":
// "1.0.0"}, {"version": "2.0.0"}] gives "1.0.0", not the greatest.
std::optional<std::string> find_version(const json::Node& value) {
  if (value.kind() == json::Node::Kind::object) {
    if (const auto* version = string_member(value, "version")) return *version;
    for (const auto& [key, member] : value.members())
      if (auto found = find_version(member)) return found;
    return std::nullopt;
  }
  if (value.kind() == json::Node::Kind::array) {
    for (const auto& item : value.items())
      if (auto found = find_version(item)) return found;
  }
  return std::nullopt;
}

std::optional<std::string> registry_plugin_version(std::string_view text) {
  auto doc = json::parse_value(text);
  if (!doc) return std::nullopt;
  const auto* entry = find_plugin_entry(*doc);
  if (!entry) return std::nullopt;
  return find_version(*entry);
}

// Takes strings under a "command" key at any depth, so it needs no knowledge of the layout around
// them.
void collect_hook_commands(const json::Node& value, std::vector<std::string>& out) {
  if (value.kind() == json::Node::Kind::object) {
    if (const auto* command = string_member(value, "command")) out.push_back(*command);
    for (const auto& [key, member] : value.members()) collect_hook_commands(member, out);
  } else if (value.kind() == json::Node::Kind::array) {
    for (const auto& item : value.items()) collect_hook_commands(item, out);
  }
}

// One number per dot-separated part, from its leading digits: "1.10.3-rc1" gives {1, 10, 3},
// "v2.1" gives {0, 1} and an empty text gives {0}. Vectors compare part by part and a prefix is
// smaller, so "1.2" comes before "1.2.0".
std::vector<std::uint64_t> version_key(std::string_view version) {
  std::vector<std::uint64_t> key;
  std::size_t start = 0;
  for (;;) {
    auto dot = version.find('.', start);
    auto part = version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    std::uint64_t number = 0;
    bool overflow = false;
    for (char c : part) {
      if (c < '0' || c > '9') break;
      auto digit = static_cast<std::uint64_t>(c - '0');
      // Tested before multiplying, as unsigned arithmetic would wrap silently: at
      // 1844674407370955161 a further 5 still fits, a 6 does not. A part that overflows counts as
      // 0.
      if (number > (UINT64_MAX - digit) / 10) {
        overflow = true;
        break;
      }
      number = number * 10 + digit;
    }
    key.push_back(overflow ? 0 : number);
    if (dot == std::string_view::npos) return key;
    start = dot + 1;
  }
}

namespace {

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

}  // namespace

std::string describe(const HookCliVerdict& verdict) {
  using V = HookCliVerdict;
  struct Visit {
    std::string operator()(const V::HostMissing& v) const {
      return "Claude Code (" + v.host + ") is not installed (looked in " + listed(v.checked) + ")";
    }
    std::string operator()(const V::Missing& v) const {
      return "the tavlo-peer plugin is not installed (looked in " + listed(v.checked) + ")";
    }
    std::string operator()(const V::Stale& v) const {
      return "the hooks of the tavlo-peer plugin " + v.version +
             " call zarn by its bare name, not the installed tool (" + v.hooks_path + ")";
    }
    std::string operator()(const V::Outdated& v) const {
      return "the tavlo-peer plugin " + v.installed + " is older than the bundled " + v.bundled + " (" + v.hooks_path +
             ")";
    }
    std::string operator()(const V::Ok& v) const {
      return "the tavlo-peer plugin " + v.version + " is installed and up to date (" + v.hooks_path + ")";
    }
    std::string operator()(const V::Unknown& v) const {
      return "the hooks of the tavlo-peer plugin " + v.version + " could not be checked: " + v.reason + " (" +
             v.hooks_path + ")";
    }
  };
  return std::visit(Visit{}, verdict.value);
}

HookCliVerdict check_hook_cli(const SetupEnv& e, const std::optional<std::string>& plugin_version) {
  using V = HookCliVerdict;
  if (!e.home) return {V::HostMissing{std::string(claude_host), {"HOME"}}};
  const auto& home = *e.home;
  if (!host_on_path(e, join(home, ".claude")))
    return {V::HostMissing{std::string(claude_host), host_checked(home)}};

  auto registry = join(home, registry_rel);
  auto cache_dir = join(join(join(home, cache_rel), "zarn"), "tavlo-peer");
  // A version from the registry wins even when the cache holds a greater one; the cache is asked
  // only when the registry yields none.
  auto version = registry_version(registry);
  if (!version) {
    version = cache_version(cache_dir);
    if (!version) return {V::Missing{{display(cache_dir), display(registry)}}};
  }

  auto hooks = join(join(join(cache_dir, *version), "hooks"), "hooks.json");
  auto hooks_text = display(hooks);
  // The registry's version names a directory of the cache: one that would
  // lead out of it is never read.
  std::optional<std::string> text;
  if (plain_component(*version)) text = read_small_file(hooks, claude_file_limit);
  // Text that is not UTF-8 counts as a missing file, while UTF-8 text that is not JSON gives
  // Unknown below.
  if (!text || !valid_utf8(*text)) return {V::Missing{{hooks_text}}};

  // Comes before the hooks are parsed, so an old plugin is Outdated whatever its commands say.
  // With "1.10.0" bundled, "1.9.0" is older; an equal or greater key goes on.
  if (plugin_version && version_key(*version) < version_key(*plugin_version))
    return {V::Outdated{*version, *plugin_version, hooks_text}};

  auto unknown = [&] { return HookCliVerdict{V::Unknown{*version, hooks_text, std::string(unknown_reason)}}; };
  auto doc = json::parse_value(*text);
  if (!doc) return unknown();
  std::vector<std::string> commands;
  collect_hook_commands(*doc, commands);
  // Needed because all_of is true for an empty list, which would turn a file without commands into
  // Ok.
  if (commands.empty()) return unknown();

  // Ok asks for an anchor in each command, Stale for just one bare command. One anchored command
  // beside one starting with "zarn hook claudecode" therefore gives Stale; beside one of another
  // form it gives Unknown.
  bool anchored = std::ranges::all_of(commands, [](const std::string& c) {
    return std::ranges::any_of(anchors, [&](std::string_view a) { return c.find(a) != std::string::npos; });
  });
  if (anchored) return {V::Ok{*version, hooks_text}};
  bool bare = std::ranges::any_of(commands, [](const std::string& c) {
    // Only the start is trimmed; trimming both ends leaves the start the same.
    auto trimmed = trim_unicode(c);
    return trimmed.starts_with(bare_prefix);
  });
  if (bare) return {V::Stale{*version, hooks_text}};
  return unknown();
}

AgentTeamsVerdict check_agent_teams(const SetupEnv& e, const std::optional<std::string>& expected_team) {
  using V = AgentTeamsVerdict;
  if (!e.home) return {V::HostMissing{std::string(claude_host), {"HOME"}}};
  const auto& home = *e.home;
  if (!host_on_path(e, join(home, ".claude")))
    return {V::HostMissing{std::string(claude_host), host_checked(home)}};

  auto teams_dir = join(home, ".claude/teams");
  auto led = led_teams(teams_dir);
  // A blank name counts as none given, but another name is used untrimmed, so spaces around it
  // belong to the directory name.
  if (expected_team && !trim_unicode(*expected_team).empty()) {
    const auto& team = *expected_team;
    auto team_dir = join(teams_dir, team);
    auto config = join(team_dir, "config.json");
    // A team is one directory of the teams directory; a name that would
    // lead elsewhere names no team.
    bool inside = plain_component(team);
    if (inside && exists_following(config)) return {V::ExpectedReady{team, display(config)}};
    if (inside && exists_following(team_dir)) return {V::ExpectedUnled{team, display(team_dir), std::move(led)}};
    // A name refused by plain_component ends here too, without the disk being asked about it.
    return {V::ExpectedMissing{team, display(team_dir), std::move(led)}};
  }
  if (!led.empty()) return {V::Ready{display(teams_dir), std::move(led)}};
  return {V::NoLedTeams{display(teams_dir), unled_teams(teams_dir)}};
}

TeamCreateVerdict check_team_create(const SetupEnv& e) {
  using V = TeamCreateVerdict;
  if (!e.home || !host_on_path(e, join(*e.home, ".claude"))) return {V::HostMissing{std::string(claude_host)}};
  return {V::NeedsInClaudeCheck{std::string(team_create_advice)}};
}

CurrentClaudeSessionVerdict check_current_session(const std::optional<std::string>& host,
                                                  const std::optional<std::uint32_t>& host_pid) {
  using V = CurrentClaudeSessionVerdict;
  if (!host || trim_unicode(*host).empty()) return {V::NotRequested{}};
  if (*host != claude_host) return {V::UnsupportedHost{*host}};
  if (!host_pid) return {V::NotRequested{}};
  // Process id 0 would make kill address its own process group and succeed, so it must not reach
  // the command.
  if (*host_pid == 0) return {V::HostPidMissing{*host, 0}};
  // Signal 0 delivers nothing; the exit tells whether the process exists and may be signalled. A
  // process the user may not signal, a probe that cannot start and one that runs past the limit
  // thus count as missing.
  ProgramRun run{"/bin/kill", {"-0", std::to_string(*host_pid)}};
  run.input = ProgramRun::Input::Inherit;
  run.output = ProgramRun::Output::Inherit;
  run.limit = kill_probe_limit;
  auto ran = run_program(run);
  if (ran && ran->success()) return {V::HostPidLive{*host, *host_pid}};
  return {V::HostPidMissing{*host, *host_pid}};
}

}  // namespace zarn::setup
