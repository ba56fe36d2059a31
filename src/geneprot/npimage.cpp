// The integer image of a peptide Dayhoff matrix for nucleotide-peptide
// scoring, and the scaling of intron scores.
#include "npimage.h"

#include <climits>
#include <cmath>

#include "kernel/errors.h"
#include "kernel/records.h"
#include "seq/alphabet.h"
#include "seq/dayhoff.h"

namespace geneprot {

using namespace kernel;

namespace {

// rint(v) as an int; a value that does not fit is refused, as the matrix's
// own integer image refuses it.
int scaled(double v) {
  double r = std::rint(v);
  if (!(r >= INT_MIN && r <= INT_MAX)) userror("Dayhoff matrix contains NaNs");
  return static_cast<int>(r);
}

}  // namespace

long NucRun(const char* s, long max) {
  long n = 0;
  while (n < max && ValidNuc(s[n])) n++;
  return n;
}

long PepRun(const char* s, long max) {
  long n = 0;
  while (n < max && ValidPep(s[n])) n++;
  return n;
}

NPIntMatrix MakeIntMatrix(int ifac, int FixedDel, int IncDel, const int (&Sim)[21][21], const NPMatrixCosts& dm) {
  // Every score is divided by the scale on the way back.
  if (ifac < 1) userror("Dayhoff matrix similarities too large for nucleotide-peptide scoring");
  NPIntMatrix im;
  im.PamNumber = dm.PamNumber;
  im.Factor = ifac;
  int stop = scaled(ifac * dm.StopSimil);
  for (int r = 0; r < 21; r++) {
    for (int c = 0; c < 21; c++) im.Sim[r][c] = Sim[r][c];
    im.Sim[r][kStopColumn] = stop;
  }
  im.Fp = FixedDel;
  im.Ip = IncDel;
  // A gap of 3k nucleotides costs what a gap of k amino acids costs.
  im.Fn = scaled(ifac * (dm.FixedDel + 2 * dm.IncDel / -3.0));
  im.In = scaled(ifac * dm.IncDel / 3.0);
  const char bases[] = "ACGT";
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      im.endXGenCode[4 * i + j] = seq::CodonToInt(bases[i], bases[j], 'X');
      for (int k = 0; k < 4; k++) im.rGenCode[16 * i + 4 * j + k] = seq::CodonToA[16 * k + 4 * j + i];
    }
  return im;
}

void CheckNucPepMatrix(ALGEB x) {
  const DayMatrixRec* dm = DM_of(x);
  if (dm->dim != 21 || dm->Mapping != nullptr) userror("Dayhoff matrix is not for peptides");
  if (dm->DelCost != nullptr && !ISNULL(dm->DelCost)) userror("nucleotide-peptide scoring needs fixed gap costs");
}

NPIntMatrix MakeIntMatrix(ALGEB x) {
  CheckNucPepMatrix(x);
  const seq::iDayMatrix_old* idm = seq::iDayhoff_old(x);
  const DayMatrixRec* dm = DM_of(x);
  return MakeIntMatrix(idm->ifac, idm->FixedDel, idm->IncDel, idm->Sim,
                       NPMatrixCosts{dm->PamNumber, dm->FixedDel, dm->IncDel, dm->StopSimil});
}

std::vector<int> IntVector(const double* v, long n, int Factor) {
  std::vector<int> out(static_cast<size_t>(n));
  for (long k = 0; k < n; k++) {
    double t = v[k] * Factor;
    if (!(t >= -kIntronScoreLimit)) out[k] = -kIntronScoreLimit;
    else if (t > kIntronScoreLimit) out[k] = kIntronScoreLimit;
    else out[k] = static_cast<int>(std::nearbyint(t));
  }
  return out;
}

}  // namespace geneprot
