// The vector loop of draw_vect without the floating-point guard: draw_vect
// runs it once the guard has set round-to-nearest with exceptions masked.
// Declared for the benchmarks, which measure the guard against it.
#ifndef PIXKIT_DRAW_VECT_H
#define PIXKIT_DRAW_VECT_H

namespace pixkit::detail {

// Draws the vector (dy, dx) from (y, x), not both 0, with `value`; assumes
// round-to-nearest and masked exceptions.
void trace_vect(unsigned char *const *img, int y, int x, int dy, int dx, unsigned char value);

}  // namespace pixkit::detail

#endif  // PIXKIT_DRAW_VECT_H
