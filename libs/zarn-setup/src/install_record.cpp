/*
 * Locates, reads and writes the record of an install, and gives the SHA-256 of files. Readers open
 * without waiting, check the open descriptor and give nothing on failure, while write_record
 * returns the error's text. It renders first, fills a temporary file, syncs it and renames it into
 * place, in that order, so a reader meets either the old record or the new one, complete.
 */
#include <zarn/setup/install_record.hpp>

#include <zarn/base.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <random>

#include <zarn/setup/cli.hpp>
#include <zarn/setup/detail/hooks.hpp>
#include <zarn/setup/text.hpp>

#include "fd.hpp"

namespace zarn::setup {

namespace detail {
// Called with the complete, closed temporary file just before the rename; null means no call. It
// is a plain global, so set it while no write is running.
void (*before_record_rename)(const fs::path& temp) = nullptr;
}  // namespace detail

namespace {

// A record file is a few hundred bytes; anything near this is not ours.
constexpr std::size_t record_limit = 1 << 20;

using detail::Fd;

// Opens a file for reading without following it into a FIFO's wait; links
// are followed.
int open_for_reading(const fs::path& path) {
  if (has_nul(path)) return -1;
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

// Asks the open descriptor rather than the path, so the file judged is the one then read, even if
// the path is replaced meanwhile.
bool is_regular(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

std::expected<void, std::string> write_all(int fd, std::string_view text) {
  // write may take fewer bytes than offered, so the rest is offered again until none is left.
  while (!text.empty()) {
    auto n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string temp_name(const fs::path& path) {
  // One generator per thread needs no lock. The suffix goes after the full path, which keeps the
  // file in the record's directory and so the rename within one file system.
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%d.%016llx.tmp", static_cast<int>(::getpid()),
                static_cast<unsigned long long>(gen()));
  return path.native() + suffix;
}

}  // namespace

InstallEnv InstallEnv::capture() {
  InstallEnv e;
  e.home = env_value("HOME");
  e.xdg_data_home = env_value("XDG_DATA_HOME");
  e.install_state_dir = env_value("ZARN_INSTALL_STATE_DIR");
  // May run the login shell and block, when its PATH is not held yet.
  e.path = terminal_path();
  e.in_app_image = std::getenv("APPIMAGE") != nullptr || std::getenv("APPDIR") != nullptr;
  return e;
}

std::optional<fs::path> state_dir(const InstallEnv& e) {
  // An explicit directory is used as it is; the other two get "zarn" added, as in
  // "/home/u/.local/share/zarn". An empty XDG_DATA_HOME counts as unset.
  if (e.install_state_dir) return fs::path(*e.install_state_dir);
  if (e.xdg_data_home && !e.xdg_data_home->empty()) return join(fs::path(*e.xdg_data_home), "zarn");
  if (e.home) return join(join(fs::path(*e.home), ".local/share"), "zarn");
  return std::nullopt;
}

std::optional<std::string> read_small_file(const fs::path& path, std::size_t limit) {
  Fd fd(open_for_reading(path));
  if (fd.fd < 0 || !is_regular(fd.fd)) return std::nullopt;
  std::string out;
  char buf[8192];
  for (;;) {
    auto n = ::read(fd.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
    // Checked after each chunk, so a file that grows while being read stays bounded too; exactly
    // `limit` bytes still pass.
    if (out.size() > limit) return std::nullopt;
  }
}

std::optional<CliInstallRecord> parse_record(std::string_view text) {
  auto record = json::deserialize<CliInstallRecord>(text);
  if (!record) return std::nullopt;
  return std::move(*record);
}

std::optional<CliInstallRecord> read_record(const fs::path& path) {
  auto text = read_small_file(path, record_limit);
  if (!text) return std::nullopt;
  return parse_record(*text);
}

std::expected<std::string, std::string> render_record(const CliInstallRecord& r) {
  // JSON text must be UTF-8, so other bytes are refused rather than altered; an absent target
  // passes.
  auto path_ok = [](const std::optional<std::string>& p) { return !p || valid_utf8(*p); };
  if (!path_ok(r.target) || !valid_utf8(r.hook) || !valid_utf8(r.app_path))
    return std::unexpected(std::string("path contains invalid UTF-8 characters"));

  std::string out = "{\n";
  bool first = true;
  auto member = [&](std::string_view key, const auto& value) {
    if (!first) out += ",\n";
    first = false;
    out += "  ";
    json::write_escaped(out, key);
    out += ": ";
    json::serialize(value, out);
  };
  member("target", r.target);
  member("hook", r.hook);
  member("kind", r.kind);
  member("appPath", r.app_path);
  member("version", r.version);
  member("targetSha256", r.target_sha256);
  member("hookSha256", r.hook_sha256);
  out += "\n}";
  return out;
}

std::expected<void, std::string> write_record(const fs::path& path, const CliInstallRecord& record) {
  if (has_nul(path)) return std::unexpected(std::string(nul_in_path));
  auto parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(os_error_text(ec));
  }
  auto text = ZARN_TRY(render_record(record));

  // A temporary file beside the record, renamed over it once complete: a
  // crash or a full disk never leaves the record empty or half-written.
  auto temp = temp_name(path);
  // O_EXCL refuses a name that is already there instead of writing into it.
  int raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (raw < 0) return std::unexpected(os_error_text(errno));
  // Takes the code as an argument because unlink may overwrite errno.
  auto fail = [&](int code) {
    ::unlink(temp.c_str());
    return std::unexpected(os_error_text(code));
  };
  {
    Fd fd(raw);
    if (auto written = write_all(fd.fd, text); !written) {
      ::unlink(temp.c_str());
      return std::unexpected(written.error());
    }
    // Must come before the rename, or a power loss could leave the record's name on data never
    // stored.
    if (::fsync(fd.fd) != 0) return fail(errno);
  }
  if (detail::before_record_rename) detail::before_record_rename(temp);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  // Makes the rename itself last; a failure here loses nothing already written.
  Fd dir(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd >= 0) ::fsync(dir.fd);
  return {};
}

std::optional<std::string> file_sha256(const fs::path& path) {
  Fd fd(open_for_reading(path));
  if (fd.fd < 0 || !is_regular(fd.fd)) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  char buf[8192];
  for (;;) {
    auto n = ::read(fd.fd, buf, sizeof buf);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    if (EVP_DigestUpdate(ctx.get(), buf, static_cast<std::size_t>(n)) != 1) return std::nullopt;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) return std::nullopt;
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    // High four bits first: the byte 0xA7 becomes "a7", and the 32 bytes of a SHA-256 digest give
    // 64 characters.
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0xF];
  }
  return out;
}

}  // namespace zarn::setup
