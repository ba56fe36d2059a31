// Adapters of the built-ins that search and summarise DNA-against-protein
// matches: arguments checked, matches read, the plain routines called,
// results turned into store values.
#include "npsearch_builtins.h"

#include <cmath>
#include <vector>

#include "geneprot/npallmatches.h"
#include "geneprot/npimage.h"
#include "geneprot/npmatch.h"
#include "geneprot/nppam.h"
#include "geneprot/npregions.h"
#include "geneprot/nprender.h"
#include "geneprot/nucpep_builtins.h"
#include "kernel/errors.h"
#include "kernel/frame.h"
#include "kernel/scoped.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/records.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "seq/dayhoff.h"

namespace geneprot {

using namespace kernel;
using interp::BuiltinArgs;

namespace {

// ---- 184, 224 ----------------------------------------------------------------------

// NucPepMatch(Sim, ofsNuc, ofsPep, lNuc, lPep, PamNumber, 0[, IntronScoring])
// of a local match within the regions of m.
ALGEB local_match(ALGEB head, const NucPepMatch& m, const NPLocalMatch& x, int Factor, ALGEB pam) {
  const bool introns = m.IntronScoring != nullptr;
  ALGEB r = Newl1(introns ? 10 : 9, FUNCTION);
  S(r, 1) = head;
  S(r, 2) = NewNumber(static_cast<double>(x.score) / Factor);
  S(r, 3) = Newint(m.ofsNuc + x.fromNuc);
  S(r, 4) = Newint(m.ofsPep + x.fromPep);
  S(r, 5) = Newint(x.toNuc - x.fromNuc);
  S(r, 6) = Newint(x.toPep - x.fromPep);
  S(r, 7) = pam;
  S(r, 8) = cons0;
  if (introns) S(r, 9) = m.IntronScoring;
  return r;
}

ALGEB bi_GetAllNucPepMatches(BuiltinArgs& b) {
  if (!ReadsPeptide(b.a(2))) userror("GetAllNucPepMatches requires a peptide DM");
  return GetAllNucPepMatches(b.a(1), b.a(2), DBL(b.a(3)));
}

// The items run two levels deeper than the call, so that what one item
// allocates is released at the next item's statement end; the results stay
// reachable through the result sequence, made at the caller's level.
constexpr long kItemLevels = 2;

ALGEB bi_ParallelAllNucPepMatches(BuiltinArgs& b) {
  if (!is_kind(b.a(1), LIST) || !(is_kind(b.a(2), DAYMATRIX) || is_kind(b.a(2), LIST))) interp::wrong_type(b);
  // The copy of the arguments keeps the lists alive at the caller's level.
  ALGEB args = interp::copyalg_args(b);
  ALGEB items = S(S(args, 1), 1), dms = S(args, 2);
  const long n = LENGTH(items) - 1;
  if (ID(dms) == DAYMATRIX) {
    if (!ReadsPeptide(dms)) userror("ParallelAllNucPepMatches requires a peptide DM");
  } else {
    dms = S(dms, 1);
    if (LENGTH(dms) - 1 != n) userror("Number of matches and matrices mismatch");
    for (long k = 1; k <= n; k++)
      if (!ReadsPeptide(S(dms, k))) userror("ParallelAllNucPepMatches requires peptide DM");
  }
  const double goal = DBL(S(args, 3));
  ALGEB out = Newl1(static_cast<unsigned long>(n + 1), EXPSEQ);
  ScopedValue<long> restore(level());
  level() += kItemLevels;
  for (long k = 1; k <= n; k++) {
    level() -= kItemLevels;
    interp::evalstat(null, 1);
    level() += kItemLevels;
    S(out, k) = GetAllNucPepMatches(S(items, k), ID(dms) == DAYMATRIX ? dms : S(dms, k), goal);
  }
  return New2(LIST, out);
}

// ---- 226 ---------------------------------------------------------------------------

bool matrices_only(ALGEB elements) {
  if (LENGTH(elements) < 2) return false;
  for (long k = 1; k < LENGTH(elements); k++)
    if (!is_kind(S(elements, k), DAYMATRIX)) return false;
  return true;
}

// The matrix of a match's regions: DM when its distance is the match's
// (within 0.001), else the matrix of DMS nearest the match's distance;
// null for none.
ALGEB region_matrix(double pam) {
  ALGEB dm = SettingValue("DM");
  if (dm != nullptr && is_kind(dm, DAYMATRIX) && std::fabs(DM_of(dm)->PamNumber - pam) < 0.001) return dm;
  ALGEB dms = SettingValue("DMS");
  if (dms == nullptr || !is_kind(dms, LIST) || !matrices_only(S(dms, 1))) return nullptr;
  return S(S(dms, 1), seq::SearchDayMatrix(S(dms, 1), pam));
}

ALGEB region_tag(NPRegionType type) {
  switch (type) {
    case NPRegionType::ALIGN: return naminstall("ALIGN");
    case NPRegionType::NUCGAP: return naminstall("NUCGAP");
    case NPRegionType::PEPGAP: return naminstall("PEPGAP");
    case NPRegionType::INTRON: break;
  }
  return naminstall("INTRON");
}

ALGEB regions_list(const std::vector<NPRegion>& regions) {
  ALGEB seq = Newl1(regions.size() + 1, EXPSEQ);
  for (size_t k = 0; k < regions.size(); k++) {
    const NPRegion& r = regions[k];
    ALGEB score = NewNumber(r.score);
    S(seq, k + 1) = New2(LIST, New5(EXPSEQ, region_tag(r.type), score, Newint(r.nucs), Newint(r.aas)));
  }
  return New2(LIST, seq);
}

ALGEB bi_NucPepRegions(BuiltinArgs& b) { return NucPepRegions(b.a(1)); }

// ---- 186 ---------------------------------------------------------------------------

bool is_peptide_matrix(ALGEB x) { return is_kind(x, DAYMATRIX) && DM_of(x)->dim == 21 && DM_of(x)->Mapping == nullptr; }

ALGEB bi_FindNucPepPam(BuiltinArgs& b) {
  if (!is_kind(b.a(2), LIST)) interp::wrong_type(b);
  ALGEB dms = S(b.a(2), 1);
  if (LENGTH(dms) < 2) userror("FindNucPepPam needs a non-empty list of Dayhoff matrices");
  for (long k = 1; k < LENGTH(dms); k++)
    if (!is_peptide_matrix(S(dms, k))) interp::wrong_type(b);
  return FindNucPepPam(b.a(1), dms);
}

}  // namespace

ALGEB GetAllNucPepMatches(ALGEB npm, ALGEB dm, double goal) {
  NucPepMatch m;
  GetNPMatch(npm, &m, true);
  if (m.lNuc > MAXDNALEN || m.lPep > MAXSEQLEN) SequencesTooLong(MAXDNALEN);
  // The image is taken before the intron-scoring function runs, which may
  // change the matrix or let it go; the copy of the match keeps what it
  // refers to alive while the function's statements run, the view of the
  // peptide its database.
  NPIntMatrix im = MakeIntMatrix(dm);
  ALGEB pam = NewNumber(im.PamNumber);
  copyalg(npm);
  NewView(m.pep, m.lPep);
  if (ALGEB scores = GetIntronScoring(m, im.PamNumber)) AddIntronScores(im, scores);
  std::vector<NPLocalMatch> found =
      AllNucPepMatches(im, m.nuc, m.lNuc, m.pep, m.lPep, MatchGoal(im, goal), CodingSetting());
  ALGEB seq = Newl1(found.size() + 1, EXPSEQ);
  for (size_t k = 0; k < found.size(); k++) S(seq, k + 1) = local_match(S(npm, 1), m, found[k], im.Factor, pam);
  return New2(LIST, seq);
}

ALGEB NucPepRegions(ALGEB npm) {
  NucPepMatch m;
  GetNPMatch(npm, &m, false);
  ALGEB dm = region_matrix(m.PamNumber);
  if (dm != nullptr) CheckNucPepMatrix(dm);
  if (m.nucGaps == nullptr) {
    if (dm == nullptr) userror("No alignment information and no Dayhoff matrix");
    npm = AlignNucPepMatch(npm, dm);
    GetNPMatch(npm, &m, true);
  }
  // Only built-in 185 makes alignments, and never longer ones.
  if (m.lNuc > MAXDNALEN || m.lPep > MAXSEQLEN) SequencesTooLong(MAXDNALEN);
  NPAlignment a = AlignmentLists(m);
  const bool lengths_known = m.nuc != nullptr || (m.lNuc > 0 && m.lPep > 0);
  // A length not known is at most what built-in 185 aligns.
  if (lengths_known) CheckAlignmentLists(a, m.lNuc, m.lPep);
  else CheckAlignmentOrder(a, m.lNuc > 0 ? m.lNuc : MAXDNALEN, m.lPep > 0 ? m.lPep : MAXSEQLEN);
  NPDayCosts costs{};
  if (dm != nullptr) costs = DayCostsOf(dm);
  return regions_list(NucPepRegions(a, lengths_known ? m.lNuc : 0, m.lPep, m.nuc, m.pep,
                                    dm != nullptr ? &costs : nullptr));
}

void BindNucPepSearchBuiltins(interp::BindFn bind) {
  bind(184, bi_GetAllNucPepMatches, nullptr);
  bind(186, bi_FindNucPepPam, nullptr);
  bind(224, bi_ParallelAllNucPepMatches, nullptr);
  bind(226, bi_NucPepRegions, nullptr);
}

}  // namespace geneprot
