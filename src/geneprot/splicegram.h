// Splice-site scores from k-gram statistics: every base of a DNA sequence
// scored by a site model (position-specific log-odds of the k-grams of a
// window anchored at the base) or by a region model (the summed
// probabilities of the k-grams around the base under two composition
// models). Both give one value per base, in units of 10 log10 of a
// probability: the shape of the per-base vectors of an intron-scoring
// result.
//
// A sequence that lies inside a larger text (a view into the database) is
// extended by the bases around it, so that windows near its ends still see
// real neighbours; a margin stops at the first character that is no base.
#pragma once

#include <cstdint>
#include <vector>

namespace geneprot {

// The longest sequence scored, margins included.
constexpr long MAXGRAMLEN = 25000;

// The k-gram codes of a sequence extended by its margins. gram[t] is the
// code of the k bases starting at extended position t (0-based, t from 0 to
// extendLen - k): the bases read as a number in base 4 (A C G T, U, X and
// anything else counting as A), first base most significant, plus 1.
struct KGramCodes {
  std::vector<int64_t> gram;
  long leftExtend = 0;  // bases of the left margin
  long extendLen = 0;   // left margin + sequence + right margin
};

// Codes the len characters at s, which lie in the text [textBegin,
// textEnd), with margins of at most left and right bases taken from that
// text. Raises "Sequence is longer than 25000 bases" when the extended
// sequence is longer.
KGramCodes GetkGram(const char* textBegin, const char* textEnd, const char* s, long len, long left, long right,
                    int k);

// The k of a probability list of m entries: the smallest k with 4^k >= m
// (0 for m <= 1).
int GramLength(long m);

// 10 log10 of the probability 10^L / (10^L + 1); +0 where 10^L overflows.
double logit(double L);

// The region score of each of the n bases: logit(prior + log10(sumI /
// sumE)), the sums of probI and probE (indexed by code - 1) over the k-grams
// starting within p bases of the base; logit(prior) where none does. The
// sums slide with the window while it moves by one at both ends and are
// summed afresh wherever it is clipped.
std::vector<double> GramRegionScore(const KGramCodes& codes, long n, int k, const double* probI, const double* probE,
                                    long p, double prior);

// The site score of each of the n bases: logit(prior + the sum over the
// site's rows j of rows[j][code of the k-gram at the site's base j]), the
// site placed so that its base left + 1 is the scored base; rows whose
// k-gram lies outside the extended sequence are left out.
std::vector<double> GramSiteScore(const KGramCodes& codes, long n, int k, const std::vector<const double*>& rows,
                                  long left, double prior);

}  // namespace geneprot
