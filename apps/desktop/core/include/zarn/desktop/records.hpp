/*
 * Plain value structs that carry their own JSON description as compile-time data. A static `info`
 * names the type and its module, and `fields()` ties each JSON key to a pointer to the member that
 * holds the value. The outcome that can take several shapes wraps a `std::variant` and lists its
 * alternatives in `variants()` instead. The structs hold no shared state and check nothing, so
 * whoever fills one must keep its members consistent.
 */
#pragma once

// The desktop's own outcome records that the page receives: the result of a
// sign-in and the status and outcome of background autostart. Declared once
// through the record mechanism, which gives their JSON forms and descriptions.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include <zarn/json/tagged.hpp>

namespace zarn::desktop {

namespace json = zarn::json;

namespace commands {

// The result of a keyless sign-in; the minted key is never part of it.
struct SignInResult {
  std::string profile;
  std::string base_url;
  std::string handle;

  static constexpr json::TypeInfo info = json::type_info(
      "SignInResult", "zarn_desktop::commands",
      json::doc("Result of a keyless desktop sign-in. The minted API key is intentionally not\n"
                " returned; it is persisted through the daemon before this command resolves."));
  // The keys are string literals apart from the member names, so renaming a member leaves its JSON
  // key alone, and a new member needs its own entry here.
  static constexpr auto fields() {
    return json::Pack{json::field("profile", &SignInResult::profile),
                      json::field("base_url", &SignInResult::base_url),
                      json::field("handle", &SignInResult::handle)};
  }
  // Compares every member in declaration order, so a new member joins equality even if `fields()`
  // does not list it.
  bool operator==(const SignInResult&) const = default;
};

}  // namespace commands

namespace daemon_autostart {

// Shared by the three `info` values below, so their module names cannot drift apart.
inline constexpr std::string_view autostart_module = "zarn_desktop::daemon_autostart";

// Whether background autostart is on and whether this build can offer it.
struct DaemonAutostartStatus {
  // A default-built status reads as off and unsupported with an empty `reason`, so code that
  // reports an unsupported build has to fill `reason` itself.
  bool enabled = false;
  bool supported = false;
  std::optional<std::string> reason;

  static constexpr json::TypeInfo info = json::type_info(
      "DaemonAutostartStatus", autostart_module,
      json::doc("Whether the background-autostart service is on, and whether this build can install one."),
      json::Naming::camel_case);
  static constexpr auto fields() {
    using S = DaemonAutostartStatus;
    return json::Pack{
        json::field("enabled", &S::enabled,
                    json::doc("The desktop's own service is installed and supervises this config dir. Only a\n"
                              " service whose start command points into the desktop's own bundle counts, so a\n"
                              " service installed with a standalone CLI never reads as \"on\" and the toggle\n"
                              " never removes a service it did not create.")),
        json::field("supported", &S::supported,
                    json::doc("This build can install a background service at all: false for an AppImage (a\n"
                              " transient mount gives no stable target) or an OS without a service backend;\n"
                              " the page then disables the toggle and shows `reason`.")),
        json::field("reason", &S::reason,
                    json::doc("When `!supported`, the user-facing reason (e.g. the AppImage / unsupported-OS hint).")),
    };
  }
  bool operator==(const DaemonAutostartStatus&) const = default;
};

// The outcome of turning background autostart on or off, or of reloading it.
struct DaemonAutostart {
  // Carries no data: which alternative the variant holds is the whole message, so two `Enabled`
  // values are equal.
  struct Enabled {
    bool operator==(const Enabled&) const = default;
  };
  struct Disabled {
    bool operator==(const Disabled&) const = default;
  };
  // The one alternative with a payload, hence its own `info` and `fields()`.
  struct Failed {
    std::string reason;
    static constexpr json::TypeInfo info = json::type_info("Failed", autostart_module);
    static constexpr auto fields() { return json::Pack{json::field("reason", &Failed::reason)}; }
    bool operator==(const Failed&) const = default;
  };

  // A default-built outcome holds `Enabled`, the first alternative, so a failing path must assign
  // `Failed` explicitly, and reordering the list changes that default.
  std::variant<Enabled, Disabled, Failed> value;

  static constexpr json::TypeInfo info = json::type_info(
      "DaemonAutostart", autostart_module,
      json::doc("The outcome of flipping the toggle — mirrors `CliInstall`'s shape so the footer renders\n"
                " success and permission errors uniformly."));
  // Has one entry for each type in `value`; a new alternative must be added in both places.
  static constexpr auto variants() {
    return json::tagged(
        json::tag("kind"), json::VariantNaming{json::Naming::camel_case},
        json::alt<Enabled>("Enabled", json::doc("The background service is installed and verified to run the\n"
                                                " desktop's own daemon.")),
        json::alt<Disabled>(
            "Disabled", json::doc("Background service removed; an unsupervised daemon was respawned for continuity.")),
        json::alt<Failed>("Failed", json::doc("The flip failed; `reason` is the CLI's stderr / a precondition message.")));
  }
  // Compares the held alternative first, then its content: `Enabled` differs from `Disabled`, and
  // `Failed{"a"}` differs from `Failed{"b"}`.
  bool operator==(const DaemonAutostart&) const = default;
};

}  // namespace daemon_autostart
}  // namespace zarn::desktop
