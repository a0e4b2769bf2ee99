// Claude Code's files as the readiness checks read them, against plain
// models. A JSON text (the plugin registry, a hooks file, the plugin
// manifest): the registry entry and version, the hook commands and the
// manifest version agree with the same walks over an independent reading of
// the text (nlohmann's, whose objects are ordered by key bytes and keep the
// later of two equal keys). An input that begins with 'T' lays out a teams
// directory (entries, their config.json and inboxes) and the agent-teams
// verdict agrees with the listing rules.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <zarn/base.hpp>
#include <zarn/json/node.hpp>
#include <zarn/setup/claude.hpp>
#include <zarn/setup/plugin.hpp>

#include "fuzz_support.hpp"

namespace {

namespace fs = std::filesystem;
using Model = nlohmann::json;

// ---------------------------------------------------------------- the JSON walks

bool names_plugin(const Model& v) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  return s == "zarn" || s == "tavlo-peer" || s == "tavlo-peer@zarn";
}

const Model* model_entry(const Model& v) {
  if (v.is_object()) {
    for (const char* key : {"tavlo-peer@zarn", "tavlo-peer"})
      if (auto it = v.find(key); it != v.end()) return &*it;
    for (const auto& [key, member] : v.items()) {
      if (names_plugin(member)) {
        if (v.contains("version")) return &v;
        break;
      }
    }
    for (const auto& [key, member] : v.items())
      if (const auto* found = model_entry(member)) return found;
    return nullptr;
  }
  if (v.is_array())
    for (const auto& item : v)
      if (const auto* found = model_entry(item)) return found;
  return nullptr;
}

std::optional<std::string> model_version(const Model& v) {
  if (v.is_object()) {
    if (auto it = v.find("version"); it != v.end() && it->is_string()) return it->get<std::string>();
    for (const auto& [key, member] : v.items())
      if (auto found = model_version(member)) return found;
    return std::nullopt;
  }
  if (v.is_array())
    for (const auto& item : v)
      if (auto found = model_version(item)) return found;
  return std::nullopt;
}

void model_commands(const Model& v, std::vector<std::string>& out) {
  if (v.is_object()) {
    if (auto it = v.find("command"); it != v.end() && it->is_string()) out.push_back(it->get<std::string>());
    for (const auto& [key, member] : v.items()) model_commands(member, out);
  } else if (v.is_array()) {
    for (const auto& item : v) model_commands(item, out);
  }
}

std::size_t size_of(const zarn::json::Node& n) {
  if (n.kind() == zarn::json::Node::Kind::object) return n.members().size();
  if (n.kind() == zarn::json::Node::Kind::array) return n.items().size();
  return 0;
}

void check_json(std::string_view text) {
  auto ours = zarn::json::parse_value(text);
  // Only what both read is compared; ours reads first, so that the model
  // never meets nesting deeper than ours allows.
  if (!ours) return;
  auto model = Model::parse(text, nullptr, false);
  if (model.is_discarded()) return;

  const auto* entry = zarn::setup::find_plugin_entry(*ours);
  const auto* model_found = model_entry(model);
  ZARN_FUZZ_EXPECT((entry != nullptr) == (model_found != nullptr), text);
  if (entry) {
    ZARN_FUZZ_EXPECT(size_of(*entry) == (model_found->is_structured() ? model_found->size() : 0), text);
    ZARN_FUZZ_EXPECT(zarn::setup::find_version(*entry) == model_version(*model_found), text);
    ZARN_FUZZ_EXPECT(zarn::setup::registry_plugin_version(text) == model_version(*model_found), text);
  } else {
    ZARN_FUZZ_EXPECT(!zarn::setup::registry_plugin_version(text), text);
  }
  ZARN_FUZZ_EXPECT(zarn::setup::find_version(*ours) == model_version(model), text);

  std::vector<std::string> commands, model_list;
  zarn::setup::collect_hook_commands(*ours, commands);
  model_commands(model, model_list);
  ZARN_FUZZ_EXPECT(commands == model_list, text);

  std::optional<std::string> manifest;
  if (auto it = model.is_object() ? model.find("version") : model.end();
      model.is_object() && it != model.end() && it->is_string())
    manifest = it->get<std::string>();
  ZARN_FUZZ_EXPECT(zarn::setup::manifest_version(text) == manifest, text);
}

// ---------------------------------------------------------------- the teams directory

// One entry of the teams directory as the input lays it out.
struct Team {
  std::string name;
  unsigned flags = 0;
};

