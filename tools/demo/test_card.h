// The built-in test card: an image the demo can run on without any file.
#ifndef PIXKIT_DEMO_TEST_CARD_H
#define PIXKIT_DEMO_TEST_CARD_H

#include "image.h"

namespace pixkit::demo {

// A 640 x 480 card, top to bottom: eight colour bars; a grey ramp holding
// every level 0..255; a smooth hue gradient fading towards grey; and
// sharp-edged patterns (checkerboards of 1, 2, 4 and 8 pixels, single-pixel
// colour stripes) that show what 4:2:0 subsampling does to fine detail.
RgbImage make_test_card();

}  // namespace pixkit::demo

#endif  // PIXKIT_DEMO_TEST_CARD_H
