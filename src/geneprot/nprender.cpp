// Rendering an aligned nucleotide-peptide match, after checking that its
// lists describe it.
#include "nprender.h"

#include <algorithm>
#include <cctype>

#include "kernel/errors.h"

namespace geneprot {

namespace {

// The nucleotides an entry of the nucleotide gaps covers: its range, or a
// frame shift's one or two nucleotides.
long last_covered(const NPRange& g) { return g.to >= 1 ? g.to : g.from + g.to + 2; }

// The ranges of one list lie in 1 .. length, each increasing and after the
// one before it.
bool ordered_within(const std::vector<NPRange>& ranges, long length) {
  long before = 0;
  for (const NPRange& r : ranges) {
    if (r.from <= before || r.to < r.from || r.to > length) return false;
    before = r.to;
  }
  return true;
}

// Gaps, frame shifts and introns in order, none overlapping another.
bool nucleotide_lists_valid(const NPAlignment& a, long lNuc) {
  std::vector<NPRange> covered;
  for (const NPRange& g : a.nucGaps) {
    if (g.to < 1 && g.to != -1 && g.to != -2) return false;
    covered.push_back(NPRange{g.from, last_covered(g)});
  }
  if (!ordered_within(covered, lNuc)) return false;
  std::vector<NPRange> introns;
  for (const NPIntron& in : a.introns) introns.push_back(NPRange{in.from, in.to});
  if (!ordered_within(introns, lNuc)) return false;
  // The two lists interleave without overlapping.
  covered.insert(covered.end(), introns.begin(), introns.end());
  std::sort(covered.begin(), covered.end(), [](const NPRange& x, const NPRange& y) { return x.from < y.from; });
  return ordered_within(covered, lNuc);
}

class Renderer {
 public:
  Renderer(const char* nuc, long lNuc, const char* pep, long lPep, const NPAlignment& a)
      : nuc_(nuc), pep_(pep), lNuc_(lNuc), lPep_(lPep), a_(a) {}

  NPRendering run() {
    while (ni_ < lNuc_ || pi_ < lPep_) {
      if (intron_ < a_.introns.size() && ni_ == a_.introns[intron_].from - 1) {
        intron();
      } else if (pepgap_ < a_.pepGaps.size() && pi_ == a_.pepGaps[pepgap_].from - 1 && phase_ == 1) {
        peptide_gap();
      } else if (nucgap_ < a_.nucGaps.size() && ni_ == a_.nucGaps[nucgap_].from - 1) {
        nucleotide_gap();
      } else {
        codon_base();
      }
    }
    // Every entry used, and the last codon complete.
    if (intron_ < a_.introns.size() || pepgap_ < a_.pepGaps.size() || nucgap_ < a_.nucGaps.size() || phase_ != 1)
      ListsDoNotDescribeMatch();
    return out_;
  }

 private:
  void column(char n, char p) {
    out_.nuc += n;
    out_.pep += p;
  }
  char nucleotide(long k) const {
    if (k >= lNuc_) ListsDoNotDescribeMatch();
    return nuc_[k];
  }
  char amino_acid(long k) const {
    if (k >= lPep_) ListsDoNotDescribeMatch();
    return pep_[k];
  }
  void intron() {
    long t = a_.introns[intron_++].to;
    for (; ni_ < t; ni_++) column(static_cast<char>(std::tolower(static_cast<unsigned char>(nuc_[ni_]))), '_');
  }
  // Between codons only.
  void peptide_gap() {
    long t = a_.pepGaps[pepgap_++].to;
    for (; pi_ < t; pi_++) column('_', pep_[pi_]);
  }
  // Inserted nucleotides, or a frame shift: the missing nucleotides as "-"
  // and the amino acid they encode with the one or two present.
  void nucleotide_gap() {
    long t = a_.nucGaps[nucgap_++].to;
    if (t >= 1) {
      for (; ni_ < t; ni_++) column(nuc_[ni_], '_');
      return;
    }
    column('-', ' ');
    if (t == -2) {
      column('-', amino_acid(pi_));
      column(nucleotide(ni_), ' ');
      ni_ += 1;
    } else {
      column(nucleotide(ni_), amino_acid(pi_));
      column(nucleotide(ni_ + 1), ' ');
      ni_ += 2;
    }
    pi_ += 1;
  }
  // A codon's bases: the amino acid under the second.
  void codon_base() {
    char n = nucleotide(ni_++);
    if (++phase_ == 3) {
      column(n, amino_acid(pi_++));
      phase_ = 0;
    } else {
      column(n, ' ');
    }
  }

  const char* nuc_;
  const char* pep_;
  long lNuc_, lPep_;
  const NPAlignment& a_;
  long ni_ = 0, pi_ = 0;
  int phase_ = 1;  // 1 at a codon boundary
  size_t intron_ = 0, pepgap_ = 0, nucgap_ = 0;
  NPRendering out_;
};

}  // namespace

void ListsDoNotDescribeMatch() { kernel::userror("NucGaps, PepGaps and Introns do not describe this match"); }

NPRendering RenderNucPep(const char* nuc, long lNuc, const char* pep, long lPep, const NPAlignment& a) {
  if (!nucleotide_lists_valid(a, lNuc) || !ordered_within(a.pepGaps, lPep)) ListsDoNotDescribeMatch();
  return Renderer(nuc, lNuc, pep, lPep, a).run();
}

void CheckAlignmentOrder(const NPAlignment& a, long maxNuc, long maxPep) {
  if (!nucleotide_lists_valid(a, maxNuc) || !ordered_within(a.pepGaps, maxPep)) ListsDoNotDescribeMatch();
}

void CheckAlignmentLists(const NPAlignment& a, long lNuc, long lPep) {
  // The renderer's walk checks the lists, whatever the characters: stand-in
  // stretches of the right lengths do.
  std::string nuc(static_cast<size_t>(lNuc), 'A'), pep(static_cast<size_t>(lPep), 'A');
  RenderNucPep(nuc.data(), lNuc, pep.data(), lPep, a);
}

}  // namespace geneprot
