// systemctl stand-in for tests: answers `--user is-active UNIT` from the file
// named by ZARN_STANDIN_SYSTEMCTL, one "UNIT STATE" per line. STATE "active"
// exits 0; "hang" never answers; anything else, or a unit not listed, prints
// the state ("inactive" by default) and exits 3 as systemctl does. Every call
// is appended to the same file's ".calls" companion.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string state_of(const std::string& file, const std::string& unit) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name, state;
    if (words >> name >> state && name == unit) return state;
  }
  return "inactive";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const char* file = std::getenv("ZARN_STANDIN_SYSTEMCTL");
  if (file && *file) {
    std::ofstream calls(std::string(file) + ".calls", std::ios::app);
    for (std::size_t i = 0; i < args.size(); ++i) calls << (i ? " " : "") << args[i];
    calls << "\n";
  }
  if (args.size() != 3 || args[0] != "--user" || args[1] != "is-active") {
    std::cerr << "systemctl stand-in: only `--user is-active UNIT` is answered\n";
    return 1;
  }
  auto state = file && *file ? state_of(file, args[2]) : std::string("inactive");
  if (state == "hang") {
    for (;;) ::pause();
  }
  std::cout << state << "\n";
  return state == "active" ? 0 : 3;
}
