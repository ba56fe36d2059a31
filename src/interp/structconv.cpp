// Structure conversion: disassemble and assemble.
#include "structconv.h"

#include <cmath>
#include <cstdint>

#include "interp/host.h"
#include "interp/numeric.h"
#include "interp/procdef.h"
#include "interp/sets.h"
#include "interp/types.h"
#include "kernel/collector.h"
#include "kernel/errors.h"
#include "kernel/names.h"
#include "kernel/records.h"
#include "kernel/stackguard.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "kernel/walkpath.h"

namespace interp {

using namespace kernel;

// While this stays null, assembling a Match structure is refused. When set, it receives an
// expression sequence of the seven assembled fields and returns the Match object.
MatchFieldsFn MatchFromFieldsHook = nullptr;

namespace {

// Both start null and are made on the first call of StringBreak or StringNext.
ALGEB string_break = nullptr;
ALGEB string_next = nullptr;

// The string is created once and its slot registered as a root, so every later call returns the
// same object. assemble depends on that identity to turn it back into the name.
ALGEB kept_string(ALGEB& slot, const char* text) {
  if (slot == nullptr) {
    slot = CreateString(text);
    RegisterRoot(&slot);
  }
  return slot;
}

// The null check comes first, so empty words, such as a missing power exponent, are treated as
// non-numbers.
inline bool is_number(ALGEB x) { return x != nullptr && numeric(x); }

// Both walks follow values that may contain themselves.
WalkPath<ALGEB> disassemble_path;
WalkPath<ALGEB> assemble_path;

// ---- disassemble ------------------------------------------------------------------

ALGEB match_structure(ALGEB s) {
  // Newl1(9) gives words 1..8: the head Match and its seven fields. This matches the exact count
  // of 7 that assemble requires for Match.
  const MatchRec* m = Match_of(s);
  ALGEB f = Newl1(9, FUNCTION);
  S(f, 1) = tyname[ININMatch];
  S(f, 2) = NewNumber(m->Sim);
  S(f, 3) = Newint(m->Offset1);
  S(f, 4) = Newint(m->Offset2);
  S(f, 5) = NewNumber(m->PamNumber);
  S(f, 6) = NewNumber(m->PamVariance);
  S(f, 7) = MakeImm(m->Length1);
  S(f, 8) = MakeImm(m->Length2);
  return f;
}

// head(w1, ..., wn), w1 .. wn the words of s after its header, disassembled.
ALGEB parts_structure(ALGEB head, ALGEB s) {
  // n counts the words after the header. A SUM of three operands (LENGTH 4) gives n = 3 and a
  // structure of LENGTH 5: the head plus three disassembled parts.
  long n = LENGTH(s) - 1;
  ALGEB f = Newl1(static_cast<unsigned long>(n + 2), FUNCTION);
  S(f, 1) = head;
  for (long k = 1; k <= n; k++) S(f, k + 1) = disassemble(S(s, k));
  return f;
}

// ---- the shapes assemble accepts ------------------------------------------------

constexpr long ANY = -1;

// A head, the kind it builds and the number of arguments it takes (ANY: no
// upper bound). Fixed-length kinds take exactly their slots, so that nothing
// built here is shorter than the evaluator and the printer read.
struct Shape {
  TypeName head;
  WORD kind;
  long min_args, max_args;
};

// Searched in order by shape_of, so each head should appear once.
constexpr Shape kShapes[] = {
    {ININplus, SUM, 0, ANY},        {ININtimes, PROD, 0, ANY},          {ININpower, POWER, 2, 2},
    {ININstructure, FUNCTION, 1, ANY}, {ININlist, LIST, 0, ANY},         {ININset, SET, 0, ANY},
    {ININselect, TABLEREF, 1, ANY}, {ININcatenate, CATENATE, 2, 2},     {ININequal, EQUATION, 2, 2},
    {ININunequal, INEQUAT, 2, 2},   {ININlessequal, LESSEQ, 2, 2},      {ININless, LESSTHAN, 2, 2},
    {ININAnd, AND, 2, 2},           {ININNot, NOT, 1, 1},               {ININOr, OR, 2, 2},
    {ININexpseq, EXPSEQ, 0, ANY},   {ININrange, RANGE, 2, 2},           {ININAssign, ASSIGN, 2, ANY},
    {ININForLoop, FOR, 4, 6},       {ININIfStat, IF, 2, ANY},           {ININStatSeq, STATSEQ, 0, ANY},
    {ININStop, STOP, 0, 0},         {ININprocedure, PROC, 6, 7},        {ININMatch, MATCH, 7, 7},
    {ININLocal, LOCAL, 1, 1},       {ININParam, PARAM, 1, 1},
};
// `colon` is a predefined name rather than a type name.
constexpr Shape kColonShape = {TYNAMESIZE, COLON, 2, 2};

// colon is looked up first, among the predefined names. Any other head is matched against the type
// name of each table entry, and null means the head is unknown.
const Shape* shape_of(ALGEB head) {
  if (head == ininame[ININcolon]) return &kColonShape;
  for (const Shape& shape : kShapes)
    if (tyname[shape.head] == head) return &shape;
  return nullptr;
}

// A 5-word FOR (for v in e) takes 4 arguments, a 7-word one 6.
bool count_fits(const Shape& shape, long n) {
  // FOR does not use its table range: 5 arguments lie within 4..6 but are refused, because only
  // the two loop forms exist.
  if (shape.kind == FOR) return n == 4 || n == 6;
  return n >= shape.min_args && (shape.max_args == ANY || n <= shape.max_args);
}

// Match, Local and Param have messages of their own. For Local, a wrong count is reported as a
// refused lexical local. Otherwise the message states the exact count when the minimum and maximum
// agree, and the minimum when they do not.
[[noreturn]] void wrong_count(const Shape& shape, ALGEB head, long n) {
  const char* name = NAMECHARS(head);
  switch (shape.kind) {
    case MATCH: userror("Match should have 7 arguments");
    case LOCAL: userror("lexical scoped locals cannot be assembled");
    case PARAM: userror("param must have one argument");
    case PROC: userrorf("%s should have 6-7 arguments instead of %ld", name, n);
    case FOR: userrorf("ForLoop should have 4 or 6 arguments instead of %ld", n);
    default:
      if (shape.max_args == shape.min_args)
        userrorf("%s should have %ld arguments instead of %ld", name, shape.min_args, n);
      userrorf("%s should have at least %ld arguments instead of %ld", name, shape.min_args, n);
  }
}

// ---- building -------------------------------------------------------------------

// An object of that kind whose words are the arguments of s, assembled.
ALGEB assembled_words(WORD kind, ALGEB s) {
  // The structure's words are the header, the head and n arguments. The object gets n+1 words, so
  // word k holds argument k+1 assembled recursively.
  long n = LENGTH(s) - 2;
  ALGEB r = Newl1(static_cast<unsigned long>(n + 1), kind);
  for (long k = 1; k <= n; k++) S(r, k) = assemble(S(s, k + 1));
  return r;
}

ALGEB assemble_match(ALGEB s) {
  if (MatchFromFieldsHook == nullptr) userror("the structure Match is invalid for assemble");
  return MatchFromFieldsHook(assembled_words(EXPSEQ, s));
}

ALGEB assemble_reference(WORD kind, ALGEB s) {
  // A Local index must be a non-negative integer, while a Param index may be any integer. The raw
  // integer goes back into word 1, mirroring the Newint(s[1]) in disassemble.
  ALGEB i = S(s, 2);
  if (kind == LOCAL && !(is_number(i) && integer(i) && DBL(i) >= 0)) userror("lexical scoped locals cannot be assembled");
  if (kind == PARAM && !(is_number(i) && integer(i))) userror2(s, "is an invalid argument for assemble");
  ALGEB r = Newl1(2, kind);
  r[1] = intvalue(i);
  return r;
}

// ---- procedures -----------------------------------------------------------------

bool names_only(ALGEB seq) {
  // An empty expression sequence passes.
  if (!is_kind(seq, EXPSEQ)) return false;
  for (long k = 1; k < LENGTH(seq); k++)
    if (!is_kind(S(seq, k), NAME)) return false;
  return true;
}

bool valid_parameters(ALGEB seq) {
  if (!is_kind(seq, EXPSEQ)) return false;
  for (long k = 1; k < LENGTH(seq); k++) {
    ALGEB p = S(seq, k);
    // A parameter is a name or a typed name, that is, a colon whose left side is a name.
    if (!is_kind(p, NAME) && !(is_kind(p, COLON) && is_kind(S(p, 1), NAME))) return false;
  }
  return true;
}

// The parser's [declared locals, declared globals], which completing the
// procedure replaces by the locals list.
bool declaration_pair(ALGEB locals) {
  // LENGTH 3 means exactly two entries.
  return is_kind(locals, EXPSEQ) && LENGTH(locals) == 3 && names_only(S(locals, 1)) && names_only(S(locals, 2));
}

// A complete procedure's optional parameters are triples [as written,
// default, position of its local]; the call binds arguments through them.
bool valid_optional_triples(ALGEB triples, ALGEB locals) {
  // Each position must index an existing local: with two locals (LENGTH 3) only 1 and 2 are
  // accepted.
  if (!is_kind(triples, EXPSEQ) || (LENGTH(triples) - 1) % 3 != 0) return false;
  for (long k = 1; k < LENGTH(triples); k += 3) {
    ALGEB pos = S(triples, k + 2);
    if (!IMMINT(pos) || IMMVAL(pos) < 1 || IMMVAL(pos) >= LENGTH(locals)) return false;
    if (OptionalParameterName(S(triples, k)) == nullptr) return false;
  }
  return true;
}

// The PROC shape allows 6 or 7 arguments, so p has LENGTH 7 or 8. A 7-word procedure has no
// optional-parameter slot and passes once its parameters, options and locals do. An unprocessed
// procedure only needs an expression sequence of optional parameters; a processed one needs valid
// triples.
bool valid_procedure(ALGEB p) {
  ALGEB locals = S(p, PROClocals);
  bool unprocessed = declaration_pair(locals);
  if (!valid_parameters(S(p, PROCparams)) || !names_only(S(p, PROCoptions))) return false;
  if (!unprocessed && !names_only(locals)) return false;
  if (LENGTH(p) < 8) return true;
  ALGEB optional = S(p, PROCoptparams);
  return unprocessed ? is_kind(optional, EXPSEQ) : valid_optional_triples(optional, locals);
}

// ---- folding --------------------------------------------------------------------

ALGEB fold_power(ALGEB p) {
  ALGEB base = S(p, 1), exponent = S(p, 2);
  // Two numbers are folded, so 2^3 gives 8. A non-numeric base with exponent 1 gives the base
  // itself, so x^1 gives x.
  if (is_number(base) && is_number(exponent)) return NewNumber(std::pow(DBL(base), DBL(exponent)));
  if (!is_number(base) && exponent != nullptr && Eq(exponent, 1)) return base;
  return p;
}

// Folds the numbers of a SUM or PROD into one leading number, when at least
// two of them are numbers or one is the neutral element, and drops a leading
// neutral element; no operand gives the neutral element, one gives itself.
ALGEB fold_operands(ALGEB p, long neutral) {
  // Example: SUM(2, x, 3) has two numbers, folded as 5 with a carry-compensated sum, and gives
  // SUM(5, x). SUM(0, x) folds to the neutral 0, which is dropped, leaving x. PROD(x, y) is
  // returned untouched.
  long n = LENGTH(p) - 1;
  if (n == 0) return MakeImm(neutral);
  if (n == 1) return S(p, 1);
  long numbers = 0;
  bool has_neutral = false;
  for (long k = 1; k <= n; k++) {
    ALGEB x = S(p, k);
    if (!is_number(x)) continue;
    numbers++;
    if (Eq(x, neutral)) has_neutral = true;
  }
  if (numbers < 2 && !has_neutral) return p;
  double value = neutral, carry = 0;
  for (long k = 1; k <= n; k++) {
    ALGEB x = S(p, k);
    if (!is_number(x)) continue;
    if (neutral == 0) compensated_add(value, carry, DBL(x));
    else value *= DBL(x);
  }
  ALGEB folded = NewNumber(value + carry);
  bool leading = !Eq(folded, neutral);
  long others = n - numbers;
  if (others == 0) return folded;
  long j = 1;
  // Numbers found after other operands move to the front as the single folded value; the order of
  // the others is kept.
  ALGEB r = Newl1(static_cast<unsigned long>(others + (leading ? 1 : 0) + 1), ID(p));
  if (leading) S(r, j++) = folded;
  for (long k = 1; k <= n; k++)
    if (!is_number(S(p, k))) S(r, j++) = S(p, k);
  // A single remaining operand replaces the SUM or PROD around it.
  return LENGTH(r) == 2 ? S(r, 1) : r;
}

ALGEB assemble_structure(ALGEB s) {
  ALGEB head = S(s, 1);
  // A head that is not a name gets the generic refusal; an unknown name is reported by name.
  const Shape* shape = is_kind(head, NAME) ? shape_of(head) : nullptr;
  if (shape == nullptr) {
    if (!is_kind(head, NAME)) userror2(s, "is an invalid argument for assemble");
    userrorf("the structure %s is invalid for assemble", NAMECHARS(head));
  }
  long n = LENGTH(s) - 2;
  // The count is checked before the walk step, so a wrong count is reported even for a structure
  // that contains itself.
  if (!count_fits(*shape, n)) wrong_count(*shape, head, n);
  // While this step lives, meeting s again inside its own arguments is refused instead of
  // recursing forever. CheckStack guards deep but finite nesting.
  WalkPath<ALGEB>::Step step(assemble_path, s);
  if (step.repeated()) userror("value contains itself");
  CheckStack();
  switch (shape->kind) {
    case LIST: return New2(LIST, assembled_words(EXPSEQ, s));
    // SetNormal normalises the assembled set, which is why disassemble(assemble(s)) can differ in
    // element order.
    case SET: return SetNormal(New2(SET, assembled_words(EXPSEQ, s)));
    case MATCH: return assemble_match(s);
    case LOCAL: case PARAM: return assemble_reference(shape->kind, s);
    case PROC: {
      ALGEB p = assembled_words(PROC, s);
      if (!valid_procedure(p)) userror("the structure procedure is invalid for assemble");
      return p;
    }
    case POWER: return fold_power(assembled_words(POWER, s));
    case PROD: return fold_operands(assembled_words(PROD, s), 1);
    case SUM: return fold_operands(assembled_words(SUM, s), 0);
    default: return assembled_words(shape->kind, s);
  }
}

}  // namespace

ALGEB StringBreak() { return kept_string(string_break, "break"); }
ALGEB StringNext() { return kept_string(string_next, "next"); }

ALGEB disassemble(ALGEB s) {
  // Null words and immediate integers pass through untouched.
  if (s == nullptr || IMMINT(s)) return s;
  switch (ID(s)) {
    case NUMBER: case LISTNUM: case TEXT: return s;
    case NAME:
      if (s == ininame[ININbreak]) return StringBreak();
      if (s == ininame[ININnext]) return StringNext();
      return s;
    // A Local or Param becomes its type name applied to its index word as an integer.
    case LOCAL: case PARAM: return New3(FUNCTION, type1(s), Newint(s[1]));
    case MATCH: return match_structure(s);
    case DNAFILE: case DAYMATRIX: case COMPRESSED: userror("cannot disassemble object");
    default: break;
  }
  ALGEB head = type1(s);
  // An object with no type name has no head to describe it and is refused.
  if (head == nullptr) userror("cannot disassemble object");
  // Self-containment is checked only for the composite objects that reach here; leaves returned
  // above need no walk.
  WalkPath<ALGEB>::Step step(disassemble_path, s);
  if (step.repeated()) userror("value contains itself");
  CheckStack();
  // A list or set shows its elements, not the sequence that holds them.
  return parts_structure(head, ID(s) == LIST || ID(s) == SET ? S(s, 1) : s);
}

// Only structures (FUNCTION) are built from. Raw internal objects such as a SUM passed directly
// are refused, and so are null-free leaves of other kinds.
ALGEB assemble(ALGEB s) {
  if (s == nullptr || IMMINT(s)) return s;
  switch (ID(s)) {
    case NUMBER: case NAME: case LISTNUM: return s;
    case TEXT:
      // The check is by identity: a string "break" made elsewhere is not the kept object and stays
      // a string.
      if (s == string_break) return ininame[ININbreak];
      if (s == string_next) return ininame[ININnext];
      return s;
    case FUNCTION: return assemble_structure(s);
    default: userror2(s, "is an invalid argument for assemble");
  }
}

}  // namespace interp
