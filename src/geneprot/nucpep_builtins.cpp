// Adapters of the DNA-against-protein built-ins: arguments checked and
// converted, the plain routines called, results turned into store values.
#include "nucpep_builtins.h"

#include <cmath>

#include "geneprot/npalign.h"
#include "geneprot/npdynprog.h"
#include "geneprot/npimage.h"
#include "geneprot/npmatch.h"
#include "geneprot/nprender.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/records.h"
#include "kernel/store.h"
#include "kernel/text.h"

namespace geneprot {

using namespace kernel;
using interp::BuiltinArgs;

NPCoding CodingSetting() {
  return SettingValue("NPDPSoft") == ininame[ININtrue] ? NPCoding::Generic : NPCoding::Unrolled;
}

void SequencesTooLong(long bases) {
  userrorf("Sequences are longer than %ld bases/%ld amino acids", bases, MAXSEQLEN);
}

// The dispatch's test matches the type as a keyword: a shortening such as
// 'Pept' passes it (the matrix's own checks come after).
bool ReadsPeptide(ALGEB dm) {
  return is_kind(dm, DAYMATRIX) && DM_of(dm)->type != nullptr && interp::matches_keyword(DM_of(dm)->type, "Peptide");
}

namespace {


ALGEB range(long from, long to) { return New3(RANGE, Newint(from), Newint(to)); }

ALGEB list_of(ALGEB elements) { return New2(LIST, elements); }

ALGEB ranges_list(const std::vector<NPRange>& ranges) {
  ALGEB seq = Newl1(ranges.size() + 1, EXPSEQ);
  for (size_t k = 0; k < ranges.size(); k++) S(seq, k + 1) = range(ranges[k].from, ranges[k].to);
  return list_of(seq);
}

ALGEB introns_list(const std::vector<NPIntron>& introns) {
  ALGEB seq = Newl1(introns.size() + 1, EXPSEQ);
  for (size_t k = 0; k < introns.size(); k++)
    S(seq, k + 1) = list_of(New3(EXPSEQ, NewNumber(introns[k].score), range(introns[k].from, introns[k].to)));
  return list_of(seq);
}

// ---- 305, 306 ----------------------------------------------------------------------

// The characters of a sequence argument: a string, a name or a database.
struct Sequence {
  const char* s;
  long len;
};
Sequence sequence_argument(BuiltinArgs& b, ALGEB x) {
  if (IMMINT(x) || (ID(x) != TEXT && ID(x) != NAME && ID(x) != DNAFILE)) interp::wrong_type(b);
  return {interp::toCharptr(x), interp::charlen(x)};
}

// A given length against the run of valid characters: negative means the run.
long stretch(long given, long run) { return given < 0 ? run : std::min(given, run); }

ALGEB nucpep_dynprog(BuiltinArgs& b, bool backwards) {
  if (b.n != 3 && b.n != 5 && b.n != 6) interp::wrong_count(b);
  Sequence nuc = sequence_argument(b, b.a(1)), pep = sequence_argument(b, b.a(2));
  ALGEB dm = b.a(3);
  if (!is_kind(dm, DAYMATRIX)) interp::wrong_type(b);
  long givenNuc = b.n >= 5 ? RoundedInteger(b.a(4)) : -1;
  long givenPep = b.n >= 5 ? RoundedInteger(b.a(5)) : -1;
  long lNuc = stretch(givenNuc, NucRun(nuc.s, nuc.len)), lPep = stretch(givenPep, PepRun(pep.s, pep.len));
  if (lNuc > MAXNUCLEN || lPep > MAXSEQLEN) SequencesTooLong(MAXNUCLEN);
  ALGEB scores = b.n == 6 && !ISNULL(b.a(6)) ? b.a(6) : nullptr;
  if (scores != nullptr && !ValidScores(scores, lNuc)) userror("Invalid parameter IntronScores");
  NPIntMatrix im = MakeIntMatrix(dm);
  if (scores != nullptr) AddIntronScores(im, scores);
  const bool free_ends = givenNuc < 0;
  NPEnds ends;
  NPScore s = NucPepDynProg(im, nuc.s, lNuc, pep.s, lPep, free_ends ? &ends : nullptr, backwards, CodingSetting());
  // Given lengths come back as given, rounded.
  auto given = [&](long k) { return b.n >= 5 ? NewNumber(std::nearbyint(DBL(b.a(k)))) : consm1; };
  return list_of(New4(EXPSEQ, NewNumber(static_cast<double>(s) / im.Factor),
                      free_ends ? Newint(ends.nuc) : given(4), free_ends ? Newint(ends.pep) : given(5)));
}

ALGEB bi_NucPepDynProg(BuiltinArgs& b) { return nucpep_dynprog(b, false); }
ALGEB bi_NucPepDynProgBack(BuiltinArgs& b) { return nucpep_dynprog(b, true); }

// ---- 185 ---------------------------------------------------------------------------

// The match's stored score, lowered by 0.06 Dayhoff units and one integer
// unit per amino acid for rounding, on the integer scale.
NPScore expected_score(const NPIntMatrix& im, const NucPepMatch& m) {
  double e = std::trunc(im.Factor * (m.Sim - 0.06) - static_cast<double>(m.lPep));
  constexpr double kLimit = 4e18;  // far beyond any alignment's score
  return static_cast<NPScore>(std::max(-kLimit, std::min(kLimit, e)));
}

// The result: the score reached, the input's offsets to intron scoring as
// written (the short form's offsets in their long-form places, anything
// absent 0), and the alignment lists.
ALGEB aligned_match(ALGEB npm, double sim, const NPAlignment& a) {
  const long n = LENGTH(npm) - 2;
  ALGEB r = Newl1(13, FUNCTION);
  S(r, 1) = S(npm, 1);
  S(r, 2) = NewNumber(sim);
  for (long k = 2; k <= 8; k++) {
    long from = n == 2 ? k - 1 : k;  // the input's argument for result argument k
    S(r, k + 1) = (n == 2 ? k <= 3 : k <= n) ? S(npm, from + 1) : cons0;
  }
  S(r, 10) = ranges_list(a.nucGaps);
  S(r, 11) = ranges_list(a.pepGaps);
  S(r, 12) = introns_list(a.introns);
  return r;
}

ALGEB bi_AlignNucPepMatch(BuiltinArgs& b) {
  ALGEB dm = b.a(2);
  if (!ReadsPeptide(dm)) userror("NPSprintMatches requires a peptide DM");
  return AlignNucPepMatch(b.a(1), dm);
}

// ---- 216 ---------------------------------------------------------------------------

ALGEB bi_DynProgNucPepString(BuiltinArgs& b) { return DynProgNucPepString(b.a(1)); }

}  // namespace

ALGEB AlignNucPepMatch(ALGEB npm, ALGEB dm) {
  NucPepMatch m;
  GetNPMatch(npm, &m, true);
  if (m.lNuc > MAXDNALEN || m.lPep > MAXSEQLEN) SequencesTooLong(MAXDNALEN);
  CheckNucPepMatrix(dm);
  const double pam = DM_of(dm)->PamNumber;
  if (!(std::fabs(m.PamNumber - pam) <= 0.5)) userror("incomplete or incorrect NucPepMatch information");
  // The image is taken before the intron-scoring function runs: the function
  // may change the matrix or let it go. The copy of the match keeps what it
  // refers to alive while the function's statements run, and the view of
  // the peptide its text.
  NPIntMatrix im = MakeIntMatrix(dm);
  ALGEB kept = copyalg(npm);
  NewView(m.pep, m.lPep);
  if (ALGEB scores = GetIntronScoring(m, pam)) AddIntronScores(im, scores);
  NPAligner aligner(im, m.nuc, m.lNuc, m.pep, m.lPep, CodingSetting);
  NPScore reached = aligner.Align(expected_score(im, m));
  return aligned_match(kept, static_cast<double>(reached) / im.Factor, aligner.alignment());
}

ALGEB DynProgNucPepString(ALGEB npm) {
  NucPepMatch m;
  GetNPMatch(npm, &m, true);
  if (m.nucGaps == nullptr) userror("No alignment information in Match, use AlignNucPepMatch first");
  NPRendering lines = RenderNucPep(m.nuc, m.lNuc, m.pep, m.lPep, AlignmentLists(m));
  return list_of(New3(EXPSEQ, NewTextOf(lines.nuc.data(), static_cast<long>(lines.nuc.size())),
                      NewTextOf(lines.pep.data(), static_cast<long>(lines.pep.size()))));
}

void BindNucPepBuiltins(interp::BindFn bind) {
  bind(185, bi_AlignNucPepMatch, nullptr);
  bind(216, bi_DynProgNucPepString, nullptr);
  bind(305, bi_NucPepDynProg, nullptr);
  bind(306, bi_NucPepDynProgBack, nullptr);
}

}  // namespace geneprot