// flags: bits 0-1 the entry (0 a directory, 1 a file, 2 a link to a
// directory elsewhere, 3 a dangling link); bits 2-3 its config.json (0 none,
// 1 a file, 2 a directory, 3 a dangling link); bits 4-5 its inboxes (0 none,
// 1 a directory, 2 a file, 3 a link to a directory).
void lay_out(const fs::path& teams, const fs::path& elsewhere, const Team& t, std::size_t index) {
  auto at = teams / t.name;
  std::error_code ec;
  fs::path dir = at;
  switch (t.flags & 3) {
    case 0: fs::create_directory(at, ec); break;
    case 1: ::close(::creat(at.c_str(), 0644)); return;
    case 2:
      dir = elsewhere / std::to_string(index);
      fs::create_directory(dir, ec);
      fs::create_directory_symlink(dir, at, ec);
      break;
    default: fs::create_symlink(elsewhere / "nothing", at, ec); return;
  }
  switch ((t.flags >> 2) & 3) {
    case 1: ::close(::creat((dir / "config.json").c_str(), 0644)); break;
    case 2: fs::create_directory(dir / "config.json", ec); break;
    case 3: fs::create_symlink(elsewhere / "nothing", dir / "config.json", ec); break;
    default: break;
  }
  switch ((t.flags >> 4) & 3) {
    case 1: fs::create_directory(dir / "inboxes", ec); break;
    case 2: ::close(::creat((dir / "inboxes").c_str(), 0644)); break;
    case 3: fs::create_directory_symlink(elsewhere, dir / "inboxes", ec); break;
    default: break;
  }
}

// What a status query following links finds.
bool entry_exists(const Team& t) { return (t.flags & 3) != 3; }
bool is_dir_entry(const Team& t) { return (t.flags & 3) == 0; }
bool has_config(const Team& t) {
  // A file or a directory, in a directory (through a link too); a dangling
  // link is not there.
  auto kind = t.flags & 3, c = (t.flags >> 2) & 3;
  return (kind == 0 || kind == 2) && (c == 1 || c == 2);
}
bool has_inboxes_dir(const Team& t) {
  auto kind = t.flags & 3, i = (t.flags >> 4) & 3;
  return (kind == 0 || kind == 2) && (i == 1 || i == 3);
}

std::vector<std::string> first_eight(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  if (names.size() > 8) names.resize(8);
  return names;
}

bool plain_name(std::string_view n) {
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string_view::npos &&
         n.find('\0') == std::string_view::npos;
}

void check_teams(std::string_view input) {
  // "T", then an optional expected team ("E" name "\n"), then entries of a
  // flags byte and a name ending at "\n".
  input.remove_prefix(1);
  std::optional<std::string> expected;
  if (!input.empty() && input[0] == 'E') {
    auto nl = input.find('\n');
    expected = std::string(input.substr(1, nl == std::string_view::npos ? std::string_view::npos : nl - 1));
    input.remove_prefix(nl == std::string_view::npos ? input.size() : nl + 1);
  }
  std::vector<Team> teams;
  std::set<std::string> seen;
  while (!input.empty() && teams.size() < 12) {
    auto nl = input.find('\n');
    auto record = input.substr(0, nl);
    input.remove_prefix(nl == std::string_view::npos ? input.size() : nl + 1);
    if (record.empty()) continue;
    Team t{std::string(record.substr(1)), static_cast<unsigned char>(record[0])};
    if (!plain_name(t.name) || t.name.size() > 100 || !seen.insert(t.name).second) continue;
    teams.push_back(std::move(t));
  }

  // In memory where there is a tmpfs: thousands of layouts a second.
  char tmpl[] = "/dev/shm/zarn-fuzz-teams-XXXXXX";
  char disk[] = "/tmp/zarn-fuzz-teams-XXXXXX";
  char* made = ::mkdtemp(tmpl);
  if (!made) made = ::mkdtemp(disk);
  if (!made) return;
  fs::path home = made;
  auto teams_dir = home / ".claude" / "teams";
  auto elsewhere = home / "elsewhere";
  std::error_code ec;
  fs::create_directories(teams_dir, ec);
  fs::create_directories(elsewhere, ec);
  for (std::size_t i = 0; i < teams.size(); ++i) lay_out(teams_dir, elsewhere, teams[i], i);

  auto got = zarn::setup::check_agent_teams(zarn::setup::SetupEnv{home.string(), std::nullopt}, expected);

  using V = zarn::setup::AgentTeamsVerdict;
  std::vector<std::string> led, unled;
  for (const auto& t : teams) {
    if (!is_dir_entry(t) || !zarn::valid_utf8(t.name)) continue;
    if (has_config(t))
      led.push_back(t.name);
    else if (has_inboxes_dir(t))
      unled.push_back(t.name);
  }
  led = first_eight(led);
  unled = first_eight(unled);
  auto dir_text = teams_dir.string();
  V want;
  if (expected && !zarn::trim_unicode(*expected).empty()) {
    auto team_dir = dir_text + "/" + *expected;
    const Team* named = nullptr;
    for (const auto& t : teams)
      if (t.name == *expected) named = &t;
    // A name that would lead out of the teams directory names no team.
    bool inside = plain_name(*expected) && named;
    if (inside && has_config(*named))
      want = {V::ExpectedReady{*expected, zarn::to_text_lossy(team_dir + "/config.json")}};
    else if (inside && entry_exists(*named))
      want = {V::ExpectedUnled{*expected, zarn::to_text_lossy(team_dir), led}};
    else
      want = {V::ExpectedMissing{*expected, zarn::to_text_lossy(team_dir), led}};
  } else if (!led.empty()) {
    want = {V::Ready{dir_text, led}};
  } else {
    want = {V::NoLedTeams{dir_text, unled}};
  }
  fs::remove_all(home, ec);
  ZARN_FUZZ_EXPECT(got == want, std::string(made) + " expected " + (expected ? *expected : std::string("none")));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!input.empty() && input[0] == 'T')
    check_teams(input);
  else
    check_json(input);
  return 0;
}
