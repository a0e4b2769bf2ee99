/*
 * Defines two value records and tells the JSON layer how to read, write and describe them. A
 * record does this with a static info, giving its name and text, and a static fields(), which ties
 * JSON keys to member pointers and marks what may be missing. AccountInfo is the outer record and
 * may carry an AccountIdentity inside it. A member without an entry in fields() would still count
 * in comparisons but be unknown to the JSON side.
 */
#pragma once

// Accounts as the daemon reports them: key-redacted, with non-secret identity
// metadata. No member holds a credential, so none can be written on.

#include <optional>
#include <string>

#include <zarn/json/record.hpp>

namespace zarn::domain {

// Every member is empty when unknown and then left out on writing.
struct AccountIdentity {
  std::string user_id;
  std::string email;
  std::string first_name;
  std::string last_name;
  std::string handle;
  std::string install_id;
  std::string issuer;
  std::string client_id;

  static constexpr json::TypeInfo info = json::type_info(
      "AccountIdentity", "zarn_domain::account",
      json::doc("Non-secret identity metadata for the account that owns a local profile.\n"
                "\n"
                " This is deliberately not an auth token. It lets the desktop keep local data\n"
                " after sign-out while refusing to silently attach that data to a different Tavlo\n"
                " account or install on the next sign-in."));
  static constexpr auto fields() {
    using T = AccountIdentity;
    // The two markers work in opposite directions: defaulted accepts a missing key on reading and
    // leaves the string empty, omit_empty drops the key on writing. So {"handle":"h"} fills one
    // member and is written back as the same text.
    return json::Pack{
        json::field("user_id", &T::user_id, json::defaulted, json::omit_empty,
                    json::doc("Stable Tavlo user id when available.")),
        json::field("email", &T::email, json::defaulted, json::omit_empty,
                    json::doc("User email for diagnostics/display. Not used as a secret.")),
        json::field("first_name", &T::first_name, json::defaulted, json::omit_empty,
                    json::doc("Given name for account display. Not used as a secret.")),
        json::field("last_name", &T::last_name, json::defaulted, json::omit_empty,
                    json::doc("Family name for account display. Not used as a secret.")),
        json::field("handle", &T::handle, json::defaulted, json::omit_empty,
                    json::doc("Public handle returned by keyless onboarding when available.")),
        json::field("install_id", &T::install_id, json::defaulted, json::omit_empty,
                    json::doc("Stable Tavlo installation/org id when the platform exposes one.")),
        json::field("issuer", &T::issuer, json::defaulted, json::omit_empty,
                    json::doc("FusionAuth issuer used for the sign-in.")),
        json::field("client_id", &T::client_id, json::defaulted, json::omit_empty,
                    json::doc("OAuth public client id used for the sign-in.")),
    };
  }
  // Compares all members, including ones added later, so two identities differ as soon as one text
  // does.
  bool operator==(const AccountIdentity&) const = default;
};

struct AccountInfo {
  std::string profile;
  std::string base_url;
  // Starts as false because a bool without an initialiser would be indeterminate in a
  // default-initialised record.
  bool signed_in = false;
  // Absent and all-empty differ: the first writes no member, the second `{}`.
  std::optional<AccountIdentity> identity;

  static constexpr json::TypeInfo info = json::type_info(
      "AccountInfo", "zarn_domain::account",
      json::doc("The **key-redacted** view of an account — the only account shape that crosses\n"
                " the wire or reaches the WebView. Carries the `base_url` so the UI can build\n"
                " \"open in Tavlo\" links; never the user key."));
  static constexpr auto fields() {
    using T = AccountInfo;
    // The first three entries have no defaulted marker, so their keys are required; signed_in must
    // be sent even when it is false. Only identity may be missing.
    return json::Pack{
        json::field("profile", &T::profile, json::doc("Profile name.")),
        json::field("base_url", &T::base_url, json::doc("Tavlo base URL (used to derive browser links).")),
        json::field("signed_in", &T::signed_in,
                    json::doc("Whether a user credential is currently stored for this account.")),
        json::field("identity", &T::identity, json::defaulted, json::omit_absent,
                    json::doc("Non-secret identity marker for status/conflict UI.")),
    };
  }
  bool operator==(const AccountInfo&) const = default;
};

}  // namespace zarn::domain

// Stands outside the namespace, hence the full names. Both records of this header are listed.
ZARN_JSON_EXTERN(zarn::domain::AccountIdentity);
ZARN_JSON_EXTERN(zarn::domain::AccountInfo);
