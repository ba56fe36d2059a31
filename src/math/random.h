// The process-wide random generator: a lagged additive generator on 128
// doubles giving uniform numbers in [0, 1), and normal deviates drawn from it
// by the polar method. Every randomised algorithm draws from this one stream,
// so results depend on the seed and on every earlier draw; the stream is the
// same on every build.
#pragma once

namespace math {

constexpr int RANDSIZE = 128;

extern double rand_a[RANDSIZE];  // the state, each element in [0, 1)
extern int randi;                // index of the element produced last
extern double Normal_Rand_2;     // kept second deviate of the polar step; 0 when none

// Resets the state from seed; seed and -seed give the same stream. A kept
// normal deviate survives.
void msrand(int seed);
// The next uniform number in [0, 1).
double mrand();
// The next standard normal deviate.
double Normal_Rand();

}  // namespace math
