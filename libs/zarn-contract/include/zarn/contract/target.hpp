#pragma once

#include <string>
#include <tuple>

#include <zarn/json/record.hpp>

namespace zarn::contract {

// How a command names one peer. The daemon resolves it; the desktop passes it on as read.
struct Target {
  std::string profile;
  std::string scope;
  std::string handle;

  static constexpr json::TypeInfo info = json::type_info(
      "Target", "zarn_contract",
      json::doc("Addresses a peer by `handle` when set (the CLI's `--as owner/handle`, leading `@` tolerated), "
                "otherwise by (`profile`, `scope`)."));
  static constexpr auto fields() {
    return json::Pack{
        json::field("profile", &Target::profile, json::doc("Account profile.")),
        json::field("scope", &Target::scope, json::doc("Local scope key.")),
        json::field("handle", &Target::handle, json::doc("Resolved `owner/handle`; takes precedence when set.")),
    };
  }
  bool operator==(const Target&) const = default;
};

}  // namespace zarn::contract

ZARN_JSON_EXTERN(zarn::contract::Target);
