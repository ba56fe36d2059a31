// Conversions of values to characters, names and integers.
#include "conversions.h"

#include <cmath>
#include <cstring>

#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/records.h"
#include "kernel/text.h"

namespace interp {

using namespace kernel;

namespace {
// GlobalString holds the NUL-terminated copy that toCharptrU hands out; toCharptrU refuses texts
// of kGlobalStringSize characters or more, so the longest copy is 9999 characters and its
// terminator.
constexpr long kGlobalStringSize = 10000;
char GlobalString[kGlobalStringSize];
}  // namespace

// Returns a pointer into the object's own characters without copying; an immediate integer or any
// kind other than NAME, TEXT or DNAFILE raises an error. A TEXT's characters are not checked for a
// terminator here; toCharptrU adds one where it is missing.
const char* toCharptr(ALGEB s) {
  if (!IMMINT(s)) {
    switch (ID(s)) {
      case NAME: return NAMECHARS(s);
      case TEXT: return TEXTCHARS(s);
      case DNAFILE: return DB_of(s)->string;
      default: break;
    }
  }
  userror("cannot convert to character string");
}

// The character count without a terminator, matching toCharptr: strlen for a NAME, the stored
// length for a TEXT and TotChars for a DNAFILE.
long charlen(ALGEB s) {
  switch (ID(s)) {
    case NAME: return static_cast<long>(std::strlen(NAMECHARS(s)));
    case TEXT: return TEXTLEN(s);
    case DNAFILE: return static_cast<long>(DB_of(s)->TotChars);
    default: userror("cannot convert to character string");
  }
}

const char* toCharptrU(ALGEB s) {
  if (IMMINT(s) || ID(s) != TEXT) return toCharptr(s);
  const char* p = TEXTCHARS(s);
  long n = TEXTLEN(s);
  // An inline text (or a view ending where its owner does) is terminated already.
  ALGEB owner = FindTextHead(p + n);
  // The characters are handed back in place only when FindTextHead finds an owning object at the
  // end of the n characters, its LENGTH exceeds 3 and the byte there is already NUL; every other
  // text is copied.
  if (owner != nullptr && LENGTH(owner) > 3 && p[n] == '\0') return p;
  if (n >= kGlobalStringSize) userror2(s, "string too long to handle substrings appropriately");
  // The copy lives in the one shared buffer, so the next call overwrites the result of this one.
  std::memcpy(GlobalString, p, static_cast<size_t>(n));
  GlobalString[n] = '\0';
  return GlobalString;
}

ALGEB toNAME(ALGEB s) {
  if (!IMMINT(s) && ID(s) == NAME) return s;
  if (IMMINT(s) || ID(s) != TEXT) userror("unable to convert to a name");
  long n = TEXTLEN(s);
  // buf has MAX_NAME_LENGTH bytes, so at most MAX_NAME_LENGTH - 1 characters fit before the NUL
  // written below.
  if (n > MAX_NAME_LENGTH - 1) userror("string too long to convert to a name");
  char buf[MAX_NAME_LENGTH];
  std::memcpy(buf, TEXTCHARS(s), static_cast<size_t>(n));
  buf[n] = '\0';
  return naminstall(buf);
}

int toInteger(ALGEB s) {
  double v;
  if (IMMINT(s)) {
    long i = IMMVAL(s);
    if (i > 2147483647L || i < -2147483647L) userror("integer too large in context");
    return static_cast<int>(i);
  }
  // Non-integral values are refused: 2.5 differs from rint(2.5), and NaN differs from itself. An
  // infinity equals its rint and is caught by the size check below.
  if (ID(s) != NUMBER || NUMVAL(s) != std::rint(NUMVAL(s))) userror("cannot convert to integer");
  v = NUMVAL(s);
  if (std::fabs(v) >= 2147483648.0) userror("integer too large in context");
  return static_cast<int>(v);
}

}  // namespace interp
