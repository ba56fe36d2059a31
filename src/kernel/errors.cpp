// Raising errors: language errors unwind to the innermost armed handler.
#include "errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
  if (std::strlen(text) < MAX_NAME_LENGTH) return naminstall(text);
  char cut[MAX_NAME_LENGTH];
  std::memcpy(cut, text, MAX_NAME_LENGTH - 1);
  cut[MAX_NAME_LENGTH - 1] = '\0';
  return naminstall(cut);
}

[[noreturn]] void raise(ALGEB obj, bool with_obj, const char* text) {
  if (WSHeld()) WSReturn();
  PrintToString = nullptr;
  PrintToi = 0;
  ALGEB msg = message_name(text);
  IniValue(ININlasterror) = with_obj ? New3(EXPSEQ, obj, msg) : msg;
  funret = reinterpret_cast<ALGEB>(Environment->stack);
  if (Environment->armed) {
    ErrorLevel = 0;
    jumpto(Error);
  }
  std::fprintf(stderr, "Serious error, probable cause: %s\n", text);
  errorexit();
}

}  // namespace

void userror(const char* text) { raise(nullptr, false, text); }

void userror2(ALGEB obj, const char* text) { raise(obj, true, text); }

void userrorf(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  userror(buf);
}

void notimpl(const char* text) {
  if (BeforeExit != nullptr) BeforeExit();
  FILE* out = out_unit();
  std::fprintf(out, "Irrecoverable system error in %s\n", text);
  std::fflush(out);
  std::abort();
}

void terminate(const char* text) {
  FILE* out = out_unit();
  std::fprintf(out, "The program terminated incorrectly: %s\n", text);
  std::fflush(out);
  errorexit();
}

long thrown_exits = 0;

void jumpto(int code) {
  thrown_exits++;
  throw NonLocalExit{code};
}

void assertion_failed(const char* cond, const char* file, int line) {
  FILE* out = out_unit();
  std::fprintf(out, "assertion failed, %s not true, file %s, line %d\n", cond, file, line);
  notimpl("assertion failed");
}

}  // namespace kernel
