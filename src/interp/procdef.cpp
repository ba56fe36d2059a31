// Completing procedures: locals, optional parameters and name references.
#include "procdef.h"

#include "interp/append.h"
#include "interp/exprutil.h"
#include "kernel/errors.h"
#include "kernel/names.h"
#include "kernel/printer.h"
#include "kernel/stackguard.h"
#include "kernel/store.h"

namespace interp {

using namespace kernel;

namespace {

// The name of a parameter: itself, or the left side of name:type.
ALGEB param_name(ALGEB p) { return is_kind(p, COLON) ? S(p, 1) : p; }

// Position (1-based) of name among the parameters, or 0.
long param_position(ALGEB params, ALGEB name) {
  // LENGTH counts the header word, so operands run from 1 to LENGTH - 1. A procedure without
  // parameters has no EXPSEQ here and yields 0.
  if (!is_kind(params, EXPSEQ)) return 0;
  for (long k = 1; k < LENGTH(params); k++)
    if (param_name(S(params, k)) == name) return k;
  return 0;
}

long seq_position(ALGEB seq, ALGEB x) {
  if (!is_kind(seq, EXPSEQ)) return 0;
  for (long k = 1; k < LENGTH(seq); k++)
    if (S(seq, k) == x) return k;
  return 0;
}

// Word 1 holds a raw index, not an object. nargs, args and procname become PARAM 0, -1 and -2.
ALGEB new_ref(WORD kind, long index) {
  ALGEB r = get_space(2);
  r[0] = new_header(kind, 2);
  r[1] = index;
  return r;
}

ALGEB new_lexical_ref(long index, ALGEB owner) {
  ALGEB r = get_space(3);
  r[0] = new_header(LOCAL, 3);
  // The negative index marks the local as belonging to the outer procedure held in word 2, not to
  // the running frame.
  r[1] = -index;
  S(r, 2) = owner;
  return r;
}

// The order of lookup decides which binding wins. Parameters come first, then the procedure's own
// locals, then nargs, args and procname. After that come the enclosing procedures' locals,
// searched outermost first. Any other name stays global.
ALGEB rewrite_name(ALGEB s, ALGEB currproc, ALGEB lex) {
  if (long i = param_position(S(currproc, PROCparams), s)) return new_ref(PARAM, i);
  if (long i = seq_position(S(currproc, PROClocals), s)) return new_ref(LOCAL, i);
  if (s == ininame[ININnargs]) return new_ref(PARAM, 0);
  if (s == ininame[ININargs]) return new_ref(PARAM, -1);
  if (s == ininame[ININprocname]) return new_ref(PARAM, -2);
  if (lex != nullptr) {
    for (long k = 1; k < LENGTH(lex); k++) {
      ALGEB outer = S(lex, k);
      if (long j = seq_position(S(outer, PROClocals), s)) return new_lexical_ref(j, outer);
    }
  }
  return s;
}

void warn(const char* text) {
  prpart(text);
  mendline();
}

// Names that a procedure reaching this local while it is not running will use.
void privatize_locals(ALGEB p) {
  ALGEB locals = S(p, PROClocals);
  for (long k = LENGTH(locals) - 1; k >= 1; k--) {
    ALGEB copy = copyalg(S(locals, k));
    S(copy, 1) = nullptr;
    S(locals, k) = copy;
  }
}

// PROClocals arrives holding the parser's [locals, globals] pair. It is replaced by the declared
// plus the implicit locals, and the pair is released. Default values and the body are rewritten
// with s as the current procedure.
ALGEB complete_procedure(ALGEB s, ALGEB currproc, ALGEB lex) {
  ALGEB pair = S(s, PROClocals);
  ALGEB params = S(s, PROCparams);
  S(s, PROClocals) = DetermLocals(S(s, PROCbody), S(pair, 1), S(pair, 2), params);
  release(pair, LENGTH(pair));
  ALGEB locals = S(s, PROClocals);
  for (long k = 1; is_kind(params, EXPSEQ) && k < LENGTH(params); k++) {
    ALGEB name = param_name(S(params, k));
    if (seq_position(locals, name)) userror2(name, "is both a parameter and a local");
  }
  ALGEB chain = nullptr;
  // The chain is lex with currproc appended last, keeping outermost first. Directly under a
  // top-level procedure q it is just the sequence [q].
  if (currproc != nullptr) chain = lex == nullptr ? New2(EXPSEQ, currproc) : Append2(copyalg(lex), currproc);
  if (LENGTH(s) == 8) {
    ProcessOptParams(s);
    ALGEB triples = S(s, PROCoptparams);
    // Each triple is (pattern, default, position), so j = 2, 5, 8… visits the defaults. The
    // NoDefault marker is not an expression and is skipped.
    for (long j = 2; j < LENGTH(triples); j += 3)
      if (S(triples, j) != ininame[ININNoDefault]) S(triples, j) = simplfnc(S(triples, j), s, chain);
  }
  S(s, PROCbody) = simplfnc(S(s, PROCbody), s, chain);
  if (hasid(S(s, PROCbody), PROC)) privatize_locals(s);
  return s;
}

void warn_equations(ALGEB s) {
  switch (ID(s)) {
    case FOR:
      if (is_kind(S(s, LENGTH(s) - 1), EQUATION)) warn("suspicious equation in for loop");
      break;
    case IF: {
      long len = LENGTH(s);
      bool warned = false;
      // For IF, operands 2, 4… are branch bodies. When LENGTH is even there is an odd operand
      // count, so the last operand is an else body. Example: "if c then a=1 else b=2" has LENGTH
      // 4; k = 2 checks a=1 and len - 1 = 3 checks b=2. At most one warning is printed.
      for (long k = 2; k < len && !warned; k += 2)
        if (is_kind(S(s, k), EQUATION)) warned = true;
      if (len % 2 == 0 && is_kind(S(s, len - 1), EQUATION)) warned = true;
      if (warned) warn("suspicious equation in if statement");
      break;
    }
    case STATSEQ:
      // Each equation standing as a statement warns on its own.
      for (long k = 1; k < LENGTH(s); k++)
        if (is_kind(S(s, k), EQUATION)) warn("suspicious equation in statement sequence");
      break;
    default: break;
  }
}

// ---- optional parameters ----------------------------------------------------------

struct OptFound {
  ALGEB name = nullptr;
  ALGEB ini = nullptr;
};

// Walks q looking for its single colon expression. A second colon anywhere raises an error,
// including one inside the left side, which is walked too. found.ini keeps the caller's value
// unless the left side is name = default.
void ProcessOptMakeType(ALGEB q, OptFound& found) {
  if (q == nullptr || IMMINT(q)) return;
  switch (ID(q)) {
    // Atoms, and references and packed vectors, whose words are no references.
    case NUMBER: case NAME: case TEXT: case DNAFILE: case DAYMATRIX: case MATCH: case COMPRESSED: return;
    case LOCAL: case PARAM: case LISTNUM: return;
    case COLON: {
      if (found.name != nullptr) userror("multiple colon-expressions defined in an optional parameter");
      ALGEB left = S(q, 1);
      if (is_kind(left, NAME)) {
        found.name = left;
      } else if (is_kind(left, EQUATION) && is_kind(S(left, 1), NAME)) {
        found.name = S(left, 1);
        found.ini = S(left, 2);
      } else {
        userror2(left, "invalid lhs of a colon-expression");
      }
      ProcessOptMakeType(left, found);
      return;
    }
    default:
      // Objects at or past GARBAGE are not walked. CheckStack guards the recursion depth.
      if (ID(q) >= GARBAGE) return;
      CheckStack();
      for (long k = 1; k < LENGTH(q); k++) ProcessOptMakeType(S(q, k), found);
  }
}

}  // namespace

bool Unprocessed(ALGEB p) {
  ALGEB locals = S(p, PROClocals);
  // The pair is the only 3-word EXPSEQ whose first operand is an EXPSEQ.
  return is_kind(locals, EXPSEQ) && LENGTH(locals) == 3 && is_kind(S(locals, 1), EXPSEQ);
}

ALGEB OptionalParameterName(ALGEB q) {
  OptFound found;
  ProcessOptMakeType(q, found);
  return found.name;
}

// Example: declared local x (old_len 2) and optional parameters a:integer and (b=3):name, so n =
// 2. The locals become x, a, b, and the triples become a:integer, NoDefault, 2, (b=3):name, 3, 3.
ALGEB ProcessOptParams(ALGEB s) {
  ALGEB opts = S(s, PROCoptparams);
  long n = is_kind(opts, EXPSEQ) ? LENGTH(opts) - 1 : 0;
  ALGEB params = S(s, PROCparams);
  ALGEB old_locals = S(s, PROClocals);
  long old_len = LENGTH(old_locals);
  ALGEB locals = Newl1(static_cast<unsigned long>(old_len + n), EXPSEQ);
  for (long k = 1; k < old_len; k++) S(locals, k) = S(old_locals, k);
  ALGEB triples = Newl1(static_cast<unsigned long>(3 * n + 1), EXPSEQ);
  long next_free = old_len;
  for (long i = 1; i <= n; i++) {
    ALGEB q = S(opts, i);
    OptFound found;
    found.ini = ininame[ININNoDefault];
    ProcessOptMakeType(q, found);
    if (found.name == nullptr) userror2(q, "optional parameter does contain have colon-expression");
    for (long j = 1; j < i; j++)
      if (S(locals, IMMVAL(S(triples, 3 * j))) == found.name) userror2(found.name, "is a repeated optional parameter name");
    if (param_position(params, found.name)) userror2(found.name, "is a repeated parameter name");
    // A name already declared as a local reuses that slot instead of taking a new one.
    long pos = old_len > 1 ? seq_position(old_locals, found.name) : 0;
    if (pos == 0) {
      pos = next_free++;
      S(locals, pos) = found.name;
    }
    S(triples, 3 * i - 2) = q;
    S(triples, 3 * i - 1) = found.ini;
    S(triples, 3 * i) = MakeImm(pos);
  }
  // Reused slots leave the tail unused, so it is freed and the length shrunk.
  if (next_free < old_len + n) {
    release(locals + next_free, old_len + n - next_free);
    StoreLEN(locals, next_free);
  }
  S(s, PROClocals) = locals;
  S(s, PROCoptparams) = triples;
  return s;
}

// Assignment targets become implicit locals unless they are declared global, local or parameter,
// and the same holds for a for-loop variable. An indexed target a[i] adds a. Only ASSIGN, FOR, IF
// and STATSEQ are searched, recursively.
ALGEB DetermLocals(ALGEB stat, ALGEB locals, ALGEB globals, ALGEB params) {
  if (stat == nullptr || IMMINT(stat)) return locals;
  auto add_target = [&](ALGEB target) {
    ALGEB name = is_kind(target, TABLEREF) ? S(target, 1) : target;
    if (!is_kind(name, NAME)) return;
    if (seq_position(globals, name) || seq_position(locals, name) || param_position(params, name)) return;
    locals = Append2(locals, name);
  };
  switch (ID(stat)) {
    case ASSIGN:
      // The last operand of an ASSIGN is its value, so the targets end at LENGTH - 2.
      for (long k = 1; k < LENGTH(stat) - 1; k++) add_target(S(stat, k));
      return locals;
    case FOR:
      add_target(S(stat, 1));
      [[fallthrough]];
    case IF: case STATSEQ:
      CheckStack();
      for (long k = 1; k < LENGTH(stat); k++) locals = DetermLocals(S(stat, k), locals, globals, params);
      return locals;
    default: return locals;
  }
}

// Rewrites operands in place. Names are rewritten only inside a procedure. A nested unprocessed
// PROC is completed with the current procedure and chain, while a completed one is left untouched.
ALGEB simplfnc(ALGEB s, ALGEB currproc, ALGEB lex) {
  if (s == nullptr || IMMINT(s)) return s;
  switch (ID(s)) {
    case NUMBER: case LOCAL: case PARAM: case LISTNUM: case TEXT: return s;
    case DNAFILE: case DAYMATRIX: case MATCH: case COMPRESSED: return s;  // values with no names inside
    case NAME: return currproc == nullptr ? s : rewrite_name(s, currproc, lex);
    case PROC: return Unprocessed(s) ? complete_procedure(s, currproc, lex) : s;
    case FOR: case IF: case STATSEQ: warn_equations(s); break;
    default: break;
  }
  // Objects with an ID above HASHTAB are not walked.
  if (ID(s) > HASHTAB) notimpl("proc with other data");
  CheckStack();
  for (long k = 1; k < LENGTH(s); k++) S(s, k) = simplfnc(S(s, k), currproc, lex);
  return s;
}

}  // namespace interp
