// Profile lines written on procedure entry and exit (and around collections)
// while the run-time option `printprofile` is set.
#pragma once

namespace kernel {

extern int printprofile;

// "->fn lev,words,ticks" on entry (enter 1) or "<-fn ..." on exit, with the
// words allocated so far and the processor time in units of 1/300 second.
void prtprof_line(int enter, const char* fn, long lev);
inline void prtprof(int enter, const char* fn, long lev) {
  if (printprofile) prtprof_line(enter, fn, lev);
}

}  // namespace kernel
