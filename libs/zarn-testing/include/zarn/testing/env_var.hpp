#pragma once

#include <optional>
#include <string>

namespace zarn::testing {

// Sets an environment variable (or unsets it, for none) for one test and puts
// it back afterwards.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value);
  ~EnvVar();
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

}  // namespace zarn::testing
