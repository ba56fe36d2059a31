// TotalAlign: the forward pass with its path bytes and moving endpoints, the
// traceback that clears what it passes, and built-in 178.
#include "seq/totalalign.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "kernel/errors.h"
#include "kernel/names.h"
#include "kernel/records.h"
#include "kernel/session.h"
#include "kernel/store.h"
#include "kernel/workstore.h"
#include "seq/alphabet.h"
#include "seq/codon_align.h"
#include "seq/database.h"
#include "seq/dayhoff.h"
#include "seq/dynprog.h"
#include "seq/records.h"
#include "seq/scratch.h"

namespace seq {

using namespace kernel;

namespace {

// Path bytes: how a cell was reached.
constexpr int8_t PATH_END = 0;      // no path, or where one starts
constexpr int8_t PATH_MATCH = -128;  // diagonally; n > 0: a gap of n rows; -n: of n columns
constexpr long kLongestGap = 127;
constexpr int32_t NO_ENDPOINT = -1;

// The best alignment ending in a cell, and the endpoint of its path.
struct Cell {
  double simil;
  int32_t last;
};
// A gap running into a cell: its score, the endpoint of the path it left,
// and the row or column where it opened.
struct Gap {
  double simil;
  int32_t last;
  long from;
};
struct Endpoint {
  double simil;
  long i, j;
};

// The byte of a gap of n positions (down a column: sign 1; along a row: -1);
// a gap too long to record ends the path.
int8_t gap_byte(long n, int sign) { return n > kLongestGap ? PATH_END : static_cast<int8_t>(sign * n); }

}  // namespace

std::vector<TotalMatch> TotalAlignPass(const uint8_t* rows1, long la, const uint8_t* rows2, long lb,
                                       const double* simi, int dim, double G, double E, double goal, long self_shift,
                                       int8_t* path, PollFn poll) {
  const size_t width = static_cast<size_t>(lb + 1);
  auto byte_at = [path, width](long k, long l) -> int8_t& { return path[static_cast<size_t>(k) * width + static_cast<size_t>(l)]; };
  std::vector<Cell> prev = Scratch<Cell>(width, Cell{0, NO_ENDPOINT}), cur = prev;
  std::vector<Gap> colgap = Scratch<Gap>(width, Gap{MINUSINF, NO_ENDPOINT, 0});
  std::vector<Endpoint> ends;
  for (long l = 0; l <= lb; l++) byte_at(0, l) = PATH_END;

  for (long k = 1; k <= la; k++) {
    if (poll != nullptr) poll();
    const double* scores = simi + static_cast<long>(rows1[k - 1]) * dim;
    Gap rowgap{MINUSINF, NO_ENDPOINT, 0};
    cur[0] = Cell{0, NO_ENDPOINT};
    byte_at(k, 0) = PATH_END;
    for (long l = 1; l <= lb; l++) {
      const Cell above = prev[static_cast<size_t>(l)], left = cur[static_cast<size_t>(l - 1)];
      const Cell diagonal = prev[static_cast<size_t>(l - 1)];
      Gap& col = colgap[static_cast<size_t>(l)];
      if (above.simil + G > col.simil + E) col = Gap{above.simil + G, above.last, k - 1};
      else col.simil += E;
      if (left.simil + G > rowgap.simil + E) rowgap = Gap{left.simil + G, left.last, l - 1};
      else rowgap.simil += E;
      // The better gap; along the row only when strictly better.
      Cell c;
      int8_t byte;
      if (rowgap.simil > col.simil) {
        c = Cell{rowgap.simil, rowgap.last};
        byte = gap_byte(l - rowgap.from, -1);
      } else {
        c = Cell{col.simil, col.last};
        byte = gap_byte(k - col.from, 1);
      }
      // A text position never aligns with itself.
      if (l != k + self_shift) {
        const double pair = scores[rows2[l - 1]];
        const double v = diagonal.simil + pair;
        if (v > c.simil) {
          c = Cell{v, diagonal.last};
          byte = PATH_MATCH;
          if (v >= goal && pair > 0) {
            if (c.last != NO_ENDPOINT && v >= ends[static_cast<size_t>(c.last)].simil) {
              ends[static_cast<size_t>(c.last)] = Endpoint{v, k, l};
            } else {
              // Cells refer to endpoints by a 32-bit index.
              if (ends.size() >= static_cast<size_t>(INT32_MAX)) userror("ran out of memory");
              ends.push_back(Endpoint{v, k, l});
              c.last = static_cast<int32_t>(ends.size() - 1);
            }
          }
        }
      }
      if (c.simil < 0) {
        c = Cell{0, NO_ENDPOINT};
        byte = PATH_END;
      }
      cur[static_cast<size_t>(l)] = c;
      byte_at(k, l) = byte;
    }
    std::swap(prev, cur);
  }

  // Best endpoints first (equal ones in the order they were made).
  std::stable_sort(ends.begin(), ends.end(), [](const Endpoint& a, const Endpoint& b) { return a.simil > b.simil; });
  std::vector<TotalMatch> found;
  for (const Endpoint& e : ends) {
    long k = e.i, l = e.j, start1 = k, start2 = l;
    double sum = 0, best = 0;
    for (int8_t byte = byte_at(k, l); byte != PATH_END; byte = byte_at(k, l)) {
      byte_at(k, l) = PATH_END;
      if (byte == PATH_MATCH) {
        sum += simi[static_cast<long>(rows1[k - 1]) * dim + rows2[l - 1]];
        k--, l--;
      } else {
        const long n = byte > 0 ? byte : -byte;
        sum += G + static_cast<double>(n - 1) * E;
        if (byte > 0) k -= n;
        else l -= n;
      }
      if (sum > best) best = sum, start1 = k, start2 = l;
    }
    if (best >= goal) found.push_back(TotalMatch{best, start1, e.i - start1, start2, e.j - start2});
  }
  return found;
}

namespace {

constexpr long kLongestSequence = MAXSEQLEN - 1;

bool is_amino(char c) { return ChartoPos[static_cast<unsigned char>(c)] >= 0; }

// The whole sequence that holds offset off of DB's text: the run of
// amino-acid letters around it, within the text that holds it.
struct WholeSequence {
  const char* chars;
  long len;
};
WholeSequence sequence_around(const DatabaseRec* db, long off, const char* invalid) {
  TextSpan span;
  if (!TextSpanAt(db, off, span)) userror(invalid);
  const char* p = TextAt(db->string, off);
  const char* from = p;
  while (from > span.start && is_amino(from[-1])) from--;
  const char* to = p;
  while (to < span.end && is_amino(*to)) to++;
  if (to - from > kLongestSequence) userror("Sequence too long to align");
  return WholeSequence{from, to - from};
}

std::vector<uint8_t> rows_of(const WholeSequence& s) {
  std::vector<uint8_t> rows = Scratch<uint8_t>(static_cast<size_t>(s.len));
  for (long k = 0; k < s.len; k++) rows[static_cast<size_t>(k)] = static_cast<uint8_t>(ChartoPos[static_cast<unsigned char>(s.chars[k])]);
  return rows;
}

}  // namespace

ALGEB TotalAlign(ALGEB m, ALGEB dmx, double goal) {
  DayMatrixRec* dm = DM_of(dmx);
  const DatabaseRec* db = DB_of(DatabaseOf(nullptr));
  const MatchRec* mr = Match_of(m);
  const WholeSequence s1 = sequence_around(db, mr->Offset1, "offset1 in match is invalid");
  const WholeSequence s2 = sequence_around(db, mr->Offset2, "offset2 in match is invalid");
  const std::vector<uint8_t> rows1 = rows_of(s1), rows2 = rows_of(s2);
  const long shift = TextOffset(s1.chars, s2.chars);
  auto* path = static_cast<int8_t*>(
      WorkingStorage(static_cast<uint64_t>(s1.len + 1) * static_cast<uint64_t>(s2.len + 1)));
  std::vector<TotalMatch> found = RefusingExhaustion([&] {
    return TotalAlignPass(rows1.data(), s1.len, rows2.data(), s2.len, dm->Simi(), dm->dim, dm->FixedDel, dm->IncDel,
                          goal, shift, path, PollInterrupt);
  });
  WSReturn();
  const float pam = static_cast<float>(dm->PamNumber);
  ALGEB elems = Newl1(found.size() + 1, EXPSEQ);
  for (size_t k = 0; k < found.size(); k++) {
    const TotalMatch& t = found[k];
    S(elems, static_cast<long>(k) + 1) =
        NewMatch(t.sim, TextOffset(s1.chars + t.start1, db->string), TextOffset(s2.chars + t.start2, db->string),
                 pam, 0, static_cast<int32_t>(t.len1), static_cast<int32_t>(t.len2));
  }
  return New2(LIST, elems);
}

namespace {

ALGEB bi_TotalAlign(interp::BuiltinArgs& b) {
  ALGEB m = b.a(1), dm = b.a(2), goal = b.a(3);
  if (!is_kind(m, MATCH) || !is_kind(dm, DAYMATRIX) || !numeric(goal)) interp::wrong_type(b);
  if (IsNucleotideType(DM_of(dm)->type)) userror("Total alignment not implemented for DNA");
  // Residues index the matrix by their amino-acid number.
  if (DM_of(dm)->dim <= UNKNOWN_AA) interp::wrong_type(b);
  // A gap-cost procedure leaves FixedDel and IncDel 0: gaps would be free.
  if (HasDelCost(DM_of(dm))) userror("TotalAlign needs fixed gap costs");
  return TotalAlign(m, dm, DBL(goal));
}

}  // namespace

void BindTotalAlign(interp::BindFn bind) { bind(178, bi_TotalAlign, nullptr); }

}  // namespace seq
