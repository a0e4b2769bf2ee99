// zarn command-line tool stand-in: `--version`, `daemon install
// --allow-bundled` and `daemon uninstall` (writing and removing the systemd
// user unit under HOME, nothing more: no systemctl is run; ZARN_STANDIN_FAIL
// set to "install" or "uninstall" makes that one fail, changing nothing),
// `plugin install --source DIR` and `plugin update`. With
// ZARN_STANDIN_SERVICE=start, `daemon install` also starts the unit's daemon
// as systemd would: in a session of its own, outliving the tool. Every call is recorded
// under <config>/zarn-calls/ (config from ZARN_CONFIG_DIR, else ~/.zarn): its
// arguments and the ZARN_*, HOME and PATH variables, nothing else of the
// environment.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

fs::path config_dir() {
  if (auto dir = env("ZARN_CONFIG_DIR"); !dir.empty()) return dir;
  if (auto home = env("HOME"); !home.empty()) return fs::path(home) / ".zarn";
  return ".zarn";
}

void record(const std::vector<std::string>& args) {
  auto dir = config_dir() / "zarn-calls";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return;
  for (unsigned n = 1; n < 1000000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "%06u.txt", n);
    auto path = dir / name;
    // O_EXCL keeps two concurrent calls from sharing a file.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return;
    }
    std::string text;
    for (const auto& a : args) text += "arg " + a + "\n";
    for (char** e = environ; *e; ++e) {
      std::string_view var(*e);
      if (var.starts_with("ZARN_") || var.starts_with("HOME=") || var.starts_with("PATH=")) {
        text += "env ";
        text += var;
        text += "\n";
      }
    }
    auto written = ::write(fd, text.data(), text.size());
    (void)written;
    ::close(fd);
    return;
  }
}

// A unit value in double quotes with systemd's escapes, when it needs them.
std::string quoted(std::string_view value, bool always) {
  bool plain = !always && value.find_first_of(" \t\"\\") == std::string_view::npos;
  if (plain) return std::string(value);
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

fs::path own_dir() {
  std::error_code ec;
  auto self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self.parent_path();
}

std::string daemon_program() {
  auto beside = own_dir() / "zarnd";
  std::error_code ec;
  if (!own_dir().empty() && fs::is_regular_file(beside, ec)) return beside.string();
  return "zarnd";
}

std::optional<fs::path> unit_path() {
  auto home = env("HOME");
  if (home.empty()) return std::nullopt;
  return fs::path(home) / ".config" / "systemd" / "user" / "zarn.service";
}

// The unit's daemon, started as the service manager would: detached from the
// tool (a session of its own, its parent gone), with the unit's directory.
void start_service() {
  pid_t child = ::fork();
  if (child < 0) return;
  if (child > 0) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return;
  }
  ::setsid();
  if (::fork() != 0) ::_exit(0);
  std::string program = daemon_program();
  std::string dir = "ZARN_CONFIG_DIR=" + fs::absolute(config_dir()).lexically_normal().string();
  ::putenv(dir.data());
  int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
  }
  char* argv[] = {program.data(), nullptr};
  ::execv(program.c_str(), argv);
  ::_exit(127);
}

int daemon_install(const std::vector<std::string>& rest) {
  bool bundled = false;
  for (const auto& a : rest) {
    if (a == "--allow-bundled") bundled = true;
    else {
      std::cerr << "zarn daemon install: unknown argument " << a << "\n";
      return 2;
    }
  }
  if (!bundled) {
    std::cerr << "zarn daemon install: refusing to run the bundled zarnd without --allow-bundled\n";
    return 2;
  }
  auto unit = unit_path();
  if (!unit) {
    std::cerr << "zarn daemon install: HOME is not set\n";
    return 1;
  }
  std::error_code ec;
  fs::create_directories(unit->parent_path(), ec);
  auto temp = unit->string() + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << "[Unit]\nDescription=zarn daemon\n\n[Service]\n"
        << "Environment=" << quoted("ZARN_CONFIG_DIR=" + fs::absolute(config_dir()).lexically_normal().string(), true)
        << "\nExecStart=" << quoted(daemon_program(), false) << "\nRestart=on-failure\n\n"
        << "[Install]\nWantedBy=default.target\n";
    if (!out) {
      std::cerr << "zarn daemon install: cannot write " << temp << "\n";
      return 1;
    }
  }
  fs::rename(temp, *unit, ec);
  if (ec) {
    std::cerr << "zarn daemon install: cannot write " << unit->string() << ": " << ec.message() << "\n";
    return 1;
  }
  std::cout << "installed " << unit->string() << "\n";
  if (env("ZARN_STANDIN_SERVICE") == "start") start_service();
  return 0;
}

int daemon_uninstall(const std::vector<std::string>& rest) {
  if (!rest.empty()) {
    std::cerr << "zarn daemon uninstall: unknown argument " << rest.front() << "\n";
    return 2;
  }
  auto unit = unit_path();
  if (!unit) {
    std::cerr << "zarn daemon uninstall: HOME is not set\n";
    return 1;
  }
  std::error_code ec;
  if (!fs::remove(*unit, ec)) {
    if (ec) {
      std::cerr << "zarn daemon uninstall: cannot remove " << unit->string() << ": " << ec.message() << "\n";
      return 1;
    }
    std::cout << "zarn.service is not installed\n";
    return 0;
  }
  std::cout << "removed " << unit->string() << "\n";
  return 0;
}

int plugin_install(const std::vector<std::string>& rest) {
  if (rest.size() != 2 || rest[0] != "--source") {
    std::cerr << "zarn plugin install: usage: zarn plugin install --source DIR\n";
    return 2;
  }
  std::error_code ec;
  if (!fs::is_directory(rest[1], ec)) {
    std::cerr << "zarn plugin install: source " << rest[1] << " is not a directory\n";
    return 1;
  }
  std::cout << "installed tavlo-peer@zarn from " << rest[1] << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  record(args);
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "zarn " << ZARN_VERSION << "\n";
    return 0;
  }
  if (args.size() >= 2 && args[0] == "daemon") {
    std::vector<std::string> rest(args.begin() + 2, args.end());
    if (env("ZARN_STANDIN_FAIL") == args[1]) {
      std::cerr << "  zarn daemon " << args[1] << ": failed as the test asked\n";
      return 1;
    }
    if (args[1] == "install") return daemon_install(rest);
    if (args[1] == "uninstall") return daemon_uninstall(rest);
  }
  if (args.size() >= 2 && args[0] == "plugin") {
    std::vector<std::string> rest(args.begin() + 2, args.end());
    if (args[1] == "install") return plugin_install(rest);
    if (args[1] == "update" && rest.empty()) {
      std::cout << "updated tavlo-peer@zarn\n";
      return 0;
    }
  }
  std::string line;
  for (const auto& a : args) line += " " + a;
  std::cerr << "zarn: unknown command:" << line << "\n";
  return 2;
}
