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

// `text` as valid UTF-8: every byte that does not begin or continue a
// well-formed sequence (an overlong form, a surrogate, beyond U+10FFFF, a
// sequence cut short) becomes U+FFFD, the replacement character.
std::string valid_utf8(std::string_view text);

}  // namespace vetra
