// zarn-bindings: writes what is generated from the command catalogue.
//   zarn-bindings bindings OUT.ts          the page's bindings module
//   zarn-bindings samples OUT.ts           the writers' samples for the type check

#include <fstream>
#include <iostream>
#include <string>

#include "describe.hpp"
#include "samples_all.hpp"
#include "typescript.hpp"

namespace {

bool write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) std::cerr << "zarn-bindings: cannot write " << path << "\n";
  return static_cast<bool>(out);
}

int usage() {
  std::cerr << "usage: zarn-bindings bindings OUT.ts | samples OUT.ts\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string mode = argv[1];
  if (mode == "bindings" && argc == 3) {
    auto text = zarn::bindings::typescript(zarn::bindings::describe_all());
    if (!text) {
      std::cerr << "zarn-bindings: " << text.error() << "\n";
      return 1;
    }
    return write(argv[2], *text) ? 0 : 1;
  }
  if (mode == "samples" && argc == 3)
    return write(argv[2], zarn::bindings::samples_module(zarn::bindings::all_samples())) ? 0 : 1;
  return usage();
}
