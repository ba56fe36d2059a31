// The distribution of the number of changes: N objects in up to four groups
// of given sizes are put in a random order; a change is a neighbouring pair
// from different groups. Entry l of the distribution is the probability of l
// changes, l = 0 .. N-1.
//
// It is computed by a recurrence over every smaller configuration of group
// sizes (a state: the sizes sorted ascending, each within the given one),
// one layer of probabilities per number of changes.
#pragma once

namespace algo {

// The most states the recurrence takes on (2^28).
constexpr double MAX_H = 268435456.0;

// The number of states of the sorted sizes m[0] <= m[1] <= m[2] <= m[3], by
// its closed form.
double TPIStateCount(const long m[4]);

// The distribution for the sorted sizes m (m[2] > 0, at most MAX_H states),
// written to distribution[0 .. N-1], N the sum of the sizes. Its scratch
// memory comes from working storage, which it hands back. False when the
// interrupt flag is found set at the start of a layer. With printlevel above
// 2 it prints the state count, above 3 every entry, on standard output.
bool TPIDistr(const long m[4], long printlevel, double* distribution);

}  // namespace algo
