#pragma once

// The stand-in sign-in server for one test, the sign-in settings pointed at
// it, and a blocking loopback HTTP client with which a test plays the browser.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zarn/testing/env_var.hpp>
#include <zarn/testing/temp_dir.hpp>

namespace zarn::testing {

// The stand-in sign-in server program of this build.
[[nodiscard]] std::filesystem::path standin_signin();

// One request the stand-in received.
struct Recorded {
  std::string method;
  std::string target;
  std::string content_type;
  std::string body;
};

// The stand-in sign-in server on a port of its own, with a script file and a
// record of every request. Started at once; throws when it does not start.
class SignInStandIn {
 public:
  explicit SignInStandIn(std::vector<std::string> extra = {});
  ~SignInStandIn();
  SignInStandIn(const SignInStandIn&) = delete;
  SignInStandIn& operator=(const SignInStandIn&) = delete;

  // "http://127.0.0.1:PORT".
  [[nodiscard]] const std::string& base() const { return m_base; }
  [[nodiscard]] std::uint16_t port() const;
  // Replaces the script that the stand-in reads for every request.
  void script(std::string_view text) const;

  [[nodiscard]] std::vector<Recorded> requests() const;
  // Requests whose target begins with `prefix`.
  [[nodiscard]] std::vector<Recorded> requests_to(std::string_view prefix) const;

 private:
  TempDir m_dir;
  std::filesystem::path m_script;
  std::filesystem::path m_record;
  pid_t m_pid = -1;
  std::string m_base;
};

struct RawResponse {
  int status = 0;
  std::string head;
  std::string body;
  // The value of header `name` (lower case), or empty.
  [[nodiscard]] std::string header(std::string_view name) const;
};

// A blocking TCP connection to 127.0.0.1:port.
class Connection {
 public:
  explicit Connection(std::uint16_t port);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  [[nodiscard]] bool connected() const { return m_connected; }
  void send(std::string_view bytes) const;
  void close_write() const;
  // Everything until the peer closes (or `limit` passes); none on time-out.
  [[nodiscard]] std::optional<std::string> read_all(std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

 private:
  int m_fd = -1;
  bool m_connected = false;
};

[[nodiscard]] RawResponse parse_response(const std::string& raw);

// Sends raw bytes and reads the whole answer; status 0 when none came.
[[nodiscard]] RawResponse http_exchange(std::uint16_t port, std::string_view request);

// The port and the target of an http://127.0.0.1:PORT/... address.
[[nodiscard]] std::pair<std::uint16_t, std::string> split_local(std::string_view url);

// A browser's GET of a local address.
[[nodiscard]] RawResponse browse(std::string_view url);

// True when nothing accepts a connection on 127.0.0.1:port.
[[nodiscard]] bool port_refuses(std::uint16_t port);

// The process's sign-in settings for one test, pointed at `issuer`: the
// client id, no extra scopes and no sign-up address, a local session with a
// display, and the stand-in browser (`xdg-open` in `standin_bin`) first on
// PATH, writing each address it opens to `opened_log` and opening at once.
// Each variable is put back when this ends.
class SignInEnvironment {
 public:
  SignInEnvironment(const std::string& issuer, const std::string& client_id, const std::filesystem::path& standin_bin,
                    const std::filesystem::path& opened_log);
  ~SignInEnvironment();
  SignInEnvironment(const SignInEnvironment&) = delete;
  SignInEnvironment& operator=(const SignInEnvironment&) = delete;

 private:
  std::vector<std::unique_ptr<EnvVar>> m_vars;
};

}  // namespace zarn::testing
