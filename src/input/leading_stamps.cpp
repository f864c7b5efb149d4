/*
 * Turns a stamp's code back into text, adding the time parts its layout calls for. A tab or a run
 * of blanks before the time comes back as one blank, since the code keeps one bit.
 */
#include "input/leading_stamps.h"

#include <cstdio>

namespace vetra {

std::string stamp_text(int64_t code) {
  const StampFields f = stamp_fields(code);
  char text[64];
  int length = std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(f.year),
                             static_cast<int>(f.month), static_cast<int>(f.day));
  if (f.layout != StampLayout::kDate)
    length += std::snprintf(text + length, sizeof text - length, "%c%02d:%02d", f.blank ? ' ' : 'T',
                            static_cast<int>(f.hour), static_cast<int>(f.minute));
  if (f.layout == StampLayout::kSeconds)
    std::snprintf(text + length, sizeof text - length, ":%02d", static_cast<int>(f.second));
  return text;
}

}  // namespace vetra
