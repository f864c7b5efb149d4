#pragma once
// Where the labels of a figure's marks go: each beside its mark, at the
// first of a few places that keeps it inside the plot and clear of every
// label placed before it; a label without such a place is dropped. Plain
// geometry, before any markup.

#include <cstdint>
#include <span>
#include <vector>

namespace vetra {

// A rectangle in pixels: its top left corner and its size.
struct LabelBox {
  double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
};

// Whether two boxes share more than an edge.
bool boxes_overlap(const LabelBox& a, const LabelBox& b);

// A label to place: the centre of its mark and the size of its text.
struct LabelRequest {
  double x = 0.0, y = 0.0;
  double width = 0.0, height = 0.0;
};

struct PlacedLabel {
  size_t request = 0;  // index into the requests
  LabelBox box;        // where the text goes
};

struct LabelPlacement {
  std::vector<PlacedLabel> placed;  // in the order of the requests
  int64_t dropped = 0;              // requests without a free place
};

// Places the labels in the order of the requests (the most wanted first).
// No two placed boxes overlap, and every one lies inside `bounds`.
LabelPlacement place_labels(std::span<const LabelRequest> requests, const LabelBox& bounds);

// The size of a label of `characters` characters in the figures' 10-pixel
// mark font (digits are about 6 pixels wide), as tall as the font's ascent
// and descent: its baseline kLabelDescent above the bottom.
constexpr double kLabelHeight = 12.0, kLabelDescent = 2.5;
LabelRequest label_request(double x, double y, size_t characters);

}  // namespace vetra
