// The cut of an alignment into scored regions, and its counts.
#include "npregions.h"

#include <algorithm>
#include <climits>

#include "geneprot/npimage.h"
#include "geneprot/nprender.h"
#include "seq/alphabet.h"

namespace geneprot {

namespace {

// The score of a codon against an amino acid: 0 for an undetermined codon
// or amino acid, the stop similarity for a stop codon.
double codon_score(const char* codon, char aa, const NPDayCosts& costs) {
  int c = seq::CodonToInt(codon[0], codon[1], codon[2]);
  if (c == seq::UNKNOWN_AA) return 0;
  if (c == seq::STOP_AA) return costs.StopSimil;
  int p = PepCode(aa);
  if (p == seq::UNKNOWN_AA) return 0;
  return costs.Simi[c * costs.dim + p];
}

class RegionWalk {
 public:
  RegionWalk(const NPAlignment& a, long lNuc, long lPep, const char* nuc, const char* pep, const NPDayCosts* costs)
      : a_(a), lNuc_(lNuc), lPep_(lPep), nuc_(nuc), pep_(pep), costs_(nuc != nullptr && pep != nullptr ? costs : nullptr),
        gapCosts_(costs) {}

  std::vector<NPRegion> run() {
    for (;;) {
      // The next event: a nucleotide gap or the end, an intron that comes
      // sooner, a peptide gap that comes sooner still (in nucleotides).
      NPRegionType type = NPRegionType::ALIGN;
      long at = end_position();
      if (ng_ < a_.nucGaps.size()) {
        type = NPRegionType::NUCGAP;
        at = a_.nucGaps[ng_].from;
      }
      if (in_ < a_.introns.size() && a_.introns[in_].from < at) {
        type = NPRegionType::INTRON;
        at = a_.introns[in_].from;
      }
      long len = at - np_;
      // A peptide gap that ends the match comes before the end.
      if (pg_ < a_.pepGaps.size()) {
        long gap = 3 * (a_.pepGaps[pg_].from - pp_) - left_;
        if (gap < len || (gap == len && type == NPRegionType::ALIGN)) {
          type = NPRegionType::PEPGAP;
          len = gap;
        }
      }
      if (len > 0) aligned(len);
      switch (type) {
        case NPRegionType::NUCGAP: nucleotide_gap(a_.nucGaps[ng_++]); break;
        case NPRegionType::INTRON: intron(a_.introns[in_++]); break;
        case NPRegionType::PEPGAP: peptide_gap(a_.pepGaps[pg_++]); break;
        case NPRegionType::ALIGN: return out_;
      }
    }
  }

 private:
  // Where the match ends: after its last nucleotide, or, when its length is
  // unknown, where the walk stands once the lists are used up.
  long end_position() const {
    if (lNuc_ > 0) return lNuc_ + 1;
    bool more = ng_ < a_.nucGaps.size() || in_ < a_.introns.size() || pg_ < a_.pepGaps.size();
    return more ? LONG_MAX / 4 : np_;
  }

  void emit(NPRegionType type, double score, long nucs, long aas) { out_.push_back(NPRegion{type, score, nucs, aas}); }

  // A codon completed with its third base: scored against amino acid pp + done.
  double completed(const char* codon, long done) {
    if (costs_ == nullptr) return 0;
    if (pp_ + done > lPep_) ListsDoNotDescribeMatch();
    return codon_score(codon, pep_[pp_ + done - 1], *costs_);
  }

  // len nucleotides aligned from np: the carried codon completed first,
  // then whole codons, the bases left over carried on. Without sequences
  // only the counts are taken, whatever len.
  void aligned(long len) {
    if (costs_ != nullptr && np_ - 1 + len > lNuc_) ListsDoNotDescribeMatch();
    const char* bases = costs_ != nullptr ? nuc_ + np_ - 1 : nullptr;
    long used = std::min<long>(len, 3 - left_), codons = 0;
    double score = 0;
    for (long k = 0; k < used; k++) carried_[left_ + k] = bases != nullptr ? bases[k] : 'X';
    left_ += static_cast<int>(used);
    if (left_ == 3) {
      score += completed(carried_, codons++);
      left_ = 0;
      const long whole = (len - used) / 3;
      for (long k = 0; bases != nullptr && k < whole; k++) score += completed(bases + used + 3 * k, codons + k);
      codons += whole;
      used += 3 * whole;
      left_ = static_cast<int>(len - used);
      for (long k = 0; k < left_; k++) carried_[k] = bases != nullptr ? bases[used + k] : 'X';
    }
    emit(NPRegionType::ALIGN, score, len, codons);
    np_ += len;
    pp_ += codons;
  }

