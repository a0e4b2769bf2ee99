/*
 * Implements the account endpoints as functions that read their arguments from the body, change
 * State and return the answer's body. An account can be signed in, signed out with its entry kept,
 * or gone, and the presence of user_key alone separates the first two. Errors are raised through
 * fail, which Api::handle turns into a status.
 */
#include "state.hpp"

namespace zarnd {

namespace {

// Accounts.

std::string accounts(State& s, std::string_view) {
  std::vector<domain::AccountInfo> out;
  // Reports only whether a key is present, not the key itself.
  for (const auto& [profile, a] : s.accounts) out.push_back({profile, a.base_url, !a.user_key.empty(), a.identity});
  return envelope("accounts", out);
}

std::string add_account(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  if (profile.empty()) fail(400, "invalid request body: `profile` is empty");
  auto& acc = s.accounts[profile];
  acc.base_url = a.get<std::string>("base_url");
  acc.user_key = a.get<std::string>("user_key");
  // A client leaves the identity out when it has none.
  acc.identity = a.has("identity") ? a.get<std::optional<domain::AccountIdentity>>("identity") : std::nullopt;
  // An id already set is kept, so adding the profile again does not change who the user is. A new
  // account takes the identity's id, or a generated one when that is missing or empty.
  if (acc.user.id.empty()) acc.user.id = acc.identity && !acc.identity->user_id.empty() ? acc.identity->user_id : s.next_id("u-");
  if (acc.identity) {
    acc.user.email = acc.identity->email;
    acc.user.first_name = acc.identity->first_name;
    acc.user.last_name = acc.identity->last_name;
  }
  acc.user.role = "member";
  return ok();
}

std::string sign_out(State& s, std::string_view body) {
  Args a(body);
  // Clears only the key: the account stays listed, and whoami answers 409 until a key is added
  // again.
  s.account(a.get<std::string>("profile")).user_key.clear();
  return ok();
}

std::string delete_local(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  // Removes the folders, pins and assignments kept for the profile but leaves the account signed
  // in.
  s.orgs.erase(profile);
  return ok();
}

std::string delete_account(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  s.orgs.erase(profile);
  s.accounts.erase(profile);
  return ok();
}

std::string whoami(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  auto& acc = s.account(profile);
  if (acc.user_key.empty()) fail(409, "profile `" + profile + "` is signed out");
  return envelope("user", acc.user);
}

}  // namespace

void add_account_routes(Routes& routes) {
  enter(routes, {
      {"GET /v1/accounts", accounts},
      {"POST /v1/addAccount", add_account},
      {"POST /v1/signOutAccount", sign_out},
      {"POST /v1/deleteLocalAccountData", delete_local},
      {"POST /v1/deleteAccount", delete_account},
      {"POST /v1/whoami", whoami},
  });
}

}  // namespace zarnd
