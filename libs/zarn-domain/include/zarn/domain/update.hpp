/*
 * Holds the answer to "is there a newer release, and how does this installation get it?". Two
 * enums carry the verdict and the way of installation, and `UpdateStatus` combines them with the
 * version texts, the hint and the time of the check. The result is computed elsewhere; these types
 * only hold it and describe its JSON. A fresh status reads as undetermined.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <zarn/json/record.hpp>

namespace zarn::domain {

// Only `UpdateAvailable` calls for action. `Unknown` must not be shown as `UpToDate`, since it
// says that no comparison was possible.
enum class UpdateState { UpToDate, UpdateAvailable, DevAhead, Unknown };

// Wire names follow from the labels by the snake_case rule: `UpToDate` becomes "up_to_date" and
// `DevAhead` becomes "dev_ahead".
constexpr auto enum_def(std::type_identity<UpdateState>) {
  return json::enumeration<UpdateState>(
      json::type_info("UpdateState", "zarn_domain::update",
                      json::doc("The result of comparing the running build with the newest release tag."),
                      json::Naming::snake_case),
      json::variant(UpdateState::UpToDate, "UpToDate", json::doc("On the newest release exactly.")),
      json::variant(UpdateState::UpdateAvailable, "UpdateAvailable",
                    json::doc("A newer release exists; the only state that prompts and carries an `upgrade_hint`.")),
      json::variant(UpdateState::DevAhead, "DevAhead",
                    json::doc("Newer than the latest tag (a development or CI tree); never prompts.")),
      json::variant(UpdateState::Unknown, "Unknown",
                    json::doc("Undetermined: no network, an unparsable version, or the check is disabled.")));
}

// Matters for the wording of the hint, not for the verdict: the same release comparison holds
// whatever the channel.
enum class InstallChannel { Homebrew, AppBundle, Shell, Unknown };

constexpr auto enum_def(std::type_identity<InstallChannel>) {
  return json::enumeration<InstallChannel>(
      json::type_info("InstallChannel", "zarn_domain::update",
                      json::doc("Where the running daemon was installed; it decides the upgrade instruction."),
                      json::Naming::snake_case),
      json::variant(InstallChannel::Homebrew, "Homebrew",
                    json::doc("Installed with Homebrew; upgrade with `brew upgrade zarn`.")),
      json::variant(InstallChannel::AppBundle, "AppBundle",
                    json::doc("Shipped inside the desktop application's bundle; upgrade by updating the app.")),
      json::variant(InstallChannel::Shell, "Shell",
                    json::doc("Installed by the release's shell script; upgrade with `zarn update` or the script.")),
      json::variant(InstallChannel::Unknown, "Unknown",
                    json::doc("A development build or a custom path; the hint points at the releases page.")));
}

// The daemon's cached update-availability answer. `checked_at` counts seconds,
// unlike the daemon's other stamps, and is null before the first check, so it is
// described as a nullable number.
struct UpdateStatus {
  // May be a git-describe text instead of a bare `X.Y.Z`, so comparing it with `latest` as strings
  // doesn't replace `state`.
  std::string current;
  // A tag "v1.4.0" is held as "1.4.0"; add the "v" again before using it as a tag name.
  std::optional<std::string> latest;
  // Starts undetermined, in step with the two optionals below and `latest`, which start without a
  // value.
  UpdateState state = UpdateState::Unknown;
  InstallChannel channel = InstallChannel::Unknown;
  // Has a value only together with `UpdateAvailable`, so test it before showing it.
  std::optional<std::string> upgrade_hint;
  // To compare it with a millisecond stamp such as `HostSessionView::last_activity_at`, multiply
  // by 1000: 1750000000 here is 1750000000000 there. Absent means never checked, which a 0 would
  // hide.
  std::optional<std::int64_t> checked_at;

  static constexpr json::TypeInfo info = json::type_info(
      "UpdateStatus", "zarn_domain::update",
      json::doc("Whether a newer zarn release is out, how this daemon was installed, and how to upgrade."));
  static constexpr auto fields() {
    return json::Pack{
        json::field("current", &UpdateStatus::current,
                    json::doc("The running daemon's build (git-describe in development, `X.Y.Z` on a release).")),
        json::field("latest", &UpdateStatus::latest,
                    json::doc("The newest release tag without its leading `v`; absent until a check reaches GitHub.")),
        json::field("state", &UpdateStatus::state, json::doc("The comparison verdict.")),
        json::field("channel", &UpdateStatus::channel,
                    json::doc("How this daemon was installed; decides the wording of `upgrade_hint`.")),
        json::field("upgrade_hint", &UpdateStatus::upgrade_hint,
                    json::doc("The channel-appropriate upgrade instruction; absent unless an update is available.")),
        json::field("checked_at", &UpdateStatus::checked_at, json::shown<std::optional<double>>,
                    json::doc("When the last check ran, in unix epoch **seconds**; absent before the first check.")),
    };
  }
  bool operator==(const UpdateStatus&) const = default;
};

}  // namespace zarn::domain

ZARN_JSON_EXTERN(zarn::domain::UpdateState);
ZARN_JSON_EXTERN(zarn::domain::InstallChannel);
ZARN_JSON_EXTERN(zarn::domain::UpdateStatus);
