#pragma once
// Text from outside the tool (a path, a value of the environment) shown in a
// one-line diagnostic: control characters would break the line or hide what
// follows them, so they are written as escapes.

#include <string>
#include <string_view>

namespace vetra {

// `text` with \n, \r and \t written as those two characters and every other
// control character (below 0x20, and 0x7f) as \xHH.
std::string printable_text(std::string_view text);

}  // namespace vetra
