// Type tests.
#include "types.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "interp/eval.h"
#include "interp/exprutil.h"
#include "interp/procs.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/printer.h"
#include "kernel/stackguard.h"
#include "kernel/store.h"

namespace interp {

using namespace kernel;

namespace {

inline bool is_tyname(ALGEB t, TypeName n) { return t == tyname[n]; }

bool is_builtin_type_name(ALGEB t) {
  for (ALGEB n : tyname)
    if (n == t) return true;
  return t == ininame[ININcolon];
}

// Prints the type into a local buffer; the inner scope ends the print diversion before the text is
// read. Text longer than 100 characters is cut to 98 plus "..", so a 150-character type becomes
// 100 characters before " is not a valid type" is added.
[[noreturn]] void invalid_type(ALGEB typ) {
  std::vector<char> buf(PRINTBUFSIZE);
  buf[0] = '\0';
  {
    DivertPrint divert(buf.data(), PRINTBUFSIZE);
    lineprint(typ, 0);
  }
  std::string text(buf.data());
  if (text.size() > 100) text = text.substr(0, 98) + "..";
  text += " is not a valid type";
  userror(text.c_str());
}

// User types met while testing one value, to refuse alias cycles.
struct UserTypeVisit {
  ALGEB type_name;
  ALGEB value;
};
// Grows and shrinks with nested user-type tests; testing the same value against the same type
// again while the first test is still running means the type's definition leads back to itself.
std::vector<UserTypeVisit> user_type_stack;

class UserTypeGuard {
 public:
  // Reports the cycle before pushing, so a refused pair never lands on the stack; otherwise the
  // destructor pops exactly the pair pushed here.
  UserTypeGuard(ALGEB t, ALGEB s) {
    for (const auto& v : user_type_stack)
      if (v.type_name == t && v.value == s) userrorf("type %s is circular", NAMECHARS(t));
    user_type_stack.push_back({t, s});
  }
  ~UserTypeGuard() { user_type_stack.pop_back(); }
};

// If the name's value is an autoload marker, evaluating it may assign the real value, so the value
// is read again afterwards.
ALGEB autoloaded(ALGEB name) {
  ALGEB v = NAMEVALUE(name);
  if (v != nullptr && is_autoload(v)) {
    eval(v);
    v = NAMEVALUE(name);
  }
  return v;
}

// Looks up the name t followed by "_type" (for t = foo, foo_type) with srchname, so no name is
// created, and only when the spelling fits MAX_NAME_LENGTH. A non-procedure value is itself a type
// expression and s is tested against it recursively; a procedure is called on s and must return
// exactly true or false. The guard covers the recursive test, so foo_type := foo is reported as
// circular instead of recursing without end.
int user_type(ALGEB s, ALGEB t) {
  autoloaded(t);
  std::string tname = std::string(NAMECHARS(t)) + "_type";
  ALGEB pair = tname.size() < MAX_NAME_LENGTH ? srchname(tname.c_str()) : NOTFOUND();
  ALGEB tn = pair == NOTFOUND() ? nullptr : S(pair, 1);
  ALGEB v = tn == nullptr ? nullptr : autoloaded(tn);
  if (v == nullptr) userrorf("type %s does not exist in pelmar", NAMECHARS(t));
  UserTypeGuard guard(t, s);
  if (IMMINT(v) || ID(v) != PROC) return type(s, v);
  ALGEB r = eval(New3(FUNCTION, tn, s));
  if (r == ininame[ININtrue]) return 1;
  if (r == ininame[ININfalse]) return 0;
  userrorf("result from type %s must be a boolean", NAMECHARS(t));
}

double num(ALGEB s) { return DBL(s); }

// Names that typesel maps to one object kind are decided by the kind alone. The rest are switched
// on their index in tyname. Names with no rule here go to the user-type lookup.
int builtin_name_type(ALGEB s, ALGEB t) {
  if (WORD k = typesel(t)) return !IMMINT(s) && ID(s) == k;
  bool isnum = numeric(s);
  switch (static_cast<int>(t == ininame[ININcolon] ? -1 : (std::find(tyname, tyname + TYNAMESIZE, t) - tyname))) {
    case ININfloat: case ININnumeric: return isnum;
    case ININinteger: return integer(s);
    // The value must be above 0, so 0 is not a posint.
    case ININposint: return integer(s) && num(s) > 0;
    case ININpositive: return isnum && num(s) > 0;
    case ININnegative: return isnum && num(s) < 0;
    case ININanything: return 1;
    case ININconstant: return onlyconst(s);
    case ININlist: case ININarray: return !IMMINT(s) && (ID(s) == LIST || ID(s) == LISTNUM);
    case ININmatrix: return type_matrix(s, tyname[ININanything]);
    case ININname: return nametype(s);
    case ININstring: return !IMMINT(s) && (ID(s) == TEXT || ID(s) == NAME || ID(s) == DNAFILE);
    case ININboolean:
      return s == ininame[ININtrue] || s == ininame[ININfalse] || (!IMMINT(s) && boolean(s));
    case ININrelation: return !IMMINT(s) && relation(s);
    case ININplus: return addition(s);
    case ININtimes: return multiplication(s);
    case ININpower: return !IMMINT(s) && ID(s) == POWER;
    case ININprocedure: {
      if (IMMINT(s)) return 0;
      if (ID(s) == PROC) return 1;
      if (ID(s) != NAME) return 0;
      ALGEB v = name_value(s);
      // A name counts as a procedure when its value is a procedure.
      return v != nullptr && !IMMINT(v) && ID(v) == PROC;
    }
    default: return user_type(s, t);  // Local, Param, VectorDB, expseq
  }
}

// Same kind and same operand count, and each operand of s matches the type's operand in the same
// place; for example, name = integer matches x = 3.
int same_shape(ALGEB s, ALGEB typ) {
  if (IMMINT(s) || ID(s) != ID(typ) || LENGTH(s) != LENGTH(typ)) return 0;
  for (long i = 1; i < LENGTH(typ); i++)
    if (!type(S(s, i), S(typ, i))) return 0;
  return 1;
}

// The element count must equal the number of element types, e.g. [integer, float] matches [3, 2.5]
// but not [3]. Packed elements are tested as plain doubles.
int list_type(ALGEB s, ALGEB typ) {
  ALGEB ts = S(typ, 1);
  long k = LENGTH(ts) - 1;
  if (IMMINT(s)) return 0;
  if (ID(s) == LIST) {
    ALGEB e = S(s, 1);
    if (LENGTH(e) - 1 != k) return 0;
    for (long i = 1; i <= k; i++)
      if (!type(S(e, i), S(ts, i))) return 0;
    return 1;
  }
  if (ID(s) == LISTNUM) {
    if (LISTNUMLEN(s) != k) return 0;
    for (long i = 1; i <= k; i++)
      if (!type_numeric(LISTNUMdata(s)[i - 1], S(ts, i))) return 0;
    return 1;
  }
  return 0;
}

// The table must be the identical object, and each index from position 2 on must match the type's
// index.
int tableref_type(ALGEB s, ALGEB typ) {
  if (IMMINT(s) || ID(s) != TABLEREF || S(s, 1) != S(typ, 1) || LENGTH(s) != LENGTH(typ)) return 0;
  for (long i = 2; i < LENGTH(typ); i++)
    if (!type(S(s, i), S(typ, i))) return 0;
  return 1;
}

// Types that every double in a packed vector satisfies, so no element needs to be looked at.
bool listnum_any_type(ALGEB t) {
  return t == tyname[ININfloat] || t == tyname[ININnumeric] || t == tyname[ININconstant] ||
         t == tyname[ININanything];
}

// head is the type's function name and k its argument count; arg(i) is type argument i. A call
// type with no special meaning, e.g. f(integer), matches only a call with the same head and
// argument count: f(3), but not g(3) or f(3,4).
int structured_type(ALGEB s, ALGEB typ) {
  ALGEB head = S(typ, 1);
  long k = LENGTH(typ) - 2;
  auto arg = [&](long i) { return S(typ, i + 1); };
  if (head == naminstall("identical") && k >= 1) {
    for (long i = 1; i <= k; i++)
      if (Equal(s, arg(i), 0)) return 1;
    return 0;
  }
  if (head == naminstall("anyfunc")) {
    if (IMMINT(s) || ID(s) != FUNCTION || LENGTH(s) - 2 != k) return 0;
    for (long i = 1; i <= k; i++)
      if (!type(S(s, i + 1), arg(i))) return 0;
    return 1;
  }
  // structure(t) requires every argument of a call to match t; structure(t, h) also needs the head
  // to be h, or a member of h when h is a set.
  if (head == tyname[ININstructure] && (k == 1 || k == 2)) {
    if (IMMINT(s) || ID(s) != FUNCTION) return 0;
    for (long i = 2; i < LENGTH(s); i++)
      if (!type(S(s, i), arg(1))) return 0;
    if (k == 1) return 1;
    ALGEB h = arg(2);
    if (S(s, 1) == h) return 1;
    return !IMMINT(h) && ID(h) == SET && member(S(h, 1), S(s, 1)) != 0;
  }
  if (head == tyname[ININmatrix] && k == 1) return type_matrix(s, arg(1));
  if (head == tyname[ININarray] && k >= 1) {
    // Builds the sequence that type_array reads: the element type first, then the bounds, with the
    // first bound at index 2.
    ALGEB args = Newl1(static_cast<unsigned long>(k + 1), EXPSEQ);
    for (long i = 1; i <= k; i++) S(args, i) = arg(i);
    return type_array(s, args, 2);
  }
  if (head == tyname[ININlist] && k == 1 && !IMMINT(s) && ID(s) == LISTNUM) {
    if (listnum_any_type(arg(1)) || LISTNUMLEN(s) == 0) return 1;
    for (long i = 0; i < LISTNUMLEN(s); i++)
      if (!type_numeric(LISTNUMdata(s)[i], arg(1))) return 0;
    return 1;
  }
  // A built-in name with one argument, such as list(integer), requires s to have that type and
  // each of its operands to match the argument.
  if (is_builtin_type_name(head)) {
    if (k != 1) invalid_type(typ);
    if (!type(s, head)) return 0;
    long n = numterms(s);
    for (long i = 1; i <= n; i++)
      if (!type(op1(i, s), arg(1))) return 0;
    return 1;
  }
  if (IMMINT(s) || ID(s) != FUNCTION || S(s, 1) != head || LENGTH(s) != LENGTH(typ)) return 0;
  for (long i = 1; i <= k; i++)
    if (!type(S(s, i + 1), arg(i))) return 0;
  return 1;
}

}  // namespace

// A numeric type matches any number of equal value. A set type is a list of alternatives, so an
// empty set matches nothing. A colon type also stores the matched value in OptParamMatch for the
// caller.
int type(ALGEB s, ALGEB typ) {
  CheckStack();
  if (numeric(typ)) return numeric(s) && DBL(s) == DBL(typ);
  switch (ID(typ)) {
    case NAME:
      if (is_builtin_type_name(typ)) return builtin_name_type(s, typ);
      return user_type(s, typ);
    case TEXT: return Equal(s, typ, 0);
    case SET: {
      ALGEB ts = S(typ, 1);
      for (long i = 1; i < LENGTH(ts); i++)
        if (type(s, S(ts, i))) return 1;
      return 0;
    }
    case LIST: return list_type(s, typ);
    case TABLEREF: return tableref_type(s, typ);
    case EQUATION: case INEQUAT: case LESSEQ: case LESSTHAN: case AND: case NOT: case OR:
    case CATENATE: case EXPSEQ: case RANGE:
      return same_shape(s, typ);
    case COLON:
      if (!type(s, S(typ, 2))) return 0;
      OptParamMatch = s;
      return 1;
    case FUNCTION: return structured_type(s, typ);
    default: invalid_type(typ);
  }
}

ALGEB type1(ALGEB s) {
  // An immediate is always an integer, and a number object with an integral value is reported as
  // integer rather than float.
  if (IMMINT(s)) return tyname[ININinteger];
  switch (CASE_ID(s)) {
    case 4: return integer(s) ? tyname[ININinteger] : tyname[ININfloat];
    case 5: return tyname[ININsymbol];
    case 6: return tyname[ININselect];
    case 7: return tyname[ININcatenate];
    case 8: return tyname[ININpower];
    case 9: return tyname[ININtimes];
    case 11: return tyname[ININplus];
    case 12: return tyname[ININstructure];
    case 13: return ininame[ININcolon];
    case 14: return tyname[ININequal];
    case 15: return tyname[ININunequal];
    case 16: return tyname[ININlessequal];
    case 17: return tyname[ININless];
    case 18: return tyname[ININAnd];
    case 19: return tyname[ININNot];
    case 20: return tyname[ININOr];
    case 21: return tyname[ININexpseq];
    case 22: case 27: return tyname[ININlist];
    case 23: return tyname[ININLocal];
    case 24: return tyname[ININParam];
    case 25: return tyname[ININprocedure];
    case 26: return tyname[ININrange];
    case 28: return tyname[ININset];
    case 29: return tyname[ININAssign];
    case 30: return tyname[ININForLoop];
    case 31: return tyname[ININIfStat];
    case 34: return tyname[ININStatSeq];
    case 35: return tyname[ININStop];
    case 41: return tyname[ININstring];
    case 43: return tyname[ININdatabase];
    case 44: return tyname[ININDayMatrix];
    case 45: return tyname[ININMatch];
    case 46: return tyname[ININcompressed];
    default: return nullptr;
  }
}

// The colon name lives in ininame rather than tyname, so it is checked apart from the table. A 0
// result sends the caller on to the value-based rules.
WORD typesel(ALGEB t) {
  struct Pair {
    TypeName name;
    WORD kind;
  };
  static const Pair kinds[] = {
      {ININAnd, AND},         {ININAssign, ASSIGN},       {ININDayMatrix, DAYMATRIX}, {ININForLoop, FOR},
      {ININIfStat, IF},       {ININMatch, MATCH},         {ININNot, NOT},             {ININOr, OR},
      {ININStatSeq, STATSEQ}, {ININStop, STOP},           {ININcatenate, CATENATE},   {ININcompressed, COMPRESSED},
      {ININdatabase, DNAFILE}, {ININequal, EQUATION},     {ININless, LESSTHAN},       {ININlessequal, LESSEQ},
      {ININrange, RANGE},     {ININselect, TABLEREF},     {ININset, SET},             {ININstructure, FUNCTION},
      {ININsymbol, NAME},     {ININunequal, INEQUAT}};
  if (t == ininame[ININcolon]) return COLON;
  for (const Pair& p : kinds)
    if (tyname[p.name] == t) return p.kind;
  return 0;
}

// Integer means the value equals its rounding, so 2.0 passes and 2.5 fails. "nonnegative" is
// recognised by its spelling, as a name or as an 11-character text.
int type_numeric(double r, ALGEB typ) {
  CheckStack();
  if (listnum_any_type(typ)) return 1;
  if (typ == tyname[ININinteger]) return r == std::rint(r);
  if (typ == tyname[ININposint]) return r == std::rint(r) && r > 0;
  if (typ == tyname[ININpositive]) return r > 0;
  if (typ == tyname[ININnegative]) return r < 0;
  if (IMMINT(typ)) return r == static_cast<double>(IMMVAL(typ));
  if (ID(typ) == NUMBER) return r == NUMVAL(typ);
  if (ID(typ) == NAME && std::strcmp(NAMECHARS(typ), "nonnegative") == 0) return r >= 0;
  if (ID(typ) == TEXT && TEXTLEN(typ) == 11 && std::memcmp(TEXTCHARS(typ), "nonnegative", 11) == 0) return r >= 0;
  if (ID(typ) == SET) {
    ALGEB ts = S(typ, 1);
    for (long i = 1; i < LENGTH(ts); i++)
      if (type_numeric(r, S(ts, i))) return 1;
  }
  return 0;
}

// args holds the element type at 1 and the bounds from 2; ia is the bound being checked now. Each
// bound must be an immediate equal to the length at that depth, and all bounds but the last
// require nested lists. For example, the type with element integer and bounds 2 and 3 matches
// [[1,2,3],[4,5,6]].
int type_array(ALGEB s, ALGEB args, long ia) {
  CheckStack();
  if (IMMINT(s) || (ID(s) != LIST && ID(s) != LISTNUM)) return 0;
  ALGEB t = S(args, 1);
  long last = LENGTH(args) - 1;
  bool packed = ID(s) == LISTNUM;
  long n = packed ? LISTNUMLEN(s) : LENGTH(S(s, 1)) - 1;
  auto all_elements = [&](auto test) {
    for (long i = 1; i <= n; i++)
      if (!test(i)) return 0;
    return 1;
  };
  if (last < 2) {
    if (packed) return all_elements([&](long i) { return type_numeric(LISTNUMdata(s)[i - 1], t); });
    return all_elements([&](long i) { return type(S(S(s, 1), i), t); });
  }
  ALGEB dim = S(args, ia);
  if (!IMMINT(dim)) userror("type/array test, specify integer upper limit");
  if (IMMVAL(dim) != n) return 0;
  if (ia == last) {
    if (t == tyname[ININanything]) return 1;
    if (packed) {
      if (t == tyname[ININfloat] || t == tyname[ININnumeric] || t == tyname[ININconstant]) return 1;
      if (t == tyname[ININinteger] || t == tyname[ININposint] || t == tyname[ININpositive] ||
          t == tyname[ININnegative])
        return all_elements([&](long i) { return type_numeric(LISTNUMdata(s)[i - 1], t); });
      // Other types see each packed value as a new number object.
      return all_elements([&](long i) { return type(NewNumber(LISTNUMdata(s)[i - 1]), t); });
    }
    return all_elements([&](long i) { return type(S(S(s, 1), i), t); });
  }
  // A packed vector holds only doubles, so it cannot supply the deeper dimension.
  if (packed) return 0;
  return all_elements([&](long i) { return type_array(S(S(s, 1), i), args, ia + 1); });
}

// The row length comes from the first row, and every row, the first included, must be a list of
// that length and type; [[1,2],[3]] fails. An empty list counts as a matrix.
int type_matrix(ALGEB s, ALGEB subtyp) {
  if (IMMINT(s) || ID(s) != LIST) return 0;
  ALGEB rows = S(s, 1);
  long n = LENGTH(rows) - 1;
  if (n == 0) return 1;
  ALGEB first = S(rows, 1);
  if (IMMINT(first) || (ID(first) != LIST && ID(first) != LISTNUM)) return 0;
  long l = ID(first) == LISTNUM ? LISTNUMLEN(first) : LENGTH(S(first, 1)) - 1;
  ALGEB args = New3(EXPSEQ, subtyp, MakeImm(l));
  for (long i = 1; i <= n; i++)
    if (!type_array(S(rows, i), args, 2)) return 0;
  return 1;
}

// For calls only the arguments are tested, never the head, so f(1) is constant; names fall to the
// default and are not.
int onlyconst(ALGEB s) {
  CheckStack();
  if (numeric(s)) return 1;
  switch (ID(s)) {
    case LISTNUM: return 1;
    case POWER: return onlyconst(S(s, 1)) && onlyconst(S(s, 2));
    case SUM: case PROD:
      for (long i = 1; i < LENGTH(s); i++)
        if (!onlyconst(S(s, i))) return 0;
      return 1;
    case FUNCTION:
      for (long i = 2; i < LENGTH(s); i++)
        if (!onlyconst(S(s, i))) return 0;
      return 1;
    case LIST: case SET: {
      ALGEB e = S(s, 1);
      for (long i = 1; i < LENGTH(e); i++)
        if (!onlyconst(S(e, i))) return 0;
      return 1;
    }
    default: return 0;
  }
}

// Table references such as a[1] count as names.
int nametype(ALGEB s) { return !IMMINT(s) && (ID(s) == NAME || ID(s) == TABLEREF); }

}  // namespace interp
