// Dayhoff matrices: building, rounding, selection, symbol mapping, gap costs,
// search by PAM distance and integer images.
#include "dayhoff.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "interp/host.h"
#include "kernel/collector.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/session.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "math/matrix.h"
#include "seq/alphabet.h"
#include "seq/records.h"

namespace seq {

using namespace kernel;

double RoundDM(double x, int bits) { return std::scalbn(std::rint(std::scalbn(x, bits)), -bits); }

int DayMatrixBits(double maxsim) { return std::ilogb(1.0 / (std::max(maxsim, 1.0) * (100010.0 * 0x1p-52))); }

namespace {

constexpr const char* kInvalidMutations = "CreateOrigDayMatrix: invalid mutations matrix";

// ---- the builder's reuse state ------------------------------------------------------
// The last build with frequencies: its two arguments, the value it gave
// logPAM1, and the contents of the arguments as they were read, so that a
// rebuild from the same objects edited in place computes afresh.
ALGEB LastMutMatrix = nullptr;
ALGEB LastAAFreq = nullptr;
ALGEB LastLogPAM1 = nullptr;
std::vector<double> LastCounts, LastFreqs;

// ---- reading language vectors -----------------------------------------------------------

inline long vector_length(ALGEB x) { return ID(x) == LISTNUM ? LISTNUMLEN(x) : LENGTH(S(x, 1)) - 1; }

// Element j (0-based) of a vector as a double; false when it is no number.
bool vector_number(ALGEB x, long j, double& v) {
  if (ID(x) == LISTNUM) {
    v = LISTNUMdata(x)[j];
    return true;
  }
  ALGEB e = S(S(x, 1), j + 1);
  if (!numeric(e)) return false;
  v = DBL(e);
  return true;
}

inline ALGEB matrix_row(ALGEB m, long i) { return S(S(m, 1), i + 1); }

// The lower triangle of the counts, mirrored into the d1 x d1 array A.
void read_counts(ALGEB Mutations, long d1, std::vector<double>& A) {
  A.assign(static_cast<size_t>(d1 * d1), 0.0);
  for (long i = 0; i < d1; i++) {
    ALGEB row = matrix_row(Mutations, i);
    if (!is_vector(row) || vector_length(row) < i + 1) userror(kInvalidMutations);
    for (long j = 0; j <= i; j++) {
      double v;
      if (!vector_number(row, j, v)) userror(kInvalidMutations);
      if (v < 0) userror("negative entries in Mutations matrix");
      A[static_cast<size_t>(i * d1 + j)] = A[static_cast<size_t>(j * d1 + i)] = v;
    }
  }
}

// The first d1 residue counts, each positive.
void read_frequencies(ALGEB AaCounts, long d1, std::vector<double>& a) {
  if (!is_vector(AaCounts) || vector_length(AaCounts) < d1) userror2(AaCounts, "invalid argument");
  a.resize(static_cast<size_t>(d1));
  for (long i = 0; i < d1; i++) {
    if (!vector_number(AaCounts, i, a[static_cast<size_t>(i)])) userror2(AaCounts, "invalid argument");
    if (!(a[static_cast<size_t>(i)] > 0)) userror("non-positive frequecies");
  }
}

// A d1 x d1 rate matrix given whole: every row d1 numbers.
void read_square(ALGEB Mutations, long d1, double* Q) {
  for (long i = 0; i < d1; i++) {
    ALGEB row = matrix_row(Mutations, i);
    if (!is_vector(row) || vector_length(row) != d1) userror(kInvalidMutations);
    for (long j = 0; j < d1; j++)
      if (!vector_number(row, j, Q[i * d1 + j])) userror(kInvalidMutations);
  }
}

// The rate matrix of symmetric counts A and residue frequencies f (both d1 long).
void rate_matrix(const std::vector<double>& A, const std::vector<double>& f, long d1, double* Q) {
  std::vector<double> r(static_cast<size_t>(d1)), m(static_cast<size_t>(d1));
  for (long i = 0; i < d1; i++) {
    double s = 0;
    for (long k = 0; k < d1; k++) s += A[static_cast<size_t>(i * d1 + k)];
    r[static_cast<size_t>(i)] = s;
    m[static_cast<size_t>(i)] = s / f[static_cast<size_t>(i)];
  }
  double sum_f = 0, sum_fm = 0;
  for (long i = 0; i < d1; i++) {
    sum_f += f[static_cast<size_t>(i)];
    sum_fm += f[static_cast<size_t>(i)] * m[static_cast<size_t>(i)];
  }
  // The scale that makes 1% of the residues change in one PAM unit.
  double lambda = (0.99 - sum_f) / (-sum_fm);
  for (long i = 0; i < d1; i++)
    for (long j = 0; j < d1; j++)
      Q[i * d1 + j] = ((m[static_cast<size_t>(j)] * lambda) * A[static_cast<size_t>(i * d1 + j)]) / r[static_cast<size_t>(j)];
  for (long i = 0; i < d1; i++) Q[i * d1 + i] = m[static_cast<size_t>(i)] * (-lambda);
  // A residue that never mutates (a zero row sum) leaves 0/0 behind.
  for (long k = 0; k < d1 * d1; k++)
    if (!std::isfinite(Q[k])) userror(kInvalidMutations);
}

struct PamRange {
  double p1, p2;
};

PamRange pam_range(ALGEB PamNum) {
  PamRange r;
  if (numeric(PamNum)) {
    r.p1 = r.p2 = DBL(PamNum);
  } else if (is_kind(PamNum, RANGE) && numeric(S(PamNum, 1)) && numeric(S(PamNum, 2))) {
    r.p1 = DBL(S(PamNum, 1));
    r.p2 = DBL(S(PamNum, 2));
  } else {
    userror("incorrect Pam number");
  }
  if (!(r.p1 > 0) || !(r.p2 <= 10000) || !(r.p1 <= r.p2) || (r.p1 < r.p2 && r.p1 != 1))
    userror("incorrect Pam number");
  return r;
}

// Residue frequencies implied by a transition matrix M whose columns are the
// starting residues: f_i / f_0 = M[i][0] / M[0][i] by detailed balance.
void frequencies_of(const double* M, long d1, double* f) {
  double total = 0;
  for (long i = 0; i < d1; i++) {
    double to = M[i * d1], from = M[i];
    f[i] = to != 0 && from != 0 ? to / from : 0;
    total += f[i];
  }
  if (!std::isfinite(total) || !(total > 0)) userror(kInvalidMutations);
  for (long i = 0; i < d1; i++) f[i] /= total;
}

}  // namespace

ALGEB AssembleDayMatrix(const double* f, const double* P, int d1, int d2, ALGEB logpam, double pam) {
  ALGEB x = Newl1(sizeof(DayMatrixRec) / sizeof(WORD) + static_cast<unsigned long>(d2) * d2, DAYMATRIX);
  DayMatrixRec* dm = DM_of(x);
  dm->dim = static_cast<int16_t>(d2);
  dm->PamNumber = pam;
  std::fill(std::begin(dm->charmap), std::end(dm->charmap), -1);
  if (d1 == 20 && d2 == 21) dm->type = naminstall("Peptide");
  else if (d1 == 64) dm->type = naminstall("Nucleotide");
  else dm->type = ininame[ININunknown];
  dm->DelCost = dm->DelCostArray = null;
  dm->logPAM1 = logpam;

  double* simi = dm->Simi();
  double maxsim = 0;
  for (long i = 0; i < d1; i++) {
    for (long k = i; k < d1; k++) {
      double p = P[i * d1 + k];
      double s = f[i] <= 0 || p <= 0 ? -50 : 10 * std::log10(p / f[i]);
      if (!std::isfinite(s)) userror(math::UnableToRepresent);
      simi[i * d2 + k] = simi[k * d2 + i] = s;
      if (s > maxsim) maxsim = s;
    }
  }
  dm->MaxSim = maxsim;
  dm->bits = static_cast<int16_t>(DayMatrixBits(maxsim));
  for (long i = 0; i < d1; i++)
    for (long k = 0; k < d1; k++) simi[i * d2 + k] = RoundDM(simi[i * d2 + k], dm);

  dm->FixedDel = RoundDM(7.434 * std::log10(pam) - 37.64, dm);
  dm->IncDel = RoundDM(-1.3961, dm);
  if (d1 == 64) {
    // Codons: a gap of three bases costs what a gap of one amino acid does.
    dm->IncDel = RoundDM(dm->IncDel / 3, dm);
    dm->FixedDel = dm->FixedDel - 2 * dm->IncDel;
  }
  dm->StopSimil = RoundDM(1.99 * (dm->FixedDel - 2 * dm->IncDel / 3), dm);
  return x;
}

ALGEB CreateOrigDayMatrix(ALGEB Mutations, ALGEB AaCounts, ALGEB PamNum) {
  if (!is_kind(Mutations, LIST)) userror2(Mutations, "invalid argument");
  long d1 = LENGTH(S(Mutations, 1)) - 1;
  if (d1 < 1 || d1 > MAXMUTDIM) userror2(Mutations, "dimension out of range");
  PamRange pams = pam_range(PamNum);

  size_t nn = static_cast<size_t>(d1 * d1);
  std::vector<double> Q(nn), f(static_cast<size_t>(d1));
  ALGEB logpam;
  if (AaCounts != nullptr) {
    std::vector<double> A, a;
    read_counts(Mutations, d1, A);
    read_frequencies(AaCounts, d1, a);
    double total = 0;
    for (double x : a) total += x;
    for (long i = 0; i < d1; i++) f[static_cast<size_t>(i)] = a[static_cast<size_t>(i)] / total;
    if (LastLogPAM1 != nullptr && Mutations == LastMutMatrix && AaCounts == LastAAFreq &&
        IniValue(ININlogPAM1) == LastLogPAM1 && A == LastCounts && a == LastFreqs) {
      // The rate matrix as logPAM1 now holds it, edits included.
      math::ListToArray(LastLogPAM1, Q.data(), d1, d1);
      logpam = LastLogPAM1;
    } else {
      rate_matrix(A, f, d1, Q.data());
      logpam = math::NewMatrix(Q.data(), d1, d1);
      interp::assign(ininame[ININlogPAM1], logpam, -1);
      LastMutMatrix = Mutations;
      LastAAFreq = AaCounts;
      LastLogPAM1 = logpam;
      LastCounts = std::move(A);
      LastFreqs = std::move(a);
    }
  } else {
    read_square(Mutations, d1, Q.data());
    LastAAFreq = nullptr;
    logpam = Mutations;
  }

  if (pams.p1 != 1)
    for (double& q : Q) q *= pams.p1;
  std::vector<double> E(nn), M, t(nn), c(nn);
  math::mexp(Q.data(), t.data(), c.data(), E.data(), static_cast<int>(d1));
  if (AaCounts == nullptr) frequencies_of(E.data(), d1, f.data());

  int d2 = d1 == 20 ? 21 : static_cast<int>(d1);
  if (pams.p1 == pams.p2) return AssembleDayMatrix(f.data(), E.data(), static_cast<int>(d1), d2, logpam, pams.p1);

  long n = static_cast<long>(std::floor(pams.p2));
  ALGEB dms = Newl1(static_cast<unsigned long>(n + 1), EXPSEQ);
  M = E;
  for (long p = 1; p <= n; p++) {
    S(dms, p) = AssembleDayMatrix(f.data(), M.data(), static_cast<int>(d1), d2, logpam, static_cast<double>(p));
    if (p == n) break;
    math::mmul(M.data(), E.data(), t.data(), static_cast<int>(d1));
    std::swap(M, t);
    PollInterrupt();
  }
  return New2(LIST, dms);
}

// ---- selection -----------------------------------------------------------------------------

namespace {

constexpr const char* kInvalidSelector = "is an invalid selector for a Dayhoff matrix";
constexpr const char* kCannotAssign = "cannot assign to component of DayMatrix";


unsigned char first_char(ALGEB x) {
  if (ID(x) == NAME) return static_cast<unsigned char>(NAMECHARS(x)[0]);
  return TEXTLEN(x) > 0 ? static_cast<unsigned char>(TEXTCHARS(x)[0]) : 0;
}


// A 21-dimensional matrix without a mapping is a peptide matrix whose last
// row and column (X) are not shown.
bool hides_x(const DayMatrixRec* dm) { return dm->dim == 21 && dm->Mapping == nullptr; }

// The value of f (a procedure or a name of one) at the given arguments, as
// the evaluator computes a call.
ALGEB call_procedure(ALGEB f, ALGEB a1, ALGEB a2 = nullptr) {
  ALGEB call = a2 == nullptr ? New3(FUNCTION, f, a1) : New4(FUNCTION, f, a1, a2);
  return interp::eval(call);
}

// The 0-based row an index of dm[Sim, a, b] designates.
long sim_row(ALGEB x, ALGEB dmx) {
  const DayMatrixRec* dm = DM_of(dmx);
  if (is_string(x)) return MapSymbol(first_char(x), dmx);
  if (!integer(x)) userror2(x, "is an invalid index for a Dayhoff matrix");
  long k = intvalue(x);
  if (k < 1 || k > dm->dim) userror2(x, "is out of range for indexing a Dayhoff matrix");
  return k - 1;
}

ALGEB select_sim(ALGEB x, ALGEB t, long i, ALGEB val) {
  DayMatrixRec* dm = DM_of(x);
  ALGEB head = S(t, i);
  if (!is_string(head) || !spelled(head, "Sim")) userror2(head, kInvalidSelector);
  long a = sim_row(S(t, i + 1), x), b = sim_row(S(t, i + 2), x);
  double* simi = dm->Simi();
  if (val == nullptr) return NewNumber(simi[a * dm->dim + b]);
  if (!numeric(val)) userror(kCannotAssign);
  simi[a * dm->dim + b] = simi[b * dm->dim + a] = RoundDM(DBL(val), dm);
  return val;
}

double least_entry(const DayMatrixRec* dm, const double* simi) {
  long cells = static_cast<long>(dm->dim) * dm->dim;
  double least = simi[0];
  for (long k = 1; k < cells; k++) least = std::min(least, simi[k]);
  return least;
}

double greatest_off_diagonal(const DayMatrixRec* dm, const double* simi) {
  double best = -HUGE_VAL;
  for (long i = 0; i < dm->dim; i++)
    for (long j = 0; j < dm->dim; j++)
      if (i != j) best = std::max(best, simi[i * dm->dim + j]);
  return best;
}

ALGEB sim_matrix(const DayMatrixRec* dm, const double* simi) {
  long n = hides_x(dm) ? 20 : dm->dim;
  std::vector<double> block(static_cast<size_t>(n * n));
  for (long i = 0; i < n; i++)
    for (long j = 0; j < n; j++) block[static_cast<size_t>(i * n + j)] = simi[i * dm->dim + j];
  return math::NewMatrix(block.data(), n, n);
}

ALGEB read_field(ALGEB x, ALGEB sel) {
  DayMatrixRec* dm = DM_of(x);
  const double* simi = dm->Simi();
  if (spelled(sel, "FixedDel")) return NewNumber(dm->FixedDel);
  if (spelled(sel, "IncDel")) return NewNumber(dm->IncDel);
  if (spelled(sel, "DelCost")) return dm->DelCost;
  if (spelled(sel, "StopSimil")) return NewNumber(dm->StopSimil);
  if (spelled(sel, "Mapping")) return dm->Mapping != nullptr ? dm->Mapping : naminstall("AToInt");
  if (spelled(sel, "type")) return dm->type;
  if (spelled(sel, "MaxSim")) return NewNumber(dm->MaxSim);
  if (spelled(sel, "logPAM1")) return dm->logPAM1;
  if (spelled(sel, "Dimension")) return MakeImm(hides_x(dm) ? 20 : dm->dim);
  if (spelled(sel, "MinSim")) return NewNumber(least_entry(dm, simi));
  if (spelled(sel, "MaxOffDiag")) return NewNumber(greatest_off_diagonal(dm, simi));
  if (spelled(sel, "PamNumber") || spelled(sel, "PamDistance")) return NewNumber(dm->PamNumber);
  if (spelled(sel, "Sim")) return sim_matrix(dm, simi);
  userror2(sel, kInvalidSelector);
}

// The value of the gap-cost procedure f at length k, as a number.
double delcost_value(ALGEB f, long k, double pam) {
  ALGEB r = call_procedure(f, Newint(k), NewNumber(pam));
  if (!numeric(r)) userror("procedure DelCost did not return a numerical indel penalty");
  return DBL(r);
}

// stored[k-1] := the rounded cost of a gap of length k from f, checked
// against the rounded costs of the shorter gaps before it: the alignment of
// arbitrary gap costs relies on costs that are negative, non-increasing and
// convex.
void store_checked_cost(ALGEB f, long k, ALGEB x, double* stored) {
  double v = delcost_value(f, k, DM_of(x)->PamNumber);
  if (!(v < 0)) userror("procedure DelCost did not return a negative indel penalty");
  if (k >= 2 && v > stored[k - 2]) userror("DelCost produces non monotonic decreasing values");
  if (k >= 3 && v - 2 * stored[k - 2] + stored[k - 3] < 0) userror("DelCost has a negataive second derivative");
  stored[k - 1] = RoundDM(v, DM_of(x));
}

// Calls the gap-cost procedure for lengths 1..DELCOSTARRAYSIZE and keeps the
// rounded costs; the matrix changes only when every cost passes.
void assign_delcost(ALGEB x, ALGEB val) {
  if (interp::proc_of(val) == nullptr)
    userror2(val, "DelCost must be assigned a procedure that evaluates the indel costs");
  ALGEB costs = Newl1(DELCOSTARRAYSIZE + 1, LISTNUM);
  double* stored = LISTNUMdata(costs);
  for (long k = 1; k <= DELCOSTARRAYSIZE; k++) store_checked_cost(val, k, x, stored);
  DayMatrixRec* dm = DM_of(x);
  dm->DelCost = val;
  dm->DelCostArray = costs;
  dm->FixedDel = dm->IncDel = 0;
}

// A gap cost assigned to FixedDel or IncDel: negative, and only without a
// gap-cost procedure.
double gap_cost(const DayMatrixRec* dm, ALGEB val, const char* field) {
  char msg[80];
  if (HasDelCost(dm)) {
    std::snprintf(msg, sizeof msg, "%s cannot be set when a DelCost function is used", field);
    userror(msg);
  }
  if (!numeric(val) || !(DBL(val) < 0)) {
    std::snprintf(msg, sizeof msg, "%s must be negative for DP to work properly", field);
    userror(msg);
  }
  return RoundDM(DBL(val), dm);
}

ALGEB assign_field(ALGEB x, ALGEB sel, ALGEB val) {
  DayMatrixRec* dm = DM_of(x);
  if (spelled(sel, "FixedDel")) {
    dm->FixedDel = gap_cost(dm, val, "FixedDel");
  } else if (spelled(sel, "IncDel")) {
    dm->IncDel = gap_cost(dm, val, "IncDel");
  } else if (spelled(sel, "DelCost")) {
    assign_delcost(x, val);
  } else if (spelled(sel, "StopSimil")) {
    if (!numeric(val)) userror(kCannotAssign);
    dm->StopSimil = RoundDM(DBL(val), dm);
  } else if (spelled(sel, "Mapping")) {
    if (interp::proc_of(val) == nullptr) userror2(val, "is not a valid procedure to assign as a Mapping");
    dm->Mapping = val;
    std::fill(std::begin(dm->charmap), std::end(dm->charmap), -1);
  } else if (spelled(sel, "type")) {
    if (!is_string(val)) userror("DayMatrix type must be a name or string");
    dm->type = val;
  } else {
    static const char* const read_only[] = {"MaxSim",     "logPAM1",   "Dimension",   "MinSim",
                                            "MaxOffDiag", "PamNumber", "PamDistance", "Sim"};
    for (const char* f : read_only)
      if (spelled(sel, f)) userror(kCannotAssign);
    userror2(sel, kInvalidSelector);
  }
  return val;
}

}  // namespace

ALGEB DayMatrixSel(ALGEB x, ALGEB t, long i, ALGEB val) {
  // dm[Sim, s] with s the sequence 'A', 'R' is dm[Sim, 'A', 'R'].
  for (long k = i + 1; k < LENGTH(t); k++) {
    if (is_kind(S(t, k), EXPSEQ)) {
      t = interp::FlattenExpseq(t, 0);
      break;
    }
  }
  long last = LENGTH(t) - 1;
  ALGEB sel = S(t, i);
  if (i == last - 2) return select_sim(x, t, i, val);
  if (i != last || !is_string(sel)) userror2(sel, kInvalidSelector);
  return val == nullptr ? read_field(x, sel) : assign_field(x, sel, val);
}

int MapSymbol(unsigned char c, ALGEB x) {
  DayMatrixRec* dm = DM_of(x);
  if (dm->Mapping == nullptr) {
    int row = ChartoPos[c];
    if (row < 0 || row >= dm->dim) userror2(OneChar[c], "is an invalid symbol in sequence to align");
    return row;
  }
  if (dm->charmap[c] >= 0) return dm->charmap[c];
  ALGEB r = call_procedure(dm->Mapping, OneChar[c]);
  if (!integer(r))
    userror2(r, "was returned by a Mapping function, which is not a valid scoring matrix index");
  long k = intvalue(r);
  if (k < 1 || k > dm->dim) userror2(r, "is not a valid range for a scoring matrix");
  dm->charmap[c] = static_cast<int16_t>(k - 1);
  return static_cast<int>(k - 1);
}

double DeletionCost(long k, ALGEB x) {
  if (k == 0) return 0;
  const DayMatrixRec* dm = DM_of(x);
  double cost;
  if (HasDelCost(dm)) {
    cost = delcost_value(dm->DelCost, k, dm->PamNumber);
  } else {
    cost = dm->FixedDel + static_cast<double>(k - 1) * dm->IncDel;
  }
  return RoundDM(cost, DM_of(x));
}

const double* precompute_scores(ALGEB x, long l) {
  static std::vector<double> longer;  // costs beyond the matrix's own array
  if (l > MAXSEQLEN + 1) userror("sequence too long for gap costs");
  ALGEB kept = DM_of(x)->DelCostArray;
  bool has_array = kept != nullptr && is_kind(kept, LISTNUM);
  if (has_array && l <= DELCOSTARRAYSIZE) return LISTNUMdata(kept);
  // Filled apart and moved in at the end: a gap-cost procedure may itself
  // align, and so ask for the table, while this one is being filled.
  std::vector<double> costs(static_cast<size_t>(std::max(l, 1L)));
  if (has_array) {
    std::copy(LISTNUMdata(kept), LISTNUMdata(kept) + DELCOSTARRAYSIZE, costs.begin());
    ALGEB f = DM_of(x)->DelCost;
    for (long k = DELCOSTARRAYSIZE + 1; k <= l; k++) store_checked_cost(f, k, x, costs.data());
  } else {
    for (long k = 1; k <= l; k++) costs[static_cast<size_t>(k - 1)] = DeletionCost(k, x);
  }
  longer = std::move(costs);
  return longer.data();
}

long SearchDayMatrix(ALGEB dms, double pam) {
  long n = LENGTH(dms) - 1;
  auto pam_at = [&](long k) { return DM_of(S(dms, k))->PamNumber; };
  long lo = 0, hi = n + 1;
  while (hi - lo > 1) {
    long mid = (lo + hi) / 2;
    if (pam > pam_at(mid)) lo = mid;
    else hi = mid;
  }
  if (lo == 0) return hi;
  if (hi == n + 1) return lo;
  return pam - pam_at(lo) > pam_at(hi) - pam ? hi : lo;
}

// ---- integer images ----------------------------------------------------------------

namespace {

constexpr int kImaged = 20;  // the amino acids imaged (X stays 0)

// A cache slot: the image and the inputs it was made from.
struct ImageSlot {
  iDayMatrix_old image;
  double simi[kImaged * kImaged];
  double fixeddel, incdel;
};

ImageSlot iDMS_old[NiDMS];
int iLRU = 0;

[[noreturn]] void contains_nans() { userror("Dayhoff matrix contains NaNs"); }

// rint(v) as an int; anything not finite or outside the int range is refused.
int scaled(double v) {
  double r = std::rint(v);
  if (!(r >= INT_MIN && r <= INT_MAX)) contains_nans();
  return static_cast<int>(r);
}

bool same_inputs(const ImageSlot& s, const DayMatrixRec* dm, const double* block) {
  return s.fixeddel == dm->FixedDel && s.incdel == dm->IncDel &&
         std::equal(block, block + kImaged * kImaged, s.simi);
}

// Builds the image of dm from block into a new slot; nothing is changed on failure.
ImageSlot make_image(ALGEB x, const double* block) {
  const DayMatrixRec* dm = DM_of(x);
  int nonzero = 0;
  double diagonal = 0;
  for (int i = 0; i < kImaged; i++) {
    double d = block[i * kImaged + i];
    nonzero += d != 0;
    diagonal += d;
  }
  if (nonzero == 0) contains_nans();
  double divisor = std::max(2 * std::fabs(dm->IncDel), diagonal / nonzero);
  if (!(divisor > 0) || !std::isfinite(divisor)) contains_nans();
  ImageSlot s{};
  // 0.95 (2^31 - 1) spread over MAXSEQLEN positions of the mean match score.
  s.image.ifac = scaled(2040109464.6499999 / divisor / 100010 - 0.5);
  for (int i = 0; i < kImaged; i++)
    for (int j = 0; j < kImaged; j++)
      s.image.Sim[i][j] = s.image.Sim[j][i] = scaled(s.image.ifac * block[i * kImaged + j]);
  s.image.FixedDel = scaled(s.image.ifac * dm->FixedDel);
  s.image.IncDel = scaled(s.image.ifac * dm->IncDel);
  s.image.imageof = x;
  std::copy(block, block + kImaged * kImaged, s.simi);
  s.fixeddel = dm->FixedDel;
  s.incdel = dm->IncDel;
  return s;
}

}  // namespace

const iDayMatrix_old* iDayhoff_old(ALGEB x) {
  const DayMatrixRec* dm = DM_of(x);
  if (dm->dim < kImaged) userror("integer Dayhoff matrices need a peptide matrix");
  double block[kImaged * kImaged];
  for (int i = 0; i < kImaged; i++)
    for (int j = 0; j < kImaged; j++) block[i * kImaged + j] = DM_of(x)->Simi()[i * dm->dim + j];
  iLRU++;
  // The matrix's own slot, when it has one, else the least recently used.
  // An address alone is no proof: a matrix may have been changed since, or a
  // new one made where a collected one was.
  int slot = iDMS_old[1].image.LRU < iDMS_old[0].image.LRU ? 1 : 0;
  for (int k = 0; k < NiDMS; k++) {
    if (iDMS_old[k].image.imageof != x) continue;
    if (same_inputs(iDMS_old[k], dm, block)) {
      iDMS_old[k].image.LRU = iLRU;
      return &iDMS_old[k].image;
    }
    slot = k;
  }
  iDMS_old[slot] = make_image(x, block);
  iDMS_old[slot].image.LRU = iLRU;
  return &iDMS_old[slot].image;
}

void InstallDayhoffState() {
  RegisterRoot(&LastMutMatrix);
  RegisterRoot(&LastAAFreq);
  RegisterRoot(&LastLogPAM1);
}

}  // namespace seq
