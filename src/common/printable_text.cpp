/*
 * Makes outside text fit for output in two independent ways: printable_text escapes control bytes
 * and passes bytes from 0x80 up unchanged, while valid_utf8 replaces malformed sequences and
 * passes control characters unchanged.
 */
#include "common/printable_text.h"

namespace vetra {

std::string printable_text(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    }
  }
  return shown;
}

std::string valid_utf8(std::string_view text) {
  static const char kReplacement[] = "\xef\xbf\xbd";
  std::string valid;
  valid.reserve(text.size());
  // Plain char may be signed; without the cast a byte such as 0xc3 could compare as negative.
  const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = byte(i);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;  // the second byte's range
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      if (lead == 0xe0) low = 0xa0;   // no overlong form
      if (lead == 0xed) high = 0x9f;  // no surrogate
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      if (lead == 0xf0) low = 0x90;   // no overlong form
      if (lead == 0xf4) high = 0x8f;  // nothing beyond U+10FFFF
    }
    // Length is still 0 for a byte that cannot lead, such as 0x80 or 0xc0; the size check keeps
    // the loop below inside the text.
    bool whole = length > 0 && i + length <= text.size();
    for (size_t k = 1; whole && k < length; ++k) {
      const unsigned char next = byte(i + k);
      whole = k == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xbf;
    }
    if (whole) {
      valid.append(text.substr(i, length));
      i += length;
    } else {
      valid += kReplacement;
      // Only one byte is skipped, so the next is tried as a lead itself: e2 82 41 gives two
      // replacements, then A.
      ++i;
    }
  }
  return valid;
}

}  // namespace vetra
