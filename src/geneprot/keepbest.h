// Keeping the m best of a stream of scored items, as both database searches
// of the mass code report them: m slots in order of increasing score, the
// best in the last one, an empty slot scoring 0.
#pragma once

namespace geneprot {

// Makes room for an item of score b among the m slots (score_at(i) the
// score of slot i, 0-based): when b beats slot 0, slot 0's item drops out,
// every following slot whose score b beats strictly moves down by one
// (move(from, to)), and the free slot's index is returned; otherwise -1. An
// item with the same score as a kept one goes below it.
template <typename ScoreAt, typename Move>
long KeepBest(long m, double b, ScoreAt score_at, Move move) {
  if (!(b > score_at(0))) return -1;
  long j = 0;
  for (; j + 1 < m && b > score_at(j + 1); j++) move(j + 1, j);
  return j;
}

}  // namespace geneprot
