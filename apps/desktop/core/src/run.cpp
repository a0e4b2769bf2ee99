/*
 * Returns 0 at once and ignores both of its arguments.
 */
#include <zarn/desktop/run.hpp>

namespace zarn::desktop {

int run(int, char**) { return 0; }

}  // namespace zarn::desktop
