// Entry points of arbitrary gap-cost alignment: the arguments of DynProgBoth,
// the mapping of the sequences, the gap table, and the results as language
// values.
#include "convex_align.h"

#include <algorithm>
#include <string>
#include <vector>

#include "interp/host.h"
#include "kernel/errors.h"
#include "kernel/records.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "kernel/workstore.h"
#include "seq/convex_dp.h"
#include "seq/dayhoff.h"
#include "seq/dynprog.h"
#include "seq/records.h"

namespace seq {

using namespace kernel;

namespace {

// The two sequences of one alignment, mapped to matrix rows, with the gap
// table of their lengths. Everything that may call into the language (the
// matrix's Mapping and DelCost procedures) runs here, before any working
// storage is taken: such a call may align in turn, and that returns all
// working storage when it ends.
class ConvexInput {
 public:
  ConvexInput(const char* s1, long l1, const char* s2, long l2, ALGEB dmx) : dmx_(dmx) {
    if (l1 > MAXSEQLEN) userror("sequence 1 is too long");
    if (l2 > MAXSEQLEN) userror("sequence 2 is too long");
    // Copied first: the mapping runs procedures, and the results are built
    // from these characters.
    chars1_.assign(s1, static_cast<size_t>(l1));
    chars2_.assign(s2, static_cast<size_t>(l2));
    rows1_ = map_rows(chars1_);
    rows2_ = map_rows(chars2_);
    delCost_ = precompute_scores(dmx, std::max(l1, l2) + 1);
  }

  ConvexProblem problem() const {
    DayMatrixRec* dm = DM_of(dmx_);
    return ConvexProblem{rows1_.data(), rows1_.size(), rows2_.data(), rows2_.size(), dm->Simi(), dm->dim, delCost_};
  }
  // Two buffers for aligned strings, from working storage.
  AlignedPair buffers() const {
    size_t n = (rows1_.size() + rows2_.size()) * sizeof(residue_t);
    return AlignedPair{static_cast<residue_t*>(WorkingStorage(n)), static_cast<residue_t*>(WorkingStorage(n))};
  }
  // An aligned string as text: the characters of the sequence from begin,
  // "_" at the gaps.
  static std::string text(const residue_t* cols, index_t length, const std::string& chars, index_t begin) {
    std::string out(length, '_');
    for (index_t k = 0; k < length; k++)
      if (cols[k] != GAP_MARK) out[k] = chars[begin++];
    return out;
  }
  const std::string& chars1() const { return chars1_; }
  const std::string& chars2() const { return chars2_; }

 private:
  std::vector<residue_t> map_rows(const std::string& chars) const {
    std::vector<residue_t> rows(chars.size());
    for (size_t k = 0; k < chars.size(); k++) {
      if (chars[k] == '_') userror("underscores cannot be used in sequence alignment");
      rows[k] = static_cast<residue_t>(MapSymbol(static_cast<unsigned char>(chars[k]), dmx_));
    }
    return rows;
  }

