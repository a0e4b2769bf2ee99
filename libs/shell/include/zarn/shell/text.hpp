#pragma once

#include <string>
#include <string_view>

namespace zarn::shell {

// `text` with every control character written out, so that text from the page
// stays one line of a log and sends nothing to a terminal: \n, \r and \t as
// such, other C0 and C1 controls, DEL and the Unicode line and paragraph
// separators as \u{XX}. Everything else is kept as it is.
[[nodiscard]] std::string escape_controls(std::string_view text);

// Whether `text` holds white space or a control character (as above, or any
// Unicode space).
[[nodiscard]] bool has_space_or_control(std::string_view text);

}  // namespace zarn::shell
