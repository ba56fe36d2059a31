// Profile lines.
#include "profile.h"

#include <cmath>
#include <cstdio>

#include "output.h"
#include "session.h"
#include "store.h"

namespace kernel {

// Zero until the run-time option is set; prtprof writes a line only while it is nonzero.
int printprofile = 0;

void prtprof_line(int enter, const char* fn, long lev) {
  FILE* out = out_unit();
  // Processor seconds are scaled to 1/300-second ticks and rounded, so 1.5 seconds prints as 450.
  CheckPrinted(out, std::fprintf(out, "%s%s %d,%.0f,%.0f\n", enter ? "->" : "<-", fn, static_cast<int>(lev), cused,
                                 std::rint(cptime() * 300)));
}

}  // namespace kernel
