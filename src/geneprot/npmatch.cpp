// Reading nucleotide-peptide matches and calling their intron scoring.
#include "npmatch.h"

#include <cmath>
#include <cstring>

#include "geneprot/nprender.h"
#include "interp/host.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/records.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "math/matrix.h"

namespace geneprot {

using namespace kernel;

namespace {

// IMMINT is tested before ID, so an immediate integer never reaches ID or NAMECHARS; the spelling
// must match exactly.
bool is_name(ALGEB x, const char* spelling) {
  return !IMMINT(x) && ID(x) == NAME && std::strcmp(NAMECHARS(x), spelling) == 0;
}

// The database a setting holds, or null.
ALGEB database_setting(const char* setting) {
  // An unset setting, an immediate integer or any object other than a DNAFILE all give null.
  ALGEB v = SettingValue(setting);
  return v != nullptr && !IMMINT(v) && ID(v) == DNAFILE ? v : nullptr;
}

bool is_peptide_database(ALGEB db) { return spelled(DB_of(db)->type, "Peptide"); }

// A match offset: an integer inside the text of its database.
long offset_in(ALGEB x, ALGEB db) {
  // The offset must lie in [0, TotChars); negatives are refused before the unsigned comparison.
  long ofs = RoundedInteger(x);
  if (ofs < 0 || static_cast<unsigned long>(ofs) >= DB_of(db)->TotChars)
    userror("NucPepMatch offset outside its database");
  return ofs;
}

// A stored length resolved against the run of valid characters.
int64_t resolved_length(int64_t stored, long run) {
  // Example with a run of 40: stored 0 gives 40, stored 55 gives 40, stored 12 gives 12, stored -3
  // gives 0.
  if (stored == 0) return run;
  return stored < 0 ? 0 : std::min<int64_t>(stored, run);
}

ALGEB list_elements(ALGEB x, const char* message) {
  // Returns the list's element sequence (slot 1), which ranges_of and introns_of walk from index 1
  // to LENGTH - 1.
  if (IMMINT(x) || ID(x) != LIST) userror(message);
  return S(x, 1);
}

[[noreturn]] void not_a_call() { userror("IntronScoring must be an unevaluated function call"); }

// The spelling of an intron-scoring function for messages.
const char* function_name(ALGEB call) { return interp::name_text(S(call, 1)); }

bool integer_range(ALGEB x) {
  return !IMMINT(x) && ID(x) == RANGE && integer(S(x, 1)) && integer(S(x, 2));
}
NPRange range_of(ALGEB x) { return NPRange{intvalue(S(x, 1)), intvalue(S(x, 2))}; }

// The ranges of a list's elements (null: no list).
std::vector<NPRange> ranges_of(ALGEB elements) {
  std::vector<NPRange> out;
  // A null argument, a list the match lacks, gives an empty vector; any element that is not an
  // integer range raises the error through ListsDoNotDescribeMatch.
  for (long k = 1; elements != nullptr && k < LENGTH(elements); k++) {
    if (!integer_range(S(elements, k))) ListsDoNotDescribeMatch();
    out.push_back(range_of(S(elements, k)));
  }
  return out;
}

// The introns [score, from..to] of a list's elements (null: no list).
std::vector<NPIntron> introns_of(ALGEB elements) {
  std::vector<NPIntron> out;
  for (long k = 1; elements != nullptr && k < LENGTH(elements); k++) {
    ALGEB x = S(elements, k);
    // Each element must be a list whose sequence has LENGTH 3, that is two entries: a number, then
    // a range of integers.
    if (IMMINT(x) || ID(x) != LIST || LENGTH(S(x, 1)) != 3 || !numeric(S(S(x, 1), 1)) || !integer_range(S(S(x, 1), 2)))
      ListsDoNotDescribeMatch();
    NPRange r = range_of(S(S(x, 1), 2));
    out.push_back(NPIntron{DBL(S(S(x, 1), 1)), r.from, r.to});
  }
  return out;
}

}  // namespace

long RoundedInteger(ALGEB x) {
  // DBL is called only for its check; the value itself comes from intvalue.
  DBL(x);  // refuses what is no number
  return intvalue(x);
}

ALGEB NucDatabase() {
  ALGEB db = database_setting("NucDB");
  // A database of the wrong kind counts as unset.
  return db != nullptr && !is_peptide_database(db) ? db : nullptr;
}

ALGEB PepDatabase() {
  ALGEB db = database_setting("PepDB");
  return db != nullptr && is_peptide_database(db) ? db : nullptr;
}

void GetNPMatch(ALGEB npm, NucPepMatch* m, bool withSeq) {
  *m = NucPepMatch{};
  if (IMMINT(npm) || ID(npm) != FUNCTION || !is_name(S(npm, 1), "NucPepMatch"))
    userror("NucPepMatch parameter expected");
  ALGEB nucdb = NucDatabase(), pepdb = PepDatabase();
  if (withSeq && nucdb == nullptr) userror("NucDB must be a nucleotide database");
  if (withSeq && pepdb == nullptr) userror("PepDB must be a peptide database");
  // The structure is a FUNCTION whose slot 1 is its name, so n counts the arguments and arg(k) is
  // slot k + 1.
  const long n = LENGTH(npm) - 2;
  auto arg = [&](long k) { return S(npm, k + 1); };
  if (n < 2) userror("Invalid NucPepMatch format");
  const bool resolve = nucdb != nullptr && pepdb != nullptr;
  // With exactly two arguments the offsets come first; from three on, Sim leads. Example:
  // NucPepMatch(3, 7) gives ofsNuc 3, ofsPep 7 and Sim 0.
  const long first = n == 2 ? 1 : 2;  // where ofsNuc stands
  if (n >= 3) m->Sim = DBL(arg(1));
  // Offsets are range-checked only when both databases are set; otherwise the numbers are kept as
  // read.
  m->ofsNuc = resolve ? offset_in(arg(first), nucdb) : RoundedInteger(arg(first));
  m->ofsPep = resolve ? offset_in(arg(first + 1), pepdb) : RoundedInteger(arg(first + 1));
  if (n >= 4) m->lNuc = RoundedInteger(arg(4));
  if (n >= 5) m->lPep = RoundedInteger(arg(5));
  if (n >= 6) m->PamNumber = DBL(arg(6));
  if (n >= 7) m->PamVariance = DBL(arg(7));
  if (n >= 8) {
    ALGEB f = arg(8);
    // Argument 8: the integer 0 means none; a name or string is accepted only without withSeq and
    // leaves IntronScoring null; only a function call is kept.
    if (IMMINT(f)) {
      if (IMMVAL(f) != 0) not_a_call();
    } else if (ID(f) == NAME || ID(f) == TEXT) {
      if (withSeq) not_a_call();
    } else if (ID(f) == FUNCTION) {
      m->IntronScoring = f;
    } else {
      not_a_call();
    }
  }
  if (n >= 9) m->nucGaps = list_elements(arg(9), "NucGaps must be a list");
  if (n >= 10) m->pepGaps = list_elements(arg(10), "PepGaps must be a list");
  if (n >= 11) m->introns = list_elements(arg(11), "Introns must be a list");
  if (!resolve) return;
  const DatabaseRec* nd = DB_of(nucdb);
  const DatabaseRec* pd = DB_of(pepdb);
  m->nuc = nd->string + m->ofsNuc;
  m->pep = pd->string + m->ofsPep;
  // The run is bounded by the text left after the offset, so the resolved length never reaches
  // past the database text.
  m->lNuc = resolved_length(m->lNuc, NucRun(m->nuc, static_cast<long>(nd->TotChars) - m->ofsNuc));
  m->lPep = resolved_length(m->lPep, PepRun(m->pep, static_cast<long>(pd->TotChars) - m->ofsPep));
}

bool ValidScores(ALGEB r, long len) {
  // LENGTH 6 means five entries: three vectors, then lalpha and lomega.
  if (IMMINT(r) || ID(r) != LIST || LENGTH(S(r, 1)) != 6) return false;
  ALGEB e = S(r, 1);
  for (long k = 1; k <= 3; k++) {
    ALGEB v = S(e, k);
    if (IMMINT(v) || (ID(v) != LIST && ID(v) != LISTNUM)) return false;
    // The packed vector is written back into r, so later reads through LISTNUMdata find it packed.
    v = math::LISTtoLISTNUM(v);
    if (ID(v) != LISTNUM) return false;
    S(e, k) = v;
    if (LISTNUMLEN(v) != len) return false;
  }
  // An intron's start and end each cover at least one nucleotide.
  for (long k = 4; k <= 5; k++)
    if (!integer(S(e, k)) || intvalue(S(e, k)) < 1) return false;
  return true;
}

ALGEB GetIntronScoring(const NucPepMatch& m, double pam) {
  ALGEB f = m.IntronScoring;
  if (f == nullptr) return nullptr;
  const long nargs = LENGTH(f) - 2;
  // Two slots more than f: the nucleotide view and pam go before f's own arguments, so f(a, b) is
  // called as f(s, pam, a, b).
  ALGEB call = Newl1(static_cast<unsigned long>(LENGTH(f) + 2), FUNCTION);
  S(call, 1) = S(f, 1);
  S(call, 2) = NewView(m.nuc, m.lNuc);
  S(call, 3) = NewNumber(pam);
  for (long k = 1; k <= nargs; k++) S(call, k + 3) = S(f, k + 1);
  ALGEB r = interp::eval(call);
  // An undefined function comes back as the call.
  if (r == call || (!IMMINT(r) && ID(r) == FUNCTION && S(r, 1) == S(f, 1)))
    userrorf("intron scoring function %s is not defined", function_name(f));
  // A NULL result means the match is scored without introns.
  if (ISNULL(r)) return nullptr;
  if (!ValidScores(r, m.lNuc)) userrorf("invalid result of intron scoring function %s", function_name(f));
  return r;
}

void AddIntronScores(NPIntMatrix& im, ALGEB IntronScores) {
  ASSERT(ID(IntronScores)==LIST);
  ALGEB e = S(IntronScores, 1);
  // Lengths stay below 128 so an intron's start or end fits the 128-column circular buffers of the
  // passes.
  long lalpha = intvalue(S(e, 4)), lomega = intvalue(S(e, 5));
  if (lalpha >= MAXINTRONMINLEN || lomega >= MAXINTRONMINLEN) userror("intron scoring lengths too large");
  // ValidScores has already packed the vectors; this loop only asserts it.
  for (long k = 1; k <= 3; k++) {
    ALGEB listnum = S(e, k);
    ASSERT(ID(listnum)==LISTNUM);
  }
  // Each vector is multiplied by Factor, rounded and clamped to +-2^29 by IntVector.
  auto scaled = [&](long k) { return IntVector(LISTNUMdata(S(e, k)), LISTNUMLEN(S(e, k)), im.Factor); };
  im.alpha = scaled(1);
  im.delta = scaled(2);
  im.omega = scaled(3);
  im.lalpha = static_cast<int>(lalpha);
  im.lomega = static_cast<int>(lomega);
}

double IntronCost(ALGEB IntronScores, long start, long end) {
  if (IntronScores == nullptr) return 0;
  ALGEB e = S(IntronScores, 1);
  const double *alpha = LISTNUMdata(S(e, 1)), *delta = LISTNUMdata(S(e, 2)), *omega = LISTNUMdata(S(e, 3));
  long lalpha = intvalue(S(e, 4)), lomega = intvalue(S(e, 5)), len = LISTNUMLEN(S(e, 1));
  // The start region (lalpha) and the end region (lomega) must not overlap. Example: lalpha 2,
  // lomega 3 and start 10 need end >= 14; end 14 adds no delta term.
  if (start < 1 || end > len || start + lalpha > end - lomega + 1) userror("Intron length assertion failed");
  // alpha is read at the intron's first nucleotide, omega at its last; delta covers only the
  // nucleotides between the two regions.
  double cost = alpha[start - 1] + omega[end - 1];
  for (long p = start + lalpha; p <= end - lomega; p++) cost += delta[p - 1];
  return cost;
}

// Each list becomes its own vector; a list the match lacks gives an empty one.
NPAlignment AlignmentLists(const NucPepMatch& m) {
  return NPAlignment{ranges_of(m.nucGaps), ranges_of(m.pepGaps), introns_of(m.introns)};
}

}  // namespace geneprot
