// The output unit every printed character goes to, the diversion of output
// into a string (owned by the printer; errors end it), and what happens when
// the system refuses output (no space, an I/O error, a reader that has gone).
//
// A refused write, flush or close is never lost in silence:
// - on a file unit (OpenWriting, OpenAppending) it raises the language error
//   "Pelmar cannot write to file NAME: REASON", whose report goes to standard
//   error only; where no error can be raised (a report being written, a
//   destructor run by an unwinding, the collector) it is held instead and
//   reported on standard error at the next safe point;
// - on standard output it ends pelmar with status 1, unless standard output
//   was a terminal when pelmar took it (its hang-up ends pelmar as before).
// A run that reported a refusal ends with status 1 where it would have ended
// with 0.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "object.h"

namespace kernel {

extern FILE* w_unit;        // the current output unit
extern char* PrintToString; // while set, output is diverted into this buffer
extern long PrintToi;       // characters already in the diversion buffer

// The current output unit, standard output when none is set yet.
inline FILE* out_unit() { return w_unit != nullptr ? w_unit : stdout; }

// ---- refused output -------------------------------------------------------------

// Standard output was a terminal when pelmar took it: its refusals are left
// alone. Judged once after the command line is read; a server child, whose
// standard output is its connection, clears it.
extern bool StdoutIsTerminal;
// The file -o named, which standard output writes to; nullptr for none.
extern const char* StdoutFileName;
// A refusal has been reported on standard error: the run ends with status 1
// (read by the handler of the interrupt key too).
extern volatile std::sig_atomic_t RefusalReported;

// Names the file unit f by name (as opened, after "~" expansion) for the
// reports of its refusals; ForgetOutputUnit drops the name as f is closed.
void NameOutputUnit(FILE* f, const char* name);
void ForgetOutputUnit(FILE* f);

// Answers a refused write, flush or close of unit f; err is the errno of the
// refused call. Standard error's refusals are ignored; standard output's end
// pelmar (see StandardOutputRefused); a file unit's error state is cleared
// and the refusal raised, or held while refusals are held.
[[gnu::cold]] void UnitRefused(FILE* f, int err);
// Flushes and closes file unit f, after the caller has taken it off the
// output stack; standard output is flushed only. A refusal of the flush or
// of the close is answered as a write's, once f is closed and its name gone.
void CloseUnit(FILE* f);
// Ends pelmar with status 1 after a refused write of standard output: every
// other open unit is flushed and closed first (their refusals reported), and
// one line on standard error gives the reason, except for a reader that has
// gone (EPIPE). Returns only where standard output was a terminal.
void StandardOutputRefused(int err);

// The checked writes of an output unit: a refusal goes to UnitRefused.
inline void PutText(FILE* f, const char* s, size_t n) {
  if (fwrite_unlocked(s, 1, n, f) != n) [[unlikely]] UnitRefused(f, errno);
}
inline void PutChar(FILE* f, char c) {
  if (putc_unlocked(c, f) == EOF) [[unlikely]] UnitRefused(f, errno);
}
inline void FlushUnit(FILE* f) {
  if (std::fflush(f) != 0) [[unlikely]] UnitRefused(f, errno);
}
// A printf-style write whose result tells of a refusal.
inline void CheckPrinted(FILE* f, int printed) {
  if (printed < 0) [[unlikely]] UnitRefused(f, errno);
}

// printf onto standard output, a refusal answered: for the lines some
// built-ins write there directly, whatever the current unit.
void StdoutPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The same for a whole diagnostic line: what the current unit holds goes out
// first and standard output is flushed after, so the two keep their order.
void SayOnStdout(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// While a guard lives, a file unit's refusal is not raised: the first one is
// held as pending, for the holder (or the next safe point) to report.
class HoldRefusals {
 public:
  HoldRefusals();
  ~HoldRefusals();
  HoldRefusals(const HoldRefusals&) = delete;
  HoldRefusals& operator=(const HoldRefusals&) = delete;
};

// Reports the pending refusal, if any, on standard error and clears it.
void ReportPendingRefusal();
// Whether err, a value of lasterror, is the refusal raised last. Its report
// goes on standard error alone (ReportRaisedRefusal), never on a unit, after
// any refusal held before it.
bool IsRaisedRefusal(ALGEB err);
void ReportRaisedRefusal();

// Runs report(), which writes a report (of an error, a syntax error, an
// internal error) on the current unit. Where a file unit refuses part of it,
// report() runs again with standard error as the unit (so a method that
// prints a value in it runs twice), and the refusal follows.
void ReportOnUnit(void (*report)());
// The same for a report that is one text.
void WriteReport(const char* text);

}  // namespace kernel
