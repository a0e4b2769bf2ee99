#pragma once

// Installing the zarn tool that ships beside the desktop at its two places
// (the PATH-facing ~/.local/bin/zarn and the hook anchor bin/zarn in the
// install-state directory), repairing them at start-up and removing them.
// A file the installer did not place is never replaced or removed. Every
// operation blocks on the file system (and on "--version" probes of foreign
// files, each bounded in time) and folds every failure into its outcome;
// any thread.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include <zarn/json/tagged.hpp>
#include <zarn/setup/cli.hpp>
#include <zarn/setup/install_record.hpp>

namespace zarn::setup {

namespace fs = std::filesystem;

// What stands at an artifact path.
enum class ArtifactState { Absent, Current, Stale, Foreign };
// How placing left a path.
enum class Placement { Linked, Copied, AlreadyOurs, Repaired };
// Which of the two artifacts.
enum class Artifact { Hook, Target };

// The outcome of `install`, and of `reconcile` (Repaired, Conflict, Failed).
struct CliInstall {
  struct Linked {
    std::string path;
    bool dir_on_path = true;
    static constexpr json::TypeInfo info = json::type_info("Linked", "zarn_desktop::cli_install");
    static constexpr auto fields() {
      return json::Pack{json::field("path", &Linked::path), json::field("dir_on_path", &Linked::dir_on_path)};
    }
    bool operator==(const Linked&) const = default;
  };
  struct Copied {
    std::string path;
    std::string version;
    bool dir_on_path = true;
    static constexpr json::TypeInfo info = json::type_info("Copied", "zarn_desktop::cli_install");
    static constexpr auto fields() {
      return json::Pack{json::field("path", &Copied::path), json::field("version", &Copied::version),
                        json::field("dir_on_path", &Copied::dir_on_path)};
    }
    bool operator==(const Copied&) const = default;
  };
  struct AlreadyOurs {
    std::string path;
    bool dir_on_path = true;
    static constexpr json::TypeInfo info = json::type_info("AlreadyOurs", "zarn_desktop::cli_install");
    static constexpr auto fields() {
      return json::Pack{json::field("path", &AlreadyOurs::path),
                        json::field("dir_on_path", &AlreadyOurs::dir_on_path)};
    }
    bool operator==(const AlreadyOurs&) const = default;
  };
  struct Repaired {
    std::string path;
    static constexpr json::TypeInfo info = json::type_info("Repaired", "zarn_desktop::cli_install");
    static constexpr auto fields() { return json::Pack{json::field("path", &Repaired::path)}; }
    bool operator==(const Repaired&) const = default;
  };
  struct Conflict {
    std::string existing;
    std::optional<std::string> version;
    static constexpr json::TypeInfo info = json::type_info("Conflict", "zarn_desktop::cli_install");
    static constexpr auto fields() {
      return json::Pack{json::field("existing", &Conflict::existing), json::field("version", &Conflict::version)};
    }
    bool operator==(const Conflict&) const = default;
  };
  struct NeedsPathEntry {
    std::string dir;
    static constexpr json::TypeInfo info = json::type_info("NeedsPathEntry", "zarn_desktop::cli_install");
    static constexpr auto fields() { return json::Pack{json::field("dir", &NeedsPathEntry::dir)}; }
    bool operator==(const NeedsPathEntry&) const = default;
  };
  struct Failed {
    std::string reason;
    static constexpr json::TypeInfo info = json::type_info("Failed", "zarn_desktop::cli_install");
    static constexpr auto fields() { return json::Pack{json::field("reason", &Failed::reason)}; }
    bool operator==(const Failed&) const = default;
  };

  std::variant<Linked, Copied, AlreadyOurs, Repaired, Conflict, NeedsPathEntry, Failed> value;

  static constexpr json::TypeInfo info = json::type_info("CliInstall", "zarn_desktop::cli_install");
  static constexpr auto variants() {
    return json::tagged(json::tag("kind"), json::VariantNaming{json::Naming::camel_case},
                        json::alt<Linked>("Linked"), json::alt<Copied>("Copied"),
                        json::alt<AlreadyOurs>("AlreadyOurs"), json::alt<Repaired>("Repaired"),
                        json::alt<Conflict>("Conflict"), json::alt<NeedsPathEntry>("NeedsPathEntry"),
                        json::alt<Failed>("Failed"));
  }
  bool operator==(const CliInstall&) const = default;
};

// The outcome of `uninstall`.
struct CliUninstall {
  struct Removed {
    std::string path;
    static constexpr json::TypeInfo info = json::type_info("Removed", "zarn_desktop::cli_install");
    static constexpr auto fields() { return json::Pack{json::field("path", &Removed::path)}; }
    bool operator==(const Removed&) const = default;
  };
  struct NotInstalled {
    bool operator==(const NotInstalled&) const = default;
  };
  struct NotOurs {
    std::string existing;
    static constexpr json::TypeInfo info = json::type_info("NotOurs", "zarn_desktop::cli_install");
    static constexpr auto fields() { return json::Pack{json::field("existing", &NotOurs::existing)}; }
    bool operator==(const NotOurs&) const = default;
  };
  struct Failed {
    std::string reason;
    static constexpr json::TypeInfo info = json::type_info("Failed", "zarn_desktop::cli_install");
    static constexpr auto fields() { return json::Pack{json::field("reason", &Failed::reason)}; }
    bool operator==(const Failed&) const = default;
  };

  std::variant<Removed, NotInstalled, NotOurs, Failed> value;

  static constexpr json::TypeInfo info = json::type_info("CliUninstall", "zarn_desktop::cli_install");
  static constexpr auto variants() {
    return json::tagged(json::tag("kind"), json::VariantNaming{json::Naming::camel_case},
                        json::alt<Removed>("Removed"), json::alt<NotInstalled>("NotInstalled"),
                        json::alt<NotOurs>("NotOurs"), json::alt<Failed>("Failed"));
  }
  bool operator==(const CliUninstall&) const = default;
};

// What the installer works with besides the environment: the tool shipped
// beside the desktop (none when the build has none) and the desktop's version.
struct InstallSource {
  std::optional<fs::path> shipped;
  std::string version;
};

[[nodiscard]] ArtifactState classify_artifact(const fs::path& path, const std::optional<CliInstallRecord>& record,
                                              const fs::path& source, std::string_view version, Artifact which);

// Places a link to `source` (or a copy of it) at `path` unless a foreign
// file stands there. Error: "foreign", or the failed operation's text.
[[nodiscard]] std::expected<Placement, std::string> place_artifact(bool copy, const fs::path& path,
                                                                   const fs::path& source,
                                                                   const std::optional<CliInstallRecord>& record,
                                                                   std::string_view version, Artifact which);

// Removes the directory entry at `path` (a link itself, not its target); a
// missing entry is success.
[[nodiscard]] std::expected<void, std::string> remove_artifact(const fs::path& path);

[[nodiscard]] CliInstall install(const InstallEnv& env, const InstallSource& source);
[[nodiscard]] CliUninstall uninstall(const InstallEnv& env);
// Repairs what the record lists; nothing when there is no record or
// nothing needed repair.
[[nodiscard]] std::optional<CliInstall> reconcile(const InstallEnv& env, const InstallSource& source);
// The recorded hook and target; nothing without a readable record.
[[nodiscard]] std::optional<InstalledTool> read_state(const InstallEnv& env);

// True when one argument is exactly "--tray".
[[nodiscard]] bool args_contain_tray(const std::vector<std::string>& args);

}  // namespace zarn::setup
