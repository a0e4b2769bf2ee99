#include "shell_fixture.hpp"

#include <glib.h>

#include <string>
#include <vector>

namespace zarn::shell::testing {
namespace {

// One run of the program: starts the shell on the test page with `data`,
// does one local-storage step and exits. A probe that hangs is killed, so that
// the test fails instead of waiting for it for ever.
std::string probe(const std::filesystem::path& data, std::vector<std::string> args) {
  std::vector<std::string> argv_s{"timeout", "--kill-after=10", "180", ZARN_STORAGE_PROBE, data.string()};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  g_autofree char* out = nullptr;
  g_autofree char* err = nullptr;
  int status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status,
                    &error)) {
    std::string message = error->message;
    g_error_free(error);
    return "spawn failed: " + message;
  }
  if (!g_spawn_check_wait_status(status, nullptr)) return std::string("probe failed: ") + (err ? err : "");
  std::string text = out ? out : "";
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(StorageTest, LocalStorageSurvivesARestart) {
  const char* tmp = std::getenv("ZARN_TEST_TMP");
  ASSERT_NE(tmp, nullptr) << "run under tests/with-display.sh";
  std::filesystem::path data = std::filesystem::path(tmp) / "storage-restart";
  EXPECT_EQ(probe(data, {"read"}), "null");
  EXPECT_EQ(probe(data, {"write", "dark \"theme\""}), "dark \"theme\"");
  EXPECT_EQ(probe(data, {"read"}), "dark \"theme\"");
  // Another data directory is another store.
  EXPECT_EQ(probe(std::filesystem::path(tmp) / "storage-other", {"read"}), "null");
}

}  // namespace
}  // namespace zarn::shell::testing
