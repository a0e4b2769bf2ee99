#pragma once

// For the tests of every spawn: a descriptor held open without close-on-exec,
// as a library of the desktop might leave one, which no child may see. The
// children are the program zarn-fd-list (its path given to each test program
// as ZARN_FD_LIST), which writes the descriptors it started with to the file
// named by ZARN_FD_LIST_OUT.
#include <fcntl.h>
#include <unistd.h>

namespace zarn::testing {

class InheritableFd {
 public:
  InheritableFd() : m_fd(::open("/dev/null", O_RDONLY)) {}
  ~InheritableFd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  InheritableFd(const InheritableFd&) = delete;
  InheritableFd& operator=(const InheritableFd&) = delete;
  [[nodiscard]] int fd() const { return m_fd; }

 private:
  int m_fd;
};

// What a child that was given only its standard streams lists.
inline constexpr const char* only_standard_streams = "0\n1\n2\n";

}  // namespace zarn::testing
