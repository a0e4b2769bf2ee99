/*
 * Defines the options record that `Control::archive_peer` takes and the table that describes it as
 * JSON. `fields()` pairs each member with its key, so a member added without an entry there would
 * count in comparisons but be absent from the table.
 */
#pragma once

#include <string>
#include <tuple>

#include <zarn/domain/archive.hpp>
#include <zarn/json/record.hpp>

namespace zarn::contract {

// How a peer is archived. `reason` must be sent although `manual` is its
// documented default: the desktop never fills it in.
struct ArchiveOpts {
  domain::ArchiveReason reason = domain::ArchiveReason::Manual;
  std::string remote_presence;
  bool force = false;

  static constexpr json::TypeInfo info = json::type_info(
      "ArchiveOpts", "zarn_contract",
      json::doc("Parameters of the `archive_peer` operation. The default reason is `manual`."));
  static constexpr auto fields() {
    // `force` alone is marked `json::defaulted`; `reason` stays unmarked because a peer has to
    // send it, whatever the C++ initialiser above says.
    return json::Pack{
        json::field("reason", &ArchiveOpts::reason, json::doc("Why the peer is being archived.")),
        json::field("remote_presence", &ArchiveOpts::remote_presence,
                    json::doc("Optional remote-presence note set by the reconcile pass; empty for manual "
                              "archives.")),
        json::field("force", &ArchiveOpts::force, json::defaulted,
                    json::doc("Bypass the `remote_missing` safety guard: archive even if the Tavlo agent still "
                              "looks alive.")),
    };
  }
  bool operator==(const ArchiveOpts&) const = default;
};

}  // namespace zarn::contract

ZARN_JSON_EXTERN(zarn::contract::ArchiveOpts);
