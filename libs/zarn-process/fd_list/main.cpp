// Lists the descriptors this program was started with, one number a line,
// in the file named by ZARN_FD_LIST_OUT (else on standard output), and
// exits with 0. The list is taken before anything is opened.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main() {
  std::string list;
  for (int fd = 0; fd < 4096; ++fd)
    if (::fcntl(fd, F_GETFD) != -1) list += std::to_string(fd) + "\n";
  const char* out = std::getenv("ZARN_FD_LIST_OUT");
  std::FILE* f = out && *out ? std::fopen(out, "w") : stdout;
  if (!f) return 1;
  std::fputs(list.c_str(), f);
  return std::fclose(f) == 0 ? 0 : 1;
}
