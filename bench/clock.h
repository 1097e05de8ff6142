// The core clock as it runs now, measured rather than read from the time
// stamp counter (whose rate is fixed and says nothing of boost or of a
// clock lowered by load elsewhere on the machine).
#ifndef PIXKIT_BENCH_CLOCK_H
#define PIXKIT_BENCH_CLOCK_H

namespace bench {

// MHz from the time of a chain of dependent integer additions, one cycle
// each on every CPU this runs on; 0 where there is no such loop for the
// architecture.
double measured_mhz();

}  // namespace bench

#endif  // PIXKIT_BENCH_CLOCK_H
