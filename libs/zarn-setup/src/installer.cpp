/*
 * Installs, repairs and removes the zarn command as two artifacts: a hook under the state
 * directory and a target in `~/.local/bin`. Each is a link to the shipped program or a copy of it.
 * `install` and `reconcile` send both through `place_artifact`, which asks `classify_artifact`
 * what is there before it changes anything, and then write the record. That record on disk is the
 * state the calls share: it is how a later run tells its own copy from a user's file. `uninstall`
 * works from the record alone and deletes it last.
 */
#include <zarn/setup/installer.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <zarn/setup/process.hpp>
#include <zarn/setup/text.hpp>

#include "fd.hpp"

namespace zarn::setup {

namespace {

// Doubles as an error value: `place_artifact` returns this text, and `install` and `reconcile`
// compare against it to answer Conflict instead of Failed. No other error may use the same text.
constexpr std::string_view foreign = "foreign";

using detail::Fd;

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

// The result points into the record, so it must not outlive it. It is null for a target the record
// does not name, as after a conflict in `install`.
const std::string* recorded_path(const CliInstallRecord& r, Artifact which) {
  if (which == Artifact::Hook) return &r.hook;
  return r.target ? &*r.target : nullptr;
}

const std::optional<std::string>& recorded_digest(const CliInstallRecord& r, Artifact which) {
  return which == Artifact::Hook ? r.hook_sha256 : r.target_sha256;
}

// A new regular file at `path` with the bytes and permission bits of
// `source`. The file is created exclusively and never through a link, so a
// file or link that appeared meanwhile is refused, not written through.
std::expected<void, std::string> copy_program(const fs::path& source, const fs::path& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer. The flag is cleared again
  // once the file is known to be regular.
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (in.fd < 0) return std::unexpected(os_error_text(errno));
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) return std::unexpected(os_error_text(errno));
  // The check is made on the open descriptor, so the file examined is the one that is read.
  if (!S_ISREG(st.st_mode)) return std::unexpected(os_error_text(EINVAL));
  ::fcntl(in.fd, F_SETFL, ::fcntl(in.fd, F_GETFL) & ~O_NONBLOCK);

  // The mode stays 0600 until all bytes are written, so a half-written program cannot be executed
  // by its mode bits.
  Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.fd < 0) return std::unexpected(os_error_text(errno));
  // From here on the new file exists, so every error has to leave through this lambda, which
  // deletes it. The code is passed by value because unlink may change errno.
  auto fail = [&](int code) {
    ::unlink(path.c_str());
    return std::unexpected(os_error_text(code));
  };
  char buf[65536];
  for (;;) {
    auto n = ::read(in.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) break;
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    // A write may take less than it was given: of 65536 bytes read, 40000 written leaves 25536 for
    // the next pass.
    while (!chunk.empty()) {
      auto w = ::write(out.fd, chunk.data(), chunk.size());
      if (w < 0) {
        if (errno == EINTR) continue;
        return fail(errno);
      }
      chunk.remove_prefix(static_cast<std::size_t>(w));
    }
  }
  // fchmod ignores the umask, so the source's permission bits arrive unchanged. The mask 0777
  // drops setuid, setgid and sticky bits.
  if (::fchmod(out.fd, st.st_mode & 0777) != 0) return fail(errno);
  return {};
}

std::expected<void, std::string> create_parent(const fs::path& path) {
  auto parent = path.parent_path();
  if (parent.empty()) return {};
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return std::unexpected(os_error_text(ec));
  return {};
}

// Entries are compared with `same_path`, so `/home/u/.local/bin/` matches the same directory
// without its slash. Links are not resolved. An unset PATH holds nothing.
bool dir_on_path(const std::optional<std::string>& path, const fs::path& dir) {
  if (!path) return false;
  std::string_view list = *path;
  std::size_t start = 0;
  for (;;) {
    auto colon = list.find(':', start);
    auto entry = list.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (same_path(fs::path(std::string(entry)), dir)) return true;
    if (colon == std::string_view::npos) return false;
    start = colon + 1;
  }
}

}  // namespace

