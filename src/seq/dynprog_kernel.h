// The two-lane local kernel: the double-precision local score with its end
// cell, computing the two halves of sequence 1 side by side (positions v and
// v + segLength share one vector of two doubles).
//
// Its best score equals the general pass's bit for bit. Its end cell is the
// first cell in column order that reaches the best score (the general pass
// takes the first in row order), and a goal stops it only when strictly
// exceeded. Reads the alignment state (Align()) for the matrix.
#pragma once

namespace seq {

// The kernel of this build: the SSE2 form on x86-64, else the scalar one.
double DynProgScoreSS_Local(const char* s1, long ls1, const char* s2, long ls2, int* Max1, int* Max2, int mode,
                            double goal);
// The scalar form: the same operations in the same order, one lane at a time.
double DynProgScoreSS_Local_Scalar(const char* s1, long ls1, const char* s2, long ls2, int* Max1, int* Max2,
                                   double goal);
#if defined(__SSE2__)
// The SSE2 form: packed double operations, two lanes at a time.
double DynProgScoreSS_Local_SSE2(const char* s1, long ls1, const char* s2, long ls2, int* Max1, int* Max2,
                                 double goal);
#endif

}  // namespace seq
