// What is left of a rectangle once a part of it is cut out: shared by the
// DC clip (excluded child windows) and the window system's update regions.
#pragma once

namespace gdi {

// Calls keep(piece) for each non-empty piece of `r` outside `cut`, where
// `cut` lies within `r`: the full-width bands above and below the cut, then
// the parts left and right of it. The pieces are disjoint.
template <class Rect, class Keep>
void pieces_around(const Rect& r, const Rect& cut, Keep keep) {
  const Rect pieces[] = {{r.left, r.top, r.right, cut.top},
                         {r.left, cut.bottom, r.right, r.bottom},
                         {r.left, cut.top, cut.left, cut.bottom},
                         {cut.right, cut.top, r.right, cut.bottom}};
  for (const Rect& piece : pieces)
    if (!piece.empty()) keep(piece);
}

}  // namespace gdi
