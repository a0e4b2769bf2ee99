#pragma once

// Benchmarks that need a window run themselves again under the shell's
// private display and session bus when they have none.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zarn::bench {

// Returns only when already under the private display; otherwise runs this
// program again there, or ends the process when that cannot be done.
inline void under_display(const char* with_display, int argc, char** argv) {
  if (std::getenv("ZARN_TEST_TMP")) return;
  std::vector<char*> args{const_cast<char*>(with_display)};
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execv(with_display, args.data());
  std::fprintf(stderr, "cannot run %s: %s\n", with_display, std::strerror(errno));
  std::exit(1);
}

}  // namespace zarn::bench
