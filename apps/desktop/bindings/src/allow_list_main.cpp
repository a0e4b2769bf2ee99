// zarn-allow-list allow-list HOOK.js OUT.js: the isolation hook with the
// command catalogue's names as its allow-list.

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "allow_list.hpp"

int main(int argc, char** argv) {
  // The count comes first because argv[1] is read only once it is known to exist.
  if (argc != 4 || std::string(argv[1]) != "allow-list") {
    std::cerr << "usage: zarn-allow-list allow-list HOOK.js OUT.js\n";
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::stringstream hook;
  hook << in.rdbuf();
  // An empty file sets failbit on hook, not on in, so it passes here and fails below for want of
  // the marker.
  if (!in) {
    std::cerr << "zarn-allow-list: cannot read " << argv[2] << "\n";
    return 1;
  }
  auto filled = zarn::bindings::fill_allow_list(hook.str());
  if (!filled) {
    std::cerr << "zarn-allow-list: " << argv[2] << ": " << filled.error() << "\n";
    return 1;
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << *filled;
  // Closing flushes the buffer, so a late write error still reaches the check below.
  out.close();
  if (!out) {
    std::cerr << "zarn-allow-list: cannot write " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
