// Operands of expressions.
#include "exprutil.h"

#include "kernel/errors.h"
#include "kernel/names.h"
#include "kernel/stackguard.h"
#include "kernel/store.h"

namespace interp {

using namespace kernel;

long numterms(ALGEB f) {
  if (IMMINT(f)) return 1;
  switch (ID(f)) {
    case NUMBER: case NAME: case TEXT: return 1;
    case FUNCTION: case TABLEREF: return LENGTH(f) - 2;
    case LIST: case SET: return LENGTH(S(f, 1)) - 1;
    case PROC: return 5;
    case LISTNUM: return LISTNUMLEN(f);
    case DNAFILE: case DAYMATRIX: case MATCH: case COMPRESSED: return 0;
    default:
      if (ID(f) < GARBAGE) return LENGTH(f) - 1;
      notimpl("default in numterms");
  }
}

ALGEB op1(long i, ALGEB f) {
  if (numeric(f)) return f;
  if (i == 0) return S(f, 1);
  switch (ID(f)) {
    case NAME: return NAMEVALUE(f) != nullptr ? NAMEVALUE(f) : f;
    case TABLEREF: case FUNCTION: return S(f, i + 1);
    case LIST: case SET: return S(S(f, 1), i);
    case LISTNUM: return NewNumber(LISTNUMdata(f)[i - 1]);
    case TEXT: return f;
    default: break;
  }
  if ((ID(f) == SUM || ID(f) == PROD) && LENGTH(f) > 2) return S(f, i);
  if (ID(f) >= GARBAGE) notimpl("default in op1");
  ALGEB w = S(f, i);
  if (w != nullptr && !IMMINT(w) && IDLENGTH(w, EXPSEQ, 2)) return S(w, 1);
  return w;
}

long member(ALGEB s, ALGEB x) {
  if (IMMINT(s) || s == nullptr) return s == x ? 1 : 0;
  if (ID(s) == FUNCTION) {
    for (long k = 2; k < LENGTH(s); k++)
      if (S(s, k) == x) return k;
    return 0;
  }
  if (ID(s) == EXPSEQ) {
    for (long k = 1; k < LENGTH(s); k++)
      if (S(s, k) == x) return k;
    return 0;
  }
  return s == x ? 1 : 0;
}

int hasid(ALGEB f, WORD kind) {
  if (f == nullptr) return 0;
  if (ID(f) == kind) return 1;
  if (IMMINT(f)) return 0;
  switch (ID(f)) {
    case NUMBER: case NAME: case LOCAL: case PARAM: case LISTNUM: case TEXT:
    case DNAFILE: case DAYMATRIX: case MATCH: case COMPRESSED:
      return 0;
    case HASHTAB:
      for (long i = 1; i < LENGTH(f); i++)
        if (S(f, i) != nullptr && hasid(S(f, i), kind)) return 1;
      return 0;
    case HASH:
      for (long i = 2; i < LENGTH(f); i += 2)
        if (f[i - 1] != 0 && hasid(S(f, i), kind)) return 1;
      return 0;
    default:
      if (ID(f) >= GARBAGE) return 0;
      CheckStack();
      for (long i = 1; i < LENGTH(f); i++)
        if (hasid(S(f, i), kind)) return 1;
      return 0;
  }
}

bool addition(ALGEB f) { return !IMMINT(f) && ID(f) == SUM && LENGTH(f) > 2; }
bool multiplication(ALGEB f) { return !IMMINT(f) && ID(f) == PROD && LENGTH(f) > 2; }

}  // namespace interp
