#pragma once

#include <zarn/json/node.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::shell {

// Where the calling page came from.
struct CallOrigin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  // The page's address, for remote pages.
  std::string url;
};

// One grant of a module command: for which content and which windows or web
// views it holds.
struct CommandGrant {
  CallOrigin::Kind context = CallOrigin::Kind::Local;
  // For a remote grant: the glob pattern the page's address must match.
  std::string remote_url;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::optional<std::uint64_t> scope;
};

// A module's allow and deny lists; the module defines the entries' shape.
struct ScopeLists {
  std::vector<json::Node> allow;
  std::vector<json::Node> deny;
};

// Which of the shell's own module commands ("plugin:MODULE|COMMAND") the page
// may call. Built once, read-only afterwards; any thread.
struct AccessTable {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
  std::map<std::uint64_t, ScopeLists> command_scopes;
  std::map<std::string, ScopeLists, std::less<>> global_scopes;
  bool check_application_commands = false;

  // The grant in `allowed` that admits the module command `key` from this
  // window, web view and page, or null (a matching grant in `denied` also
  // gives null).
  [[nodiscard]] const CommandGrant* check_call(std::string_view key, std::string_view window,
                                               std::string_view webview, const CallOrigin& origin) const;
  // The module's global scope, or null.
  [[nodiscard]] const ScopeLists* global_scope(std::string_view module) const;
};

// Whether a call may run as far as the access table goes: the program's own
// commands always; module commands only with a grant. Error: the refusal text
// "Command KEY not allowed by ACL". Any thread.
[[nodiscard]] std::expected<void, std::string> admit_call(const AccessTable& table, std::string_view command,
                                                     std::string_view window, std::string_view webview,
                                                     const CallOrigin& origin);

// `*` matches any run of characters, everything else itself.
[[nodiscard]] bool glob_match(std::string_view pattern, std::string_view text);

// The opener's check of open_url against its global scope: a URL without
// white space or control characters, matching a "url" pattern of `allow` and
// none of `deny`. Error: "Not allowed to open url URL" (its controls written
// out as escape_controls does). Any thread.
[[nodiscard]] std::expected<void, std::string> admit_open_url(const AccessTable& table, std::string_view url);

// The desktop's table: one capability for the window "main", local content
// only, resolved against the shell's module manifests: 112 module commands
// and the opener's URL scope (mailto:, tel:, http:, https:).
[[nodiscard]] const AccessTable& desktop_access_table();

}  // namespace zarn::shell