// Decides from the disk and the record whether a place is free, ours or someone else's. Absent
// also covers a path with a NUL and any lstat failure, which is why `place_artifact` checks for
// NUL again. lstat is used so that a dangling link still counts as present.
ArtifactState classify_artifact(const fs::path& path, const std::optional<CliInstallRecord>& record,
                                const fs::path& source, std::string_view version, Artifact which) {
  struct stat st {};
  if (has_nul(path) || ::lstat(path.c_str(), &st) != 0) return ArtifactState::Absent;

  bool recorded = false;
  if (record) {
    const auto* at = recorded_path(*record, which);
    // A record gives a claim only to the place it names, not to the same artifact at another path.
    recorded = at && same_path(path, fs::path(*at));
  }

  if (S_ISLNK(st.st_mode)) {
    // Only a link to the tool is ours: to where it is now, or, at a recorded
    // place, to where the record says it was. A link the user made there
    // (`ln -sf /usr/bin/env ~/.local/bin/zarn`) is theirs to keep.
    std::error_code ec;
    auto text = fs::read_symlink(path, ec);
    if (ec) return ArtifactState::Foreign;
    // A link to the current tool is ours even without a record. stat follows the link, so one
    // whose program is gone comes out Stale.
    if (same_path(text, source)) {
      struct stat target {};
      return ::stat(path.c_str(), &target) == 0 ? ArtifactState::Current : ArtifactState::Stale;
    }
    // If the app moved from `/opt/a/zarn` to `/opt/b/zarn`, the old link still holds the recorded
    // `/opt/a/zarn`, so it is Stale and may be replaced.
    bool to_recorded_tool =
        recorded && record->kind == InstallKind::Symlink && same_path(text, fs::path(record->app_path));
    return to_recorded_tool ? ArtifactState::Stale : ArtifactState::Foreign;
  }

  if (!recorded || record->kind != InstallKind::Copy) return ArtifactState::Foreign;
  const auto& expected = recorded_digest(*record, which);
  auto actual = file_sha256(path);
  // A copy is ours only while its bytes match the recorded digest. A missing digest or an
  // unreadable file proves nothing, so the file is left to the user.
  if (!expected || !actual || *expected != *actual) return ArtifactState::Foreign;
  return record->version == version ? ArtifactState::Current : ArtifactState::Stale;
}

// A missing file counts as removed, so the call can be repeated. unlink takes away a link itself
// and leaves the program it points to.
std::expected<void, std::string> remove_artifact(const fs::path& path) {
  if (has_nul(path)) return failure(nul_in_path);
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return std::unexpected(os_error_text(errno));
}

// Puts one artifact in place, or returns without touching the disk when it is Current or Foreign.
// Only Absent and Stale places reach the steps that write.
std::expected<Placement, std::string> place_artifact(bool copy, const fs::path& path, const fs::path& source,
                                                     const std::optional<CliInstallRecord>& record,
                                                     std::string_view version, Artifact which) {
  auto state = classify_artifact(path, record, source, version, which);
  if (state == ArtifactState::Current) return Placement::AlreadyOurs;
  if (state == ArtifactState::Foreign) return failure(foreign);
  if (has_nul(path) || has_nul(source)) return failure(nul_in_path);

  if (auto made = create_parent(path); !made) return std::unexpected(made.error());
  // The old entry has to go first: both symlink and the exclusive create in `copy_program` fail on
  // a name that exists.
  if (auto removed = remove_artifact(path); !removed) return std::unexpected(removed.error());
  if (copy) {
    if (auto copied = copy_program(source, path); !copied) return std::unexpected(copied.error());
  } else if (::symlink(source.c_str(), path.c_str()) != 0) {
    return std::unexpected(os_error_text(errno));
  }
  // Replacing a Stale artifact is a repair whichever way it was placed; Copied and Linked are for
  // places that were Absent.
  if (state == ArtifactState::Stale) return Placement::Repaired;
  return copy ? Placement::Copied : Placement::Linked;
}