  ALGEB dmx_;
  std::string chars1_, chars2_;
  std::vector<residue_t> rows1_, rows2_;
  const score_t* delCost_ = nullptr;
};

ALGEB range(index_t from, index_t to) {
  return New3(RANGE, Newint(static_cast<long>(from)), Newint(static_cast<long>(to)));
}
// A stretch as the range of its 1-based positions.
ALGEB range_of(const Stretch& s) { return range(s.begin + 1, s.end); }

// The mode a modifier of DynProgBoth selects: a name that is Local or Global,
// or a string that begins one of them (Local first); in a set, the last.
int modifier_mode(ALGEB modifier) {
  int mode = Local;
  if (modifier == nullptr) return mode;
  long count = 1;
  ALGEB* elems = &modifier;
  if (is_kind(modifier, SET)) {
    count = LENGTH(S(modifier, 1)) - 1;
    elems = &S(S(modifier, 1), 1);
  }
  for (long k = 0; k < count; k++) {
    ALGEB e = elems[k];
    if (!is_string(e)) userror("modifier must be a string");
    if (interp::matches_keyword(e, "Local")) mode = Local;
    else if (interp::matches_keyword(e, "Global")) mode = Global;
    else userror2(e, "is an invalid or inconsistent modifier");
  }
  return mode;
}

}  // namespace

ALGEB DynProgBoth(ALGEB t) {
  constexpr const char* kInvalid = "invalid arguments for DynProgBoth";
  long nargs = LENGTH(t) - 1;
  if (nargs < 3 || nargs > 4) userror(kInvalid);
  ALGEB x = S(t, 1), y = S(t, 2), dmx = S(t, 3);
  ALGEB modifier = nargs == 4 ? S(t, 4) : nullptr;
  if (!is_string(x) || !is_string(y) || !is_kind(dmx, DAYMATRIX)) userror(kInvalid);
  if (modifier != nullptr && !is_string(modifier) && !is_kind(modifier, SET)) userror(kInvalid);
  if (!HasDelCost(DM_of(dmx))) userror("not available for affine gaps");
  const int mode = modifier_mode(modifier);

  ConvexInput in(interp::toCharptr(x), interp::charlen(x), interp::toCharptr(y), interp::charlen(y), dmx);
  score_t sim;
  Stretch q{0, in.chars1().size()}, d{0, in.chars2().size()};
  std::string a1, a2;
  {
    WorkingStorageScope scope;
    ConvexProblem p = in.problem();
    AlignedPair out = in.buffers();
    sim = mode == Local ? DynProgrBoth_convex_local(p, &out, &q, &d) : DynProgrBoth_convex_global(p, &out);
    a1 = ConvexInput::text(out.query_out, out.length, in.chars1(), q.begin);
    a2 = ConvexInput::text(out.db_out, out.length, in.chars2(), d.begin);
  }
  ALGEB r1 = range_of(q), r2 = range_of(d);
  ALGEB t1 = NewTextOf(a1.data(), static_cast<long>(a1.size()));
  ALGEB t2 = NewTextOf(a2.data(), static_cast<long>(a2.size()));
  return New2(LIST, New6(EXPSEQ, NewNumber(sim), r1, r2, t1, t2));
}

ALGEB DynProgScore_Convex(const char* s1, long l1, const char* s2, long l2, ALGEB dm, int mode, long minlen,
                          bool justscore) {
  if (mode != Local && mode != Global) userror("alignment mode not supported");
  if (minlen > 0) userror("invalid combination of modes");
  ConvexInput in(s1, l1, s2, l2, dm);
  score_t sim;
  Stretch q{0, static_cast<index_t>(l1)}, d{0, static_cast<index_t>(l2)};
  {
    WorkingStorageScope scope;
    ConvexProblem p = in.problem();
    sim = mode == Local ? DynProgrScore_convex_local(p, &q, &d) : DynProgrScore_convex_global(p);
  }
  if (justscore) return New2(LIST, New2(EXPSEQ, NewNumber(sim)));
  ALGEB r1 = range_of(q), r2 = range_of(d);
  return New2(LIST, New4(EXPSEQ, NewNumber(sim), r1, r2));
}

ALGEB DynProgStrings_Convex(const char* s1, long l1, const char* s2, long l2, double target, ALGEB dm) {
  ConvexInput in(s1, l1, s2, l2, dm);
  score_t sim;
  std::string a1, a2;
  {
    WorkingStorageScope scope;
    ConvexProblem p = in.problem();
    AlignedPair out = in.buffers();
    sim = DynProgrStrings_convex_global(p, target, &out);
    a1 = ConvexInput::text(out.query_out, out.length, in.chars1(), 0);
    a2 = ConvexInput::text(out.db_out, out.length, in.chars2(), 0);
  }
  if (sim > target + 1)
    userror2(NewNumber(sim), "DynProgStrings finds a higher score, Alignment is probably erroneous");
  ALGEB t1 = NewTextOf(a1.data(), static_cast<long>(a1.size()));
  ALGEB t2 = NewTextOf(a2.data(), static_cast<long>(a2.size()));
  return New2(LIST, New4(EXPSEQ, NewNumber(sim), t1, t2));
}

namespace {

ALGEB bi_DynProgBoth(interp::BuiltinArgs& b) { return DynProgBoth(b.t); }

}  // namespace

void BindConvexBuiltins(interp::BindFn bind) { bind(269, bi_DynProgBoth, nullptr); }

}  // namespace seq
