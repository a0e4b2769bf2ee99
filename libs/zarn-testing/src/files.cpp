/*
 * Gives tests scratch folders, environment variables that go back to what they were, and
 * whole-file reads and writes. Folder and variable are each tied to an object's lifetime: the
 * constructor makes the change, the destructor undoes it.
 */
#include <zarn/testing/env_var.hpp>
#include <zarn/testing/files.hpp>
#include <zarn/testing/temp_dir.hpp>

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zarn::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  char tmpl[] = "/tmp/zarn-test-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

EnvVar::EnvVar(const char* name, std::optional<std::string> value) : m_name(name) {
  // The old value is copied before setenv, which may invalidate the pointer getenv gave. An m_old
  // left empty means the variable was not set, so the destructor unsets it.
  if (const char* old = std::getenv(name)) m_old = old;
  if (value) ::setenv(name, value->c_str(), 1);
  else ::unsetenv(name);
}

EnvVar::~EnvVar() {
  if (m_old) ::setenv(m_name, m_old->c_str(), 1);
  else ::unsetenv(m_name);
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

void script(const fs::path& p, std::string_view body) {
  write(p, "#!/bin/sh\n" + std::string(body) + "\n");
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                         fs::perms::others_exec);
}

char process_state(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The program name in parentheses may itself hold a ')', so the last one counts: "7 (a) b) S 1"
  // gives S.
  auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return 0;
  return text[close + 2];
}

}  // namespace zarn::testing
