/*
 * Decides whether a page may call a module command and whether it may have a URL opened, both by
 * matching glob patterns. Command names with the module prefix go from `admit_call` to
 * `check_call`, which searches the denied grants before the allowed ones; other names pass without
 * a lookup. `admit_open_url` reads no grants, only the opener's global scope, where a deny match
 * likewise outweighs an allow match. The desktop's table is expanded from the compact `granted`
 * list on first use, and the checks only read it.
 */
#include <zarn/shell/access.hpp>

#include <zarn/shell/text.hpp>

#include <algorithm>
#include <array>
#include <utility>

namespace zarn::shell {

namespace {

// The kind of content must agree first; after that a match on either the web view or the window is
// enough. An empty list matches no label, so a grant with both lists empty admits nobody.
bool grant_matches(const CommandGrant& grant, std::string_view window, std::string_view webview,
                   const CallOrigin& origin) {
  if (grant.context != origin.kind) return false;
  // The pattern has to cover the whole address, not just a part of it. Local grants never look at
  // the address.
  if (grant.context == CallOrigin::Kind::Remote && !glob_match(grant.remote_url, origin.url)) return false;
  auto any = [](const std::vector<std::string>& patterns, std::string_view label) {
    return std::ranges::any_of(patterns, [&](const std::string& p) { return glob_match(p, label); });
  };
  return any(grant.webviews, webview) || any(grant.windows, window);
}

// Returns the first match in list order. The pointer leads into the map's own vector, so it holds
// only while the table is left unchanged.
const CommandGrant* find_grant(const std::map<std::string, std::vector<CommandGrant>, std::less<>>& map,
                               std::string_view key, std::string_view window, std::string_view webview,
                               const CallOrigin& origin) {
  auto it = map.find(key);
  if (it == map.end()) return nullptr;
  for (const CommandGrant& g : it->second)
    if (grant_matches(g, window, webview, origin)) return &g;
  return nullptr;
}

// The module commands that the desktop's capability grants, by module, in
// key order. "toolkit_version" reports the shell's own version.
constexpr std::pair<std::string_view, std::string_view> granted[] = {
    {"app", "bundle_type identifier name register_listener remove_listener supports_multiple_windows "
            "toolkit_version version"},
    {"event", "emit emit_to listen unlisten"},
    {"image", "from_bytes from_path new rgba size"},
    {"log", "log"},
    {"menu", "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
             "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
             "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
    {"notification", "batch cancel check_permissions create_channel delete_channel get_active get_pending "
                     "is_permission_granted list_channels notify permission_state register_action_types "
                     "register_listener remove_active request_permission show"},
    {"opener", "open_url reveal_item_in_dir"},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"resources", "close"},
    {"tray", "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
             "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
    {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
    {"window", "activity_name available_monitors current_monitor cursor_position get_all_windows inner_position "
               "inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled "
               "is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized is_resizable "
               "is_visible monitor_from_point outer_position outer_size primary_monitor scale_factor "
               "scene_identifier start_dragging theme title"},
};

AccessTable build_desktop_table() {
  AccessTable table;
  // With no web view patterns, admission rests on the window label "main" alone, whatever the web
  // view is called.
  const CommandGrant grant{CallOrigin::Kind::Local, {}, {"main"}, {}, std::nullopt};
  for (auto [module, commands] : granted) {
    std::size_t start = 0;
    // Cuts the list at single spaces: for "emit emit_to listen unlisten" the first cut is at 4,
    // giving "plugin:event|emit", and the next word starts at 5. The last word ends at the list's
    // size, which puts `start` past it and ends the loop. A doubled space would produce a key with
    // an empty command name.
    while (start < commands.size()) {
      std::size_t end = commands.find(' ', start);
      if (end == std::string_view::npos) end = commands.size();
      std::string key = "plugin:";
      key.append(module).append("|").append(commands.substr(start, end - start));
      table.allowed[key].push_back(grant);
      start = end + 1;
    }
  }
  ScopeLists opener;
  for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"})
    opener.allow.emplace_back(json::Object{{"url", json::Node(url)}});
  table.global_scopes.emplace("opener", std::move(opener));
  return table;
}

// An entry that is not an object, or whose "url" is absent or not a string, matches nothing in
// either list.
bool scope_entry_matches(const json::Node& entry, std::string_view url) {
  if (entry.kind() != json::Node::Kind::object) return false;
  const json::Node* pattern = entry.find("url");
  return pattern && pattern->kind() == json::Node::Kind::string && glob_match(pattern->as_string(), url);
}

}  // namespace

const CommandGrant* AccessTable::check_call(std::string_view key, std::string_view window, std::string_view webview,
                                            const CallOrigin& origin) const {
  // Denial comes first, so a matching denied grant wins however specific the allowed one is.
  if (find_grant(denied, key, window, webview, origin)) return nullptr;
  return find_grant(allowed, key, window, webview, origin);
}

const ScopeLists* AccessTable::global_scope(std::string_view module) const {
  auto it = global_scopes.find(module);
  return it == global_scopes.end() ? nullptr : &it->second;
}

std::expected<void, std::string> admit_call(const AccessTable& table, std::string_view command,
                                            std::string_view window, std::string_view webview,
                                            const CallOrigin& origin) {
  // The prefix alone decides: "greet" returns here, while an unlisted "plugin:x|y" goes on, finds
  // no grant and is refused.
  if (!command.starts_with("plugin:")) return {};
  if (table.check_call(command, window, webview, origin)) return {};
  return std::unexpected("Command " + std::string(command) + " not allowed by ACL");
}

// On a mismatch the latest star takes one more character and matching resumes behind it; earlier
// stars need no second try. For "a*bc" against "abbc", the star first takes nothing, "c" fails
// against the second "b", the star then takes the first "b" and the rest fits.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match with one backtrack point.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    // Tested before the literal comparison, so a star in the pattern stays a wildcard even where
    // the text holds a star.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::expected<void, std::string> admit_open_url(const AccessTable& table, std::string_view url) {
  // The URL comes from the page, so its control characters are written out before it enters the
  // message.
  auto refused = [&] { return std::unexpected("Not allowed to open url " + escape_controls(url)); };
  // The handler takes the URL as one argument; white space or a control
  // character has no place in it and could end it early.
  if (has_space_or_control(url)) return refused();
  const ScopeLists* scope = table.global_scope("opener");
  // Without an opener scope every URL is refused, as it also is when the allow list is empty.
  if (!scope) return refused();
  auto matches = [&](const std::vector<json::Node>& list) {
    return std::ranges::any_of(list, [&](const json::Node& e) { return scope_entry_matches(e, url); });
  };
  if (!matches(scope->allow) || matches(scope->deny)) return refused();
  return {};
}

const AccessTable& desktop_access_table() {
  // Initialisation of a local static is thread-safe, so concurrent first calls build the table
  // once.
  static const AccessTable table = build_desktop_table();
  return table;
}

}  // namespace zarn::shell
