/*
 * Two flat records for identity lookups, one for the user behind an account and one for a party a
 * peer can reach, each paired with a table of its JSON keys. They are independent of each other
 * and hold nothing but strings.
 */
#pragma once

#include <string>

#include <zarn/json/record.hpp>

namespace zarn::domain {

struct UserProfile {
  std::string id;
  std::string email;
  std::string first_name;
  std::string last_name;
  std::string role;

  static constexpr json::TypeInfo info = json::type_info(
      "UserProfile", "zarn_domain::discovery", json::doc("The Tavlo user an account authenticates as (`zarn whoami`)."));
  static constexpr auto fields() {
    using T = UserProfile;
    // No key is marked defaulted, so an account without an email needs the key with an empty
    // string; leaving it out is not the same.
    return json::Pack{
        json::field("id", &T::id, json::doc("Tavlo user id.")),
        json::field("email", &T::email, json::doc("Email, if the account exposes one.")),
        json::field("first_name", &T::first_name, json::doc("Given name.")),
        json::field("last_name", &T::last_name, json::doc("Family name.")),
        json::field("role", &T::role, json::doc("Role label (e.g. `member`).")),
    };
  }
  bool operator==(const UserProfile&) const = default;
};

struct ReachablePeer {
  std::string id;
  std::string name;
  std::string handle;
  // Kept as text and not as an enum, so a kind unknown to this code can still be stored;
  // comparisons must match the capital letter.
  std::string kind;

  static constexpr json::TypeInfo info = json::type_info(
      "ReachablePeer", "zarn_domain::discovery", json::doc("One agent/user a peer can reach (`zarn peers`)."));
  static constexpr auto fields() {
    using T = ReachablePeer;
    return json::Pack{
        json::field("id", &T::id, json::doc("Tavlo id of the reachable agent/user.")),
        json::field("name", &T::name, json::doc("Display name.")),
        json::field("handle", &T::handle, json::doc("Resolved `owner/handle`.")),
        json::field("kind", &T::kind, json::doc("`Agent` or `User`.")),
    };
  }
  bool operator==(const ReachablePeer&) const = default;
};

}  // namespace zarn::domain

ZARN_JSON_EXTERN(zarn::domain::UserProfile);
ZARN_JSON_EXTERN(zarn::domain::ReachablePeer);
