#pragma once

#include <filesystem>
#include <string>
#include <thread>

namespace zarn::testing {

// A daemon socket that answers every connection with the same raw bytes, so that
// tests can send answers no HTTP library would write. Each connection: the whole
// request is read, `answer` written, the connection closed.
class RawDaemon {
 public:
  explicit RawDaemon(std::string answer);
  ~RawDaemon();
  RawDaemon(const RawDaemon&) = delete;
  RawDaemon& operator=(const RawDaemon&) = delete;

  [[nodiscard]] std::filesystem::path socket() const { return m_dir / "zarn.sock"; }

 private:
  void serve();

  std::string m_answer;
  std::filesystem::path m_dir;
  int m_listener = -1;
  int m_stop[2] = {-1, -1};
  std::thread m_thread;
};

}  // namespace zarn::testing
