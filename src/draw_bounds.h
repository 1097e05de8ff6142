// Where the drawing functions put their pixels, for a caller that checks a
// figure against its raster before it draws (the Python binding does): the
// vector's pixels are found by the same steps as draw_vect takes.
#ifndef PIXKIT_DRAW_BOUNDS_H
#define PIXKIT_DRAW_BOUNDS_H

namespace pixkit::detail {

// The rows top .. bottom and columns left .. right that hold a figure's
// pixels; empty for a figure that draws nothing.
struct FigureBox {
  long long top, left, bottom, right;
  bool empty() const { return bottom < top; }
};

// Whether every pixel that draw_vect, draw_square or draw_diamond would
// draw for these arguments lies in a raster of rows x cols, and in *box
// the box of those pixels. A figure that draws nothing lies inside any
// raster; otherwise an argument beyond int, which no call can take, lies
// outside. The vector's steps are walked once across the raster at most.
bool vect_inside(long long y, long long x, long long dy, long long dx, long long rows,
                 long long cols, FigureBox *box);
bool square_inside(long long y, long long x, long long size, long long rows, long long cols,
                   FigureBox *box);
bool diamond_inside(long long y, long long x, long long size, long long rows, long long cols,
                    FigureBox *box);

}  // namespace pixkit::detail

#endif  // PIXKIT_DRAW_BOUNDS_H
