// xdg-open stand-in for tests: appends its arguments, one call per line with
// the arguments separated by a tab, to the file named by
// ZARN_STANDIN_XDG_OPEN_LOG, and exits with the status given in
// ZARN_STANDIN_XDG_OPEN_EXIT (0 when unset), after ZARN_STANDIN_XDG_OPEN_SLEEP_MS
// milliseconds when that is set (a browser that takes its time).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <chrono>

int main(int argc, char** argv) {
  if (const char* log = std::getenv("ZARN_STANDIN_XDG_OPEN_LOG"); log && *log) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
      if (i > 1) line += '\t';
      line += argv[i];
    }
    line += '\n';
    if (std::FILE* out = std::fopen(log, "a")) {
      std::fwrite(line.data(), 1, line.size(), out);
      std::fclose(out);
    }
  }
  if (const char* ms = std::getenv("ZARN_STANDIN_XDG_OPEN_SLEEP_MS"); ms && *ms)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(ms)));
  if (const char* code = std::getenv("ZARN_STANDIN_XDG_OPEN_EXIT"); code && *code) return std::atoi(code);
  return 0;
}
