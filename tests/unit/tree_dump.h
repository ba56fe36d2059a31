// A compact dump of store objects for tests: KIND(slot,slot,...), names as
// their spelling, strings quoted, numbers as %.17g.
#pragma once

#include <cstdio>
#include <string>

#include "kernel/names.h"
#include "kernel/object.h"

namespace testenv {

// Names the CASE_ID values the dumps show; any other value prints as "?".
inline const char* kind_name(kernel::ALGEB x) {
  switch (kernel::CASE_ID(x)) {
    case 6: return "TABLEREF"; case 7: return "CATENATE"; case 8: return "POWER"; case 9: return "PROD";
    case 11: return "SUM"; case 12: return "FUNCTION"; case 13: return "COLON"; case 14: return "EQUATION";
    case 15: return "INEQUAT"; case 16: return "LESSEQ"; case 17: return "LESSTHAN"; case 18: return "AND";
    case 19: return "NOT"; case 20: return "OR"; case 21: return "EXPSEQ"; case 22: return "LIST";
    case 23: return "LOCAL"; case 24: return "PARAM"; case 25: return "PROC"; case 26: return "RANGE";
    case 27: return "LISTNUM"; case 28: return "SET"; case 29: return "ASSIGN"; case 30: return "FOR";
    case 31: return "IF"; case 34: return "STATSEQ"; case 35: return "STOP"; case 39: return "CONTROL";
    default: return "?";
  }
}

// A null pointer prints as 0, and immediate integers print as plain decimals. Numbers use %.17g,
// which is enough digits to give back every double exactly. Text is quoted without escaping.
inline std::string dump(kernel::ALGEB x) {
  using namespace kernel;
  if (x == nullptr) return "0";
  char buf[64];
  if (IMMINT(x)) {
    std::snprintf(buf, sizeof buf, "%ld", IMMVAL(x));
    return buf;
  }
  switch (ID(x)) {
    case NUMBER:
      std::snprintf(buf, sizeof buf, "N%.17g", NUMVAL(x));
      return buf;
    case NAME: return NAMECHARS(x);
    case TEXT: return "'" + std::string(TEXTCHARS(x), static_cast<size_t>(TEXTLEN(x))) + "'";
    default: break;
  }
  // The shared null object is tested only after the NUMBER, NAME and TEXT cases.
  if (x == null) return "NULL";
  std::string out = kind_name(x);
  out += "(";
  // Slots 1 through LENGTH - 1 are dumped recursively and comma-separated, so nested objects print
  // as nested KIND(...) terms.
  for (long i = 1; i < LENGTH(x); i++) {
    if (i > 1) out += ",";
    out += dump(S(x, i));
  }
  return out + ")";
}

}  // namespace testenv