// Places the hook before the target, so a conflict at the target still leaves a working hook. The
// record is written after both, and the answer depends on the target's placement and on PATH.
CliInstall install(const InstallEnv& env, const InstallSource& source) {
  using R = CliInstall;
  auto failed = [](std::string reason) { return R{R::Failed{std::move(reason)}}; };
  if (!source.shipped) return failed("bundled zarn CLI not found next to the app");
  if (!env.home) return failed("HOME not set");
  auto bin_dir = join(fs::path(*env.home), ".local/bin");
  auto target = join(bin_dir, "zarn");
  auto state = state_dir(env);
  if (!state) return failed("install-state directory could not be resolved");

  const auto& shipped = *source.shipped;
  auto shipped_sha = file_sha256(shipped);
  auto hook = join(join(*state, "bin"), "zarn");
  auto record_file = join(*state, record_file_name);
  // Read before either placement, because both are judged by what the previous run recorded.
  auto existing = read_record(record_file);
  bool copy = env.in_app_image;
  auto kind = copy ? InstallKind::Copy : InstallKind::Symlink;

  auto hook_placed = place_artifact(copy, hook, shipped, existing, source.version, Artifact::Hook);
  if (!hook_placed) return failed(hook_placed.error());
  auto hook_sha = file_sha256(hook);

  auto placed = place_artifact(copy, target, shipped, existing, source.version, Artifact::Target);
  if (!placed && placed.error() == foreign) {
    // With no target in the record, `reconcile` later maintains only the hook and `uninstall`
    // removes only the hook. The user's file at the target stays out of both.
    CliInstallRecord record{std::nullopt, hook.native(), kind, shipped.native(), source.version, std::nullopt,
                            hook_sha};
    // The conflict is the answer; a record that cannot be written only
    // means the next start has nothing to repair.
    (void)write_record(record_file, record);
    return R{R::Conflict{display(target), probe_version(target)}};
  }
  if (!placed) return failed(placed.error());

  // A copy's digest is taken from the placed file, since `classify_artifact` will compare that
  // file with it. A link gets the digest of the shipped program.
  CliInstallRecord record{target.native(), hook.native(), kind, shipped.native(), source.version,
                          copy ? file_sha256(target) : shipped_sha, hook_sha};
  if (auto written = write_record(record_file, record); !written) return failed(written.error());

  // Everything is installed by now. This answer takes precedence over Linked, Copied, AlreadyOurs
  // and Repaired, because the command cannot yet be found by name.
  if (!dir_on_path(env.path, bin_dir)) return R{R::NeedsPathEntry{display(bin_dir)}};
  auto path_text = display(target);
  switch (*placed) {
    case Placement::Linked: return R{R::Linked{path_text, true}};
    case Placement::Copied: return R{R::Copied{path_text, source.version, true}};
    case Placement::AlreadyOurs: return R{R::AlreadyOurs{path_text, true}};
    case Placement::Repaired: return R{R::Repaired{path_text}};
  }
  return R{R::Repaired{path_text}};
}

