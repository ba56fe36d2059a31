// Codon-level alignment through the store: the scaled matrix of a DayMatrix,
// matches built as Match records, the codon routes of the alignment entry
// points and built-in 169.
#include "seq/codon_align.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "kernel/errors.h"
#include "kernel/names.h"
#include "kernel/output.h"
#include "kernel/records.h"
#include "kernel/session.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "seq/codon_dp.h"
#include "seq/database.h"
#include "seq/dynprog.h"
#include "seq/records.h"
#include "seq/scratch.h"

namespace seq {

using namespace kernel;

namespace {

// One message for a Match whose offsets or lengths do not fit the database text.
constexpr const char* kBadMatch = "incomplete or incorrect Match information";

// The scaled form of a codon matrix.
std::unique_ptr<IntMatrix> codon_matrix(ALGEB dmx) {
  // Only a 64-dimension matrix, one row per codon, is accepted; a failed integer scaling by
  // MakeIntMatrix64 gets the same message as a wrong dimension.
  DayMatrixRec* dm = DM_of(dmx);
  auto im = std::make_unique<IntMatrix>();
  if (dm->dim != 64 || !MakeIntMatrix64(dm->Simi(), dm->FixedDel, dm->IncDel, *im))
    userror("invalid Dayhoff matrix for codon alignment");
  return im;
}

void check_length(long n) {
  if (n > MAXCODONSEQ) userror("sequence too long for codon alignment");
}

// The division runs in float, so scores carry float precision: cost 1234 with factor 100 gives
// about 12.34.
float scaled_down(int64_t cost, int64_t factor) { return static_cast<float>(cost) / static_cast<float>(factor); }

// The matches with the shorter sequence along the columns, given back in the
// order of the arguments.
std::vector<CodonMatch> matches_of(const char* x, long lX, const char* y, long lY, const IntMatrix& im, double goal) {
  check_length(lX);
  check_length(lY);
  std::vector<uint8_t> cx = CodonBaseCodes(x, lX), cy = CodonBaseCodes(y, lY);
  // AllMatchesDP takes the shorter sequence first, along the columns; equal lengths keep the
  // argument order.
  if (lY >= lX) return AllMatchesDP(cx.data(), lX, cy.data(), lY, im, goal, PollInterrupt);
  std::vector<CodonMatch> ms = AllMatchesDP(cy.data(), lY, cx.data(), lX, im, goal, PollInterrupt);
  // Each match from the exchanged call is rebuilt with its two sequences' bounds exchanged, so
  // fromx and tox refer to x again.
  for (CodonMatch& m : ms) m = CodonMatch{m.cost, m.fromy, m.toy, m.fromx, m.tox};
  return ms;
}

// A stretch of a Match for GetAllMatches: the run of bases from offset off,
// at most len of them (len < 1: to the end of the run), inside its text.
const char* match_stretch(const DatabaseRec* db, long off, long len, long* bases) {
  TextSpan span;
  // off must fall inside a text span; room counts the characters from off to that span's end.
  if (!TextSpanAt(db, off, span)) userror(kBadMatch);
  const char* p = TextAt(db->string, off);
  long room = static_cast<long>(span.end - p);
  if (len >= 1 && len > room) userror(kBadMatch);
  *bases = CodonBaseRun(p, len >= 1 ? len : room);
  return p;
}

ALGEB range(long from, long to) { return New3(RANGE, Newint(from), Newint(to)); }

}  // namespace

bool IsNucleotideType(ALGEB type) {
  // A NAME or a TEXT of exactly the ten characters Nucleotide; anything else is false.
  if (is_kind(type, NAME)) return std::strcmp(NAMECHARS(type), "Nucleotide") == 0;
  return is_kind(type, TEXT) && TEXTLEN(type) == 10 && std::memcmp(TEXTCHARS(type), "Nucleotide", 10) == 0;
}

ALGEB GetAllMatches(const char* x, long lX, const char* y, long lY, const char* text, ALGEB dm, double goal) {
  std::unique_ptr<IntMatrix> im = codon_matrix(dm);
  std::vector<CodonMatch> ms = matches_of(x, lX, y, lY, *im, goal);
  const float pam = static_cast<float>(DM_of(dm)->PamNumber);
  // Match k goes to slot k + 1; its offsets are measured from text and its lengths are end minus
  // start.
  ALGEB elems = Newl1(ms.size() + 1, EXPSEQ);
  for (size_t k = 0; k < ms.size(); k++) {
    const CodonMatch& m = ms[k];
    S(elems, static_cast<long>(k) + 1) =
        NewMatch(scaled_down(m.cost, im->Factor), TextOffset(x + m.fromx, text), TextOffset(y + m.fromy, text),
                 pam, 0, m.tox - m.fromx, m.toy - m.fromy);
  }
  return New2(LIST, elems);
}

ALGEB CodonDynProgScore(const char* s1, long l1, const char* s2, long l2, ALGEB dm, int mode, bool justscore) {
  if (CodonBaseRun(s1, l1) < l1) userror("Sequence1 contains non DNA/RNA codes");
  if (CodonBaseRun(s2, l2) < l2) userror("Sequence2 contains non DNA/RNA codes");
  if (mode != Local && mode != Global) userror("DNA/DNA alignment, only Local/Global are implemented");
  std::unique_ptr<IntMatrix> im = codon_matrix(dm);
  double sim;
  long from1 = 1, to1 = l1, from2 = 1, to2 = l2;
  // Global keeps the starts at 1; BaseDynProgr writes the ends it reached into len.
  if (mode == Global) {
    std::vector<uint8_t> c1 = CodonBaseCodes(s1, l1), c2 = CodonBaseCodes(s2, l2);
    long len[2] = {l1, l2};
    sim = BaseDynProgr(c1.data(), l1, c2.data(), l2, *im, len, PollInterrupt);
    to1 = len[0];
    to2 = len[1];
  } else {
    // A goal of -1 is expected to yield just the best match; its 0-based starts become 1-based and
    // its ends stay, so fromx 4, tox 10 gives 5..10.
    std::vector<CodonMatch> best = matches_of(s1, l1, s2, l2, *im, -1);
    if (best.size() != 1) userror("unexpected failure in GetAllMatches");
    const CodonMatch& m = best[0];
    sim = scaled_down(m.cost, im->Factor);
    from1 = m.fromx + 1, to1 = m.tox, from2 = m.fromy + 1, to2 = m.toy;
  }
  // With justscore the result is [sim] alone, with no ranges.
  if (justscore) return New2(LIST, New2(EXPSEQ, NewNumber(sim)));
  return New2(LIST, New4(EXPSEQ, NewNumber(sim), range(from1, to1), range(from2, to2)));
}

ALGEB BaseSprintMatch(const char* x, long lX, const char* y, long lY, ALGEB dm, double Sim) {
  if (std::min(lX, lY) < 1) userror(kBadMatch);
  if (CodonBaseRun(x, lX) < lX || CodonBaseRun(y, lY) < lY) userror("extraneous characters within match");
  check_length(lX);
  check_length(lY);
  std::unique_ptr<IntMatrix> im = codon_matrix(dm);
  // The shorter stretch runs along the columns.
  const bool swapped = lY < lX;
  const char* sx = swapped ? y : x;
  const char* sy = swapped ? x : y;
  const long nx = std::min(lX, lY), ny = std::max(lX, lY);
  std::vector<uint8_t> cx = CodonBaseCodes(sx, nx), cy = CodonBaseCodes(sy, ny);
  std::optional<SprintBand> band;
  double o;
  // The band width doubles from min(nx, 8) until the banded cost comes within 0.06 of Sim. It
  // fails once w passes nx, or passes nx / 2 when nx > 16: for nx = 40, widths 8 and 16 are tried
  // and 32 fails.
  for (long w = std::min(nx, 8L);; w *= 2) {
    if ((nx > 16 && nx / 2 < w) || nx < w) userror("Strange match, cannot Sprint it");
    band.emplace(nx, ny, w);
    int64_t cost = DoBaseSprint(cx.data(), nx, cy.data(), ny, w, *im, *band, PollInterrupt);
    o = static_cast<double>(cost) / static_cast<double>(im->Factor);
    if (o + 0.06 > Sim) break;
  }
  // A result more than 0.06 above Sim is reported on stdout and refused.
  if (o - 0.06 > Sim) {
    kernel::SayOnStdout("DynProgStrings achieved %.3f instead of %.3f\n", o, Sim);
    userror("Match reproduction failed");
  }
  std::string a1, a2;
  // The strings come from the band of the last pass; a false return is reported as an over-long
  // deletion.
  if (!RefusingExhaustion([&] { return EncodeBaseSprint(sx, nx, sy, ny, *band, a1, a2); }))
    userrorf("Match has deletion longer than %ld characters", MaxDelLen - 1);
  // Swapping back makes a1 follow x and a2 follow y.
  if (swapped) std::swap(a1, a2);
  ALGEB t1 = NewTextOf(a1.data(), static_cast<long>(a1.size()));
  ALGEB t2 = NewTextOf(a2.data(), static_cast<long>(a2.size()));
  return New2(LIST, New4(EXPSEQ, NewNumber(o), t1, t2));
}

namespace {

using interp::BuiltinArgs;

ALGEB bi_GetAllMatches(BuiltinArgs& b) {
  ALGEB m = b.a(1), dm = b.a(2), goal = b.a(3);
  if (!is_kind(m, MATCH) || !is_kind(dm, DAYMATRIX) || !numeric(goal)) interp::wrong_type(b);
  // Both stretches are read from the current database, and the Match offsets are taken in its
  // text.
  const DatabaseRec* db = DB_of(DatabaseOf(nullptr));
  if (!IsNucleotideType(DM_of(dm)->type)) userror("GetAllMatches requires a nucleotide DM");
  const MatchRec* mr = Match_of(m);
  long lX, lY;
  const char* x = match_stretch(db, mr->Offset1, mr->Length1, &lX);
  const char* y = match_stretch(db, mr->Offset2, mr->Length2, &lY);
  return GetAllMatches(x, lX, y, lY, db->string, dm, DBL(goal));
}

}  // namespace

// Only built-in 169 is bound here, with no second function.
void BindCodonBuiltins(interp::BindFn bind) { bind(169, bi_GetAllMatches, nullptr); }

}  // namespace seq
