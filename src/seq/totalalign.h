// Every alignment between two whole sequences that reaches a goal and shares
// no cell with a better one (TotalAlign, built-in 178): when both sequences
// are one, its internal repeats.
//
// A local pass with affine gaps over the whole matrix keeps one path byte per
// cell (how the cell was reached: diagonally, or by a gap of up to 127
// positions down a column or along a row) and, for every path, an endpoint
// that moves along it while it improves. The endpoints are taken best first;
// each traces its path back through the bytes, clearing them as it goes, so
// that a weaker endpoint's trace stops where it meets an alignment already
// reported.
#pragma once

#include <cstdint>
#include <vector>

#include "interp/host.h"
#include "kernel/object.h"
#include "seq/suffixsort.h"

namespace seq {

// An alignment found: its score and its stretches, as 0-based starts and
// lengths in the two sequences.
struct TotalMatch {
  double sim;
  long start1, len1, start2, len2;
};

// The pass of rows1 (la residues, as rows of simi) against rows2 (lb), a
// dim x dim matrix with gap costs G + (n-1) E. The cell of row k and column
// k + self_shift (the same character when both sequences lie in one text)
// takes no diagonal step. path holds (la + 1) (lb + 1) bytes of scratch.
std::vector<TotalMatch> TotalAlignPass(const uint8_t* rows1, long la, const uint8_t* rows2, long lb,
                                       const double* simi, int dim, double G, double E, double goal, long self_shift,
                                       int8_t* path, PollFn poll);

// The alignments between the whole sequences that hold the two offsets of
// the Match m, under the matrix dm (at least 21 rows, not a DNA matrix):
// a LIST of Match, best endpoints first. The path bytes are working storage.
kernel::ALGEB TotalAlign(kernel::ALGEB m, kernel::ALGEB dm, double goal);

// Built-in 178: TotalAlign(match, dm, goal).
void BindTotalAlign(interp::BindFn bind);

}  // namespace seq