  void nucleotide_gap(const NPRange& g) {
    if (g.to >= 1) {
      long n = g.to - g.from + 1;
      emit(NPRegionType::NUCGAP, n <= 0 || gapCosts_ == nullptr ? 0 : gapCosts_->FixedDel + (n - 3) * gapCosts_->IncDel / 3, n, 0);
      np_ += n;
      return;
    }
    // A frame shift: with the peptide gap that starts here, one gap.
    long g_aas = 0;
    if (pg_ < a_.pepGaps.size() && a_.pepGaps[pg_].from == pp_) {
      g_aas = a_.pepGaps[pg_].to - a_.pepGaps[pg_].from + 1;
      pg_++;
    }
    const long kept = g.to + 3;  // nucleotides of the shifted codon present
    emit(NPRegionType::PEPGAP,
         gapCosts_ == nullptr ? 0 : gapCosts_->FixedDel + static_cast<double>(3 * g_aas - kept) * gapCosts_->IncDel / 3,
         kept, g_aas + 1);
    np_ += kept;
    pp_ += g_aas + 1;
  }

  void intron(const NPIntron& in) {
    long n = in.to - in.from + 1;
    emit(NPRegionType::INTRON, in.score, n, 0);
    np_ += n;
  }

  void peptide_gap(const NPRange& g) {
    long n = g.to - g.from + 1;
    emit(NPRegionType::PEPGAP, gapCosts_ == nullptr ? 0 : gapCosts_->FixedDel + (n - 1) * gapCosts_->IncDel, 0, n);
    pp_ += n;
  }

  const NPAlignment& a_;
  const long lNuc_, lPep_;
  const char* nuc_;
  const char* pep_;
  const NPDayCosts* costs_;     // codons are scored: a matrix and the sequences
  const NPDayCosts* gapCosts_;  // gaps are scored: a matrix
  long np_ = 1, pp_ = 1;        // the next nucleotide and amino acid
  char carried_[3] = {};        // the bases of an unfinished codon
  int left_ = 0;
  size_t ng_ = 0, in_ = 0, pg_ = 0;
  std::vector<NPRegion> out_;
};

}  // namespace

std::vector<NPRegion> NucPepRegions(const NPAlignment& a, long lNuc, long lPep, const char* nuc, const char* pep,
                                    const NPDayCosts* costs) {
  return RegionWalk(a, lNuc, lPep, nuc, pep, costs).run();
}

NPCounts CountNucPepAlignment(const NPAlignment& a, const char* nuc, long lNuc, const char* pep, long lPep, int dim) {
  NPCounts c;
  size_t ng = 0, in = 0, pg = 0;
  long ni = 0, pi = 0;  // the next nucleotide and amino acid
  int pepIndex = 0;     // bases of the codon collected
  char codon[3];
  auto intron_here = [&] { return in < a.introns.size() && ni == a.introns[in].from - 1; };
  while (ni < lNuc || pi < lPep) {
    if (intron_here()) {
      ni = a.introns[in++].to;
      continue;
    }
    bool pepGapPassed = false;
    if (pg < a.pepGaps.size() && pi == a.pepGaps[pg].from - 1 && pepIndex == 0) {
      c.countD += 1;
      c.countI += static_cast<double>(a.pepGaps[pg].to - a.pepGaps[pg].from);
      pi = a.pepGaps[pg++].to;
      pepGapPassed = true;
    }
    if (ng < a.nucGaps.size() && ni == a.nucGaps[ng].from - 1) {
      const NPRange& g = a.nucGaps[ng++];
      if (g.to >= 1) {
        c.countD += 1;
        c.countI += static_cast<double>(g.to - ni - 3) / 3;
        ni = g.to;
      } else {
        if (pepGapPassed) {
          c.countI += static_cast<double>(-g.to) / 3;
        } else {
          c.countD += 1;
          c.countI += static_cast<double>(-(g.to + 3)) / 3;
        }
        ni = g.from - 1 + g.to + 3;
        pi += 1;
      }
      continue;
    }
    // A peptide gap may end the match: no nucleotide is left to collect.
    if (ni >= lNuc && pi >= lPep) break;
    if (ni >= lNuc) ListsDoNotDescribeMatch();
    codon[pepIndex++] = nuc[ni++];
    if (pepIndex < 3) continue;
    if (pi >= lPep) ListsDoNotDescribeMatch();
    int aa = seq::CodonToInt(codon[0], codon[1], codon[2]), p = PepCode(pep[pi++]);
    pepIndex = 0;
    if (aa == seq::STOP_AA) c.countS += 1;
    else if (aa < seq::UNKNOWN_AA && p < seq::UNKNOWN_AA) c.inds.push_back(aa * dim + p);
  }
  return c;
}

double CountedScore(const NPCounts& counts, const NPDayCosts& costs) {
  double score = static_cast<double>(counts.countD) * costs.FixedDel + counts.countI * costs.IncDel +
                 static_cast<double>(counts.countS) * costs.StopSimil;
  for (int ij : counts.inds) score += costs.Simi[ij];
  return score;
}

}  // namespace geneprot
