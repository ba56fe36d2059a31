// DynProgScore's reduced-precision kernels: the residues mapped under the
// alignment's matrix, the profile of sequence 1 and one striped scan.
#include "seq/dynprog_striped.h"

#include <cstdint>
#include <vector>

#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/records.h"
#include "kernel/session.h"
#include "kernel/store.h"
#include "seq/dynprog.h"
#include "seq/striped.h"

namespace seq {

using namespace kernel;

namespace {

void map_rows(const char* s, long from, long to, std::vector<uint8_t>& rows) {
  for (long k = from; k < to; k++) rows[static_cast<size_t>(k)] = static_cast<uint8_t>(ResidueRow(s[k]));
}

double striped_local(StripedElement element, const char* s1, long ls1, const char* s2, long ls2, double goal) {
  const DayMatrixRec* dm = DM_of(Align().DM);
  const ScoreMatrix m{DM_of(Align().DM)->Simi(), dm->dim, dm->FixedDel, dm->IncDel};
  StripedScale scale;
  if (!ScaleForBound(element, m, JustScoreBound(), scale)) userror("JustScoreBound too small for this Dayhoff matrix");
  StripedProfile profile;
  profile.Reserve(element, ActiveSimdLevel(element), ls1, m.dim);
  StripedWork work;
  work.Reserve(profile, ls2);
  // Characters are checked in the order the blocks meet them: the first
  // block of s1, all of s2 (its columns), then the later blocks of s1.
  std::vector<uint8_t> rows1(static_cast<size_t>(ls1)), rows2(static_cast<size_t>(ls2));
  long first_block = profile.blocks().empty() ? 0 : profile.blocks()[0].len;
  map_rows(s1, 0, first_block, rows1);
  map_rows(s2, 0, ls2, rows2);
  map_rows(s1, first_block, ls1, rows1);
  profile.Fill(rows1.data(), scale, m.dim);
  StripedResult r = StripedLocalScore(profile, rows2.data(), ls2, goal, work, &InterruptNow);
  totcells += r.cells;
  if (r.interrupted) PollInterrupt();
  return r.score;
}

}  // namespace

double JustScoreBound() {
  ALGEB name = naminstall("JustScoreBound");
  ALGEB v = NAMEVALUE(name);
  if (v == nullptr || v == name || !(IMMINT(v) || ID(v) == NUMBER)) return DEFAULT_SCORE_BOUND;
  double b = DBL(v);
  return b > 0 ? b : DEFAULT_SCORE_BOUND;
}

double DynProgScoreSS_Local_Byte(const char* s1, long ls1, const char* s2, long ls2) {
  return striped_local(StripedElement::Byte, s1, ls1, s2, ls2, MAXDOUBLE);
}

double DynProgScoreSS_Local_Short(const char* s1, long ls1, const char* s2, long ls2) {
  return striped_local(StripedElement::Short, s1, ls1, s2, ls2, MAXDOUBLE);
}

double DynProgScoreSS_Local_Float(const char* s1, long ls1, const char* s2, long ls2, double goal) {
  return striped_local(StripedElement::Float, s1, ls1, s2, ls2, goal);
}

}  // namespace seq
