// The striped local-score kernels (striped.h) as the score dispatcher runs
// them for DynProgScore's JustScoreByte, JustScoreShort and JustScoreFloat:
// the local score of s1 against s2 under the alignment's matrix, scaled by
// the bound the language variable JustScoreBound holds at each call (85 when
// it is unassigned, not a positive number, or 0).
//
// Each call builds the query's profile afresh, adds the cells it computed to
// totcells and reports no end cell. A score reaching the top of an integer
// kernel's range comes back as the largest double. Errors: "underscores
// cannot be used in sequence alignment" and MapSymbol's, and for the 16-bit
// kernel "JustScoreBound too small for this Dayhoff matrix" when a pair
// would score more than the element holds. The buffers go back on every way
// out, an error or an interrupt included.
#pragma once

namespace seq {

double DynProgScoreSS_Local_Byte(const char* s1, long ls1, const char* s2, long ls2);
double DynProgScoreSS_Local_Short(const char* s1, long ls1, const char* s2, long ls2);
// Ends as soon as a block's best exceeds goal (MAXDOUBLE: never).
double DynProgScoreSS_Local_Float(const char* s1, long ls1, const char* s2, long ls2, double goal);

// The bound of the integer kernels as JustScoreBound gives it.
double JustScoreBound();

}  // namespace seq