// Removes what the record names and nothing else; without a record no file is touched.
CliUninstall uninstall(const InstallEnv& env) {
  using R = CliUninstall;
  auto state = state_dir(env);
  if (!state) return R{R::Failed{"install-state directory could not be resolved"}};
  auto record_file = join(*state, record_file_name);
  auto record = read_record(record_file);
  if (!record) return R{R::NotInstalled{}};

  // The recorded path and version stand in for the shipped ones, so an app that has since moved or
  // been updated can still be uninstalled.
  fs::path source(record->app_path);
  std::vector<std::pair<fs::path, Artifact>> places;
  if (record->target) places.emplace_back(fs::path(*record->target), Artifact::Target);
  places.emplace_back(fs::path(record->hook), Artifact::Hook);
  // Both are looked at before either goes: a half-done uninstall would have
  // the next start put the removed one back.
  for (const auto& [path, which] : places)
    if (classify_artifact(path, record, source, record->version, which) == ArtifactState::Foreign)
      return R{R::NotOurs{display(path)}};
  for (const auto& [path, which] : places)
    if (auto removed = remove_artifact(path); !removed) return R{R::Failed{removed.error()}};
  // The record goes last: if removing an artifact fails, it is still there for another attempt.
  if (::unlink(record_file.c_str()) != 0 && errno != ENOENT) return R{R::Failed{os_error_text(errno)}};
  return R{R::Removed{display(fs::path(record->target ? *record->target : record->hook))}};
}

// Brings a recorded installation in line with the shipped program. An empty result means there is
// nothing to report: no shipped tool, no state directory, no record, or all artifacts current. It
// does not install where no record exists.
std::optional<CliInstall> reconcile(const InstallEnv& env, const InstallSource& source) {
  using R = CliInstall;
  if (!source.shipped) return std::nullopt;
  auto state = state_dir(env);
  if (!state) return std::nullopt;
  auto record_file = join(*state, record_file_name);
  auto record = read_record(record_file);
  if (!record) return std::nullopt;

  const auto& shipped = *source.shipped;
  // The kind comes from the record, not from the environment as in `install`, so copies stay
  // copies and links stay links.
  bool copy = record->kind == InstallKind::Copy;
  // Sorts a placement error into Conflict or Failed, so the callers below can return it as it is.
  auto place = [&](const fs::path& path, Artifact which) -> std::expected<Placement, R> {
    auto placed = place_artifact(copy, path, shipped, record, source.version, which);
    if (placed) return *placed;
    if (placed.error() == foreign) return std::unexpected(R{R::Conflict{display(path), probe_version(path)}});
    return std::unexpected(R{R::Failed{placed.error()}});
  };

  fs::path hook(record->hook);
  auto hook_placed = place(hook, Artifact::Hook);
  if (!hook_placed) return hook_placed.error();
  std::optional<Placement> target_placed;
  if (record->target) {
    auto placed = place(fs::path(*record->target), Artifact::Target);
    if (!placed) return placed.error();
    target_placed = *placed;
  }

  // Starting from the old record keeps the places and the kind; only the program's path, its
  // version and the digests change.
  CliInstallRecord updated = *record;
  updated.app_path = shipped.native();
  updated.version = source.version;
  updated.hook_sha256 = file_sha256(hook);
  if (!copy) updated.target_sha256 = file_sha256(shipped);
  else if (record->target) updated.target_sha256 = file_sha256(fs::path(*record->target));
  else updated.target_sha256 = std::nullopt;
  // Written even when both artifacts were current, so the recorded path and version follow the
  // shipped program.
  if (auto written = write_record(record_file, updated); !written) return R{R::Failed{written.error()}};

  // A record without a target is judged by its hook alone.
  bool unchanged = *hook_placed == Placement::AlreadyOurs &&
                   (!target_placed || *target_placed == Placement::AlreadyOurs);
  if (unchanged) return std::nullopt;
  return R{R::Repaired{display(fs::path(record->target ? *record->target : record->hook))}};
}

// Reports what the record says; the files themselves are not examined.
std::optional<InstalledTool> read_state(const InstallEnv& env) {
  auto state = state_dir(env);
  if (!state) return std::nullopt;
  auto record = read_record(join(*state, record_file_name));
  if (!record) return std::nullopt;
  InstalledTool tool{fs::path(record->hook), std::nullopt};
  if (record->target) tool.target = fs::path(*record->target);
  return tool;
}

// The whole argument must match, so `--tray=1` does not count.
bool args_contain_tray(const std::vector<std::string>& args) {
  return std::ranges::any_of(args, [](const std::string& a) { return a == "--tray"; });
}

}  // namespace zarn::setup
