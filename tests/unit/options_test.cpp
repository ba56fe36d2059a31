// Run-time options: the collector's retune at the extremes, and the plot
// file refused in server mode without a trace on disk.
#include <climits>

#include "interp/options.h"
#include "kernel/gcstate.h"
#include "kernel/hashtab.h"
#include "kernel/store.h"
#include "interp_env.h"
#include "program_env.h"

using namespace kernel;
using testenv::error_of;

namespace {

ALGEB set_gc(ALGEB v) { return interp::SetOption(New3(EQUATION, naminstall("gc"), v)); }

TEST(SetOption, GcRetunesGenerationsWithoutOverflow) {
  const long saved_gen = gcgen;
  const double saved_nextgc = nextgc;
  set_gc(MakeImm(500000));
  EXPECT_EQ(incrgen, 3 * 500000 / (506 - 2 * gcgen) + 1);  // 2977 at the first generation
  EXPECT_EQ(nextgc, saved_nextgc + (500000 - INCRGC));
  // At the last generation the divisor 506 - 2 * 253 is 0: it counts as 1.
  gcgen = MAXGEN;
  set_gc(MakeImm(500000));
  EXPECT_EQ(incrgen, 1500001);
  set_gc(MakeImm(-(1L << 62)));  // 3v is below the range of a long
  EXPECT_EQ(incrgen, LONG_MIN);
  set_gc(MakeImm((1L << 62) - 1));
  EXPECT_EQ(incrgen, LONG_MAX);
  gcgen = saved_gen;
  interp::SetOption(naminstall("gc"));
  EXPECT_EQ(incrgc, INCRGC);
  EXPECT_NEAR(nextgc, saved_nextgc, 2048);  // moved by 2^62 and back, in doubles
}

TEST(SetOption, PlotFileRefusedAsAServerLeavesNothing) {
  testenv::TempDir dir;
  testenv::Pelmar p({"-q", "-B", "-l", testenv::lib()}, testenv::ProgramSetup{false, dir.path(), {}});
  p.send("set(server); set(plotoutput = 'x.ps'); printf('not reached\\n');\n");
  p.close_input();
  EXPECT_EQ(p.finish(), 1);
  EXPECT_EQ(p.output(), "false\nError, 'cannot redirect plot output as a server'\n");
  EXPECT_TRUE(dir.entries().empty());
}

}  // namespace
