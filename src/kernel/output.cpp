// The output unit, the state of output diversion, and the answers to output
// the system refuses.
//
// Composing a refusal's message or report allocates nothing in the store (a
// refusal can follow "ran out of memory"): names, messages and report lines
// live in fixed buffers here.
#include "output.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "errors.h"
#include "printer.h"
#include "scoped.h"
#include "session.h"

namespace kernel {

FILE* w_unit = nullptr;
char* PrintToString = nullptr;
long PrintToi = 0;

bool StdoutIsTerminal = false;
const char* StdoutFileName = nullptr;
volatile std::sig_atomic_t RefusalReported = 0;

namespace {

// A file's name holds at most 255 characters (OpenWriting's buffer); a
// message stays below the longest name the language makes of an error.
constexpr size_t UNIT_NAME_SIZE = 256;
constexpr size_t MESSAGE_SIZE = 480;

struct NamedUnit {
  FILE* unit;
  char name[UNIT_NAME_SIZE];
};
// Every file unit is on the output stack, which holds MAXOUTUNITS saved
// units and the current one.
NamedUnit named_units[MAXOUTUNITS + 1];

int hold_depth = 0;
bool pending = false;
char pending_message[MESSAGE_SIZE];
char raised_message[MESSAGE_SIZE];
bool ending_for_standard_output = false;

const char* name_of(FILE* f) {
  for (const NamedUnit& u : named_units)
    if (u.unit == f) return u.name;
  return "(an unnamed output unit)";
}

void compose_message(char* message, FILE* f, int err) {
  std::snprintf(message, MESSAGE_SIZE, "Pelmar cannot write to file %s: %s", name_of(f), std::strerror(err));
}

bool holding() { return hold_depth > 0 || std::uncaught_exceptions() > 0; }

// Composes the message of f's refusal where it goes: true when it is to be
// raised, false when it is held (while a guard holds refusals, and in a
// destructor run by an unwinding, where nothing may be raised). Only the
// first refusal held is kept.
bool prepare_refusal(FILE* f, int err) {
  if (err == 0) err = EIO;
  if (!holding()) {
    compose_message(raised_message, f, err);
    return true;
  }
  if (!pending) compose_message(pending_message, f, err);
  pending = true;
  return false;
}

void write_on_stderr(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
  clearerr(stderr);
}

// The report of a refusal, in the form of the top level's error report.
void report_refusal(const char* message) {
  const char* quote = optquiet ? "'" : "";
  char line[MESSAGE_SIZE + 16];
  std::snprintf(line, sizeof line, "Error, %s%s%s\n", quote, message, quote);
  write_on_stderr(line);
  RefusalReported = 1;
}

// A report a unit refused, to run again on standard error: set while
// standard output is flushed before the repeat, so that the end of pelmar,
// should standard output be refused, repeats it itself.
void (*report_to_repeat)() = nullptr;

void repeat_report_on_stderr() {
  void (*report)() = report_to_repeat;
  report_to_repeat = nullptr;
  if (report == nullptr) return;
  ScopedValue<FILE*> on_stderr(w_unit, stderr);
  report();
}

const char* report_text = nullptr;
void write_report_text() {
  FILE* f = out_unit();
  PutText(f, report_text, std::strlen(report_text));
  FlushUnit(f);
}

}  // namespace

void NameOutputUnit(FILE* f, const char* name) {
  for (NamedUnit& u : named_units) {
    if (u.unit != nullptr) continue;
    u.unit = f;
    std::snprintf(u.name, sizeof u.name, "%s", name);
    return;
  }
}

void ForgetOutputUnit(FILE* f) {
  for (NamedUnit& u : named_units)
    if (u.unit == f) u.unit = nullptr;
}

void UnitRefused(FILE* f, int err) {
  if (f == stderr) return clearerr(f);
  if (f == stdout) {
    StandardOutputRefused(err);
    return clearerr(f);
  }
  clearerr(f);
  if (prepare_refusal(f, err)) userror(raised_message);
}

void CloseUnit(FILE* f) {
  if (f == stdout) return FlushUnit(f);
  int err = std::fflush(f) != 0 ? errno : 0;
  if (std::fclose(f) != 0 && err == 0) err = errno;
  bool raise = err != 0 && prepare_refusal(f, err);
  ForgetOutputUnit(f);
  if (raise) userror(raised_message);
}

void StandardOutputRefused(int err) {
  if (StdoutIsTerminal || ending_for_standard_output) return;
  ending_for_standard_output = true;
  clearerr(stdout);
  repeat_report_on_stderr();
  CloseOutputUnits();
  if (err != EPIPE) {
    char line[MESSAGE_SIZE];
    if (StdoutFileName != nullptr)
      std::snprintf(line, sizeof line, "Pelmar cannot write to file %s: %s\n", StdoutFileName, std::strerror(err));
    else
      std::snprintf(line, sizeof line, "Pelmar cannot write to standard output: %s\n", std::strerror(err));
    write_on_stderr(line);
  }
  if (BeforeExit != nullptr) BeforeExit();
  std::exit(1);
}

void StdoutPrintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  CheckPrinted(stdout, std::vfprintf(stdout, fmt, ap));
  va_end(ap);
}

void SayOnStdout(const char* fmt, ...) {
  FlushUnit(out_unit());
  va_list ap;
  va_start(ap, fmt);
  CheckPrinted(stdout, std::vfprintf(stdout, fmt, ap));
  va_end(ap);
  FlushUnit(stdout);
}

HoldRefusals::HoldRefusals() { hold_depth++; }
HoldRefusals::~HoldRefusals() { hold_depth--; }

void ReportPendingRefusal() {
  if (!pending) return;
  // Standard output goes first; should it be refused, the end of pelmar
  // reports this refusal itself.
  FlushUnit(stdout);
  pending = false;
  report_refusal(pending_message);
}

bool IsRaisedRefusal(ALGEB err) {
  return is_kind(err, NAME) && raised_message[0] != '\0' && std::strcmp(NAMECHARS(err), raised_message) == 0;
}

void ReportRaisedRefusal() {
  ReportPendingRefusal();
  // Reported as a held one, so that a refusal of standard output on the way
  // still has it reported.
  std::memcpy(pending_message, raised_message, MESSAGE_SIZE);
  pending = true;
  ReportPendingRefusal();
}

void ReportOnUnit(void (*report)()) {
  ReportPendingRefusal();
  {
    HoldRefusals hold;
    report();
  }
  if (!pending) return;
  report_to_repeat = report;
  FlushUnit(stdout);
  repeat_report_on_stderr();
  ReportPendingRefusal();
}

void WriteReport(const char* text) {
  ScopedValue<const char*> saved(report_text, text);
  ReportOnUnit(write_report_text);
}

}  // namespace kernel
