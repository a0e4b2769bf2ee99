// xdg-open stand-in for tests: the system's default handler of a URL. It
// opens nothing; it appends its arguments, one line each and then an empty
// line, to the file named by ZARN_STANDIN_OPENED, and exits 0. Without that
// variable, or with anything but exactly one argument, it exits 1 as xdg-open
// does on a usage error.
#include <cstdlib>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
  const char* record = std::getenv("ZARN_STANDIN_OPENED");
  if (!record || !*record) {
    std::cerr << "xdg-open (stand-in): ZARN_STANDIN_OPENED is not set\n";
    return 1;
  }
  {
    std::ofstream out(record, std::ios::app | std::ios::binary);
    for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
    out << '\n';
  }
  return argc == 2 ? 0 : 1;
}
