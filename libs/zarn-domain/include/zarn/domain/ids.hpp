/*
 * Gives each kind of id its own struct around one string, so a ChatId does not convert to a
 * MessageId even though both are plain text in JSON. A macro stamps out the structs and is
 * undefined again after its last use. The hash for PeerKey follows outside the namespace, where a
 * std specialisation can be declared.
 */
#pragma once

#include <compare>
#include <functional>
#include <string>

#include <zarn/json/record.hpp>

namespace zarn::domain {

// Each identifier wraps one text, unchecked and unchanged, and is the plain JSON string.
#define ZARN_DOMAIN_IDENTIFIER(Name, Doc)                                                        \
  struct Name {                                                                                 \
    std::string value;                                                                          \
    static constexpr bool is_identifier = true;                                                 \
    static constexpr json::TypeInfo info = json::type_info(#Name, "zarn_domain::ids", json::exact_doc(Doc)); \
    auto operator<=>(const Name&) const = default;                                              \
  };

// The macro turns the first argument into both the C++ type name and the name in its type info, so
// renaming a type here renames it there too. Ids compare by their text, case included.
ZARN_DOMAIN_IDENTIFIER(IdentityId,
                       "A Tavlo actor's identity UUID — a User UUID *or* an Agent ID. Global, room-independent, "
                       "stable; the key for all identity matching (sender, participant, mention, per-agent "
                       "stats/cost).")
ZARN_DOMAIN_IDENTIFIER(ChatId, "Identity of a Tavlo chat room.")
ZARN_DOMAIN_IDENTIFIER(MessageId, "Identity of a chat message.")
ZARN_DOMAIN_IDENTIFIER(SessionId,
                       "Stable id of a host session (one room ↔ one coding-agent PID), chosen by the operator via "
                       "`--host-session`.")
ZARN_DOMAIN_IDENTIFIER(PeerKey,
                       "Local worker key (`profile/scope`) for a Tavlo peer — local routing/store only, NOT a Tavlo "
                       "identity. Use `IdentityId` for the Tavlo actor UUID.")

#undef ZARN_DOMAIN_IDENTIFIER

}  // namespace zarn::domain

// Lets PeerKey serve as a key in unordered containers. It hashes value alone, the same member that
// equality compares, so equal keys get equal hashes; a member added to one must be weighed for the
// other.
template <>
struct std::hash<zarn::domain::PeerKey> {
  std::size_t operator()(const zarn::domain::PeerKey& k) const noexcept { return std::hash<std::string>{}(k.value); }
};
