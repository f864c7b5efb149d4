#include "html/label_placement.h"

namespace vetra {
namespace {

// The gap between a mark's centre and its label.
constexpr double kGap = 4.0;

bool inside(const LabelBox& box, const LabelBox& bounds) {
  return box.x >= bounds.x && box.y >= bounds.y && box.x + box.width <= bounds.x + bounds.width &&
         box.y + box.height <= bounds.y + bounds.height;
}

}  // namespace

bool boxes_overlap(const LabelBox& a, const LabelBox& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

LabelRequest label_request(double x, double y, size_t characters) {
  // As tall as the font's line: its ascent and descent, about 1.15 em.
  return {x, y, 6.0 * static_cast<double>(characters) + 1.0, kLabelHeight};
}

LabelPlacement place_labels(std::span<const LabelRequest> requests, const LabelBox& bounds) {
  LabelPlacement placement;
  for (size_t k = 0; k < requests.size(); ++k) {
    const LabelRequest& r = requests[k];
    const double w = r.width, h = r.height;
    // Above right first, as a reader looks for it; then the other corners,
    // then straight above and below.
    const LabelBox places[] = {
        {r.x + kGap, r.y - kGap - h, w, h},      {r.x + kGap, r.y + kGap, w, h},
        {r.x - kGap - w, r.y - kGap - h, w, h},  {r.x - kGap - w, r.y + kGap, w, h},
        {r.x - w / 2, r.y - kGap - h - 2, w, h}, {r.x - w / 2, r.y + kGap + 2, w, h},
    };
    bool done = false;
    for (const LabelBox& box : places) {
      if (!inside(box, bounds)) continue;
      bool free = true;
      for (const PlacedLabel& other : placement.placed)
        if (boxes_overlap(box, other.box)) {
          free = false;
          break;
        }
      if (!free) continue;
      placement.placed.push_back({k, box});
      done = true;
      break;
    }
    if (!done) ++placement.dropped;
  }
  return placement;
}

}  // namespace vetra
