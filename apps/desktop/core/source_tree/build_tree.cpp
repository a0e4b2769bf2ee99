// The source tree this build was made from, for the program in the build tree.
#include <zarn/desktop/source_tree.hpp>

namespace zarn::desktop::commands {

std::filesystem::path source_tree() { return ZARN_SOURCE_TREE; }

}  // namespace zarn::desktop::commands
