// Alignment under an arbitrary gap cost: a gap of length k scores delCost[k-1],
// any table that is negative, non-increasing and convex (each further gap
// position costs no more than the one before).
//
// The first sequence is the query (length m, the columns j = 0..m), the second
// the db (length n, the rows i = 0..n); a db residue selects the row of the
// score matrix. Gap candidates are kept on one stack per row and per column:
// because of the table's shape, an older candidate that is at least as good
// as a newer one at some position stays so at every later position, so each
// stack holds only candidates that win somewhere, each for one interval of
// positions, and a cell costs amortised O(1) stack operations plus at most one
// bisection per stack.
//
// Problems of at most bufferSize cells keep the whole score matrix and trace
// back through it; larger ones keep two rows and rebuild the alignment by
// divide and conquer on the db against a known target score.
//
// Scores lie on the matrix's 2^-bits grid, so every comparison below is an
// exact equality or inequality of doubles.
//
// Memory (score buffer, stack references, stack chunks) is taken from working
// storage and left to the caller to return (WSReturn). No routine here calls
// into the interpreter except to poll for the interrupt key once per row.
#pragma once

#include <cstddef>
#include <cstdint>

namespace seq {

using score_t = double;
using index_t = uint64_t;
// A residue as the row or column of the score matrix (dimensions up to 130);
// GAP_MARK stands for a gap in an aligned string.
using residue_t = uint16_t;
constexpr residue_t GAP_MARK = 0xFFFF;

constexpr index_t HIRSCHBERG_BUFFER_SIZE = 1000000;  // doubles of the score buffer
constexpr int STACK_POOL_CHUNK_ELEMENTS = 1021;

// ---- candidate stacks ------------------------------------------------------------

struct stack_pool_chunk_t;

// A gap candidate: a gap opened after the cell at start_index whose score is
// start_score. From the top of its stack, start_index decreases and
// valid_until increases: each element is the best gap source from where the
// one above it stops up to its own valid_until.
struct stack_element_t {
  score_t start_score;
  index_t start_index;
  index_t valid_until;
  stack_element_t* next;      // the element below (or the next free one)
  stack_pool_chunk_t* chunk;  // the chunk that owns the element
};

struct stack_pool_chunk_t {
  stack_element_t* free;     // this chunk's free list
  stack_pool_chunk_t* next;  // the chunks form a ring
  stack_element_t elements[STACK_POOL_CHUNK_ELEMENTS];
};

// The stack elements of one call: chunks in a ring, each with its own free
// list. A push takes an element from the chunk of the stack's top (for an
// empty stack, the chunk that last had an element back), else from the
// first chunk of the ring after it that has one; a new chunk is made only
// when every chunk is full. A popped element goes back to its own chunk.
class StackPool {
 public:
  StackPool();
  StackPool(const StackPool&) = delete;
  StackPool& operator=(const StackPool&) = delete;

  stack_element_t* push(stack_element_t* top, score_t score, index_t start, index_t valid_until);
  // Returns the top element and gives the one below.
  stack_element_t* pop(stack_element_t* top);
  // Returns every element of the stack.
  void clear(stack_element_t* top);

  long chunks() const { return chunks_; }
  long live() const { return live_; }
  long peak() const { return peak_; }  // the most elements in use at once

 private:
  stack_pool_chunk_t* new_chunk();
  stack_element_t* take(stack_pool_chunk_t* from);

  stack_pool_chunk_t* spare_;  // has a free element unless every chunk is full
  long chunks_ = 0, live_ = 0, peak_ = 0;
};

// Offers the candidate (current_score, current_j) at position current_j to a
// stack whose positions run up to last_index, and returns the new top.
stack_element_t* DynProgr_convex_updateStack(stack_element_t* stack, StackPool& pool, score_t current_score,
                                             index_t current_j, index_t last_index, const score_t* delCost);
// The last position in [x0 + 1, v] where the candidate (c, x0) is at least as
// good as (s, k), given that it is better at x0 + 1 and worse at v; an exact
// equality met on the way ends the search there.
index_t DynProgr_convex_bisect(score_t s, index_t k, score_t c, index_t x0, index_t v, const score_t* delCost);

// ---- the alignments ----------------------------------------------------------------

// How a call used its stack pool, for tests and benchmarks.
struct PoolCounts {
  long chunks = 0;  // chunks made
  long peak = 0;    // the most stack elements in use at once
};

// The inputs every alignment takes.
struct ConvexProblem {
  const residue_t* query;
  index_t queryLen;
  const residue_t* db;
  index_t dbLen;
  const score_t* matrix;  // dim x dim, row-major: matrix[dim * db + query]
  int dim;
  const score_t* delCost;  // at least max(queryLen, dbLen) entries
  index_t bufferSize = HIRSCHBERG_BUFFER_SIZE;
  PoolCounts* counts = nullptr;  // filled when given
};

// An aligned stretch: positions begin..end-1 (0-based) of a sequence.
struct Stretch {
  index_t begin = 0, end = 0;
};

// Aligned strings: the caller gives two buffers of queryLen + dbLen
// elements; the alignment's columns are written at their start, a residue as
// its matrix index and a gap as GAP_MARK.
struct AlignedPair {
  residue_t* query_out;
  residue_t* db_out;
  index_t length = 0;  // columns written
};

score_t DynProgrScore_convex_global(const ConvexProblem& p);
// A best local score of 0 (or an empty sequence) gives empty stretches: at
// 1 in both sequences for 0, at 0 for an empty sequence.
score_t DynProgrScore_convex_local(const ConvexProblem& p, Stretch* query, Stretch* db);
score_t DynProgrBoth_convex_global(const ConvexProblem& p, AlignedPair* out);
score_t DynProgrBoth_convex_local(const ConvexProblem& p, AlignedPair* out, Stretch* query, Stretch* db);
// A global alignment scoring target, rebuilt by divide and conquer (or, when
// the whole matrix fits, the best global alignment, whatever its score).
score_t DynProgrStrings_convex_global(const ConvexProblem& p, score_t target, AlignedPair* out);

}  // namespace seq
