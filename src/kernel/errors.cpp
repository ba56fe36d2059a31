// Raising errors: language errors unwind to the innermost armed handler.
#include "errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "collector.h"
#include "frame.h"
#include "hashtab.h"
#include "names.h"
#include "output.h"
#include "session.h"
#include "store.h"
#include "workstore.h"

namespace kernel {

ALGEB funret;
long ErrorLevel;
ALGEB TraceBackFunctname[MAXTRACEBACK];
ALGEB TraceBackArgs[MAXTRACEBACK];
ALGEB TraceBackCurrstat, TraceBackCurrproc, TraceBackLocals;

namespace {

// The message as a name; a message too long for a name is cut to fit.
ALGEB message_name(const char* text) {
  // A text shorter than MAX_NAME_LENGTH is installed as it stands; a longer one keeps only its
  // first MAX_NAME_LENGTH - 1 characters, leaving room for the terminating zero.
  if (std::strlen(text) < MAX_NAME_LENGTH) return naminstall(text);
  char cut[MAX_NAME_LENGTH];
  std::memcpy(cut, text, MAX_NAME_LENGTH - 1);
  cut[MAX_NAME_LENGTH - 1] = '\0';
  return naminstall(cut);
}

// Stays null until PrepareOutOfMemory makes it; from then on it is registered as a root, so it
// survives every collection.
ALGEB out_of_memory_name = nullptr;

// Raises the error whose message is the name msg (text spells it).
[[noreturn]] void raise_message(ALGEB msg, const char* text) {
  // Working storage is handed back before unwinding, because a collection refuses to run while it
  // is held; output being gathered into a string is dropped too.
  if (WSHeld()) WSReturn();
  PrintToString = nullptr;
  PrintToi = 0;
  IniValue(ININlasterror) = msg;
  funret = reinterpret_cast<ALGEB>(Environment->stack);
  // With no armed handler the error cannot be caught: it is reported on stderr and the process
  // ends through errorexit.
  if (Environment->armed) {
    ErrorLevel = 0;
    jumpto(Error);
  }
  std::fprintf(stderr, "Serious error, probable cause: %s\n", text);
  errorexit();
}

}  // namespace

void userror(const char* text) { raise_message(message_name(text), text); }

void userror2(ALGEB obj, const char* text) { raise_message(New3(EXPSEQ, obj, message_name(text)), text); }

void OutOfMemory() {
  // Before start-up has made the name, raising the error would need an allocation, so the
  // condition is fatal instead.
  if (out_of_memory_name == nullptr) {
    std::fprintf(stderr, "Serious error, probable cause: %s\n", OUT_OF_MEMORY_MSG);
    errorexit();
  }
  raise_message(out_of_memory_name, OUT_OF_MEMORY_MSG);
}

void PrepareOutOfMemory() {
  out_of_memory_name = naminstall(OUT_OF_MEMORY_MSG);
  RegisterRoot(&out_of_memory_name);
}

bool IsOutOfMemory(ALGEB err) { return err != nullptr && err == out_of_memory_name; }

void RaiseForException(const std::exception& e) {
  // OutOfMemory never returns, so the internal-error message is raised only for other exceptions.
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr || dynamic_cast<const std::length_error*>(&e) != nullptr)
    OutOfMemory();
  userrorf("internal error: %s", e.what());
}

void userrorf(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  // A longer message is cut to 1023 characters here, then cut again to name length by userror.
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  userror(buf);
}

void notimpl(const char* text) {
  if (BeforeExit != nullptr) BeforeExit();
  char line[1024];
  std::snprintf(line, sizeof line, "Irrecoverable system error in %s\n", text);
  WriteReport(line);
  std::abort();
}

void terminate(const char* text) {
  char line[1024];
  std::snprintf(line, sizeof line, "The program terminated incorrectly: %s\n", text);
  WriteReport(line);
  errorexit();
}

long thrown_exits = 0;
int exit_in_flight = 0;

void jumpto(int code) {
  thrown_exits++;
  exit_in_flight = code;
  // Return, Break and BreakReturnIterator travel as ControlExit so that frames and loops can catch
  // them; Error and Main go as a plain NonLocalExit.
  if (code == Return || code == Break || code == BreakReturnIterator) throw ControlExit{{code}};
  throw NonLocalExit{code};
}

void assertion_failed(const char* cond, const char* file, int line) {
  char text[1024];
  std::snprintf(text, sizeof text, "assertion failed, %s not true, file %s, line %d\n", cond, file, line);
  WriteReport(text);
  notimpl("assertion failed");
}

}  // namespace kernel
