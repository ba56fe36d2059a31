// The index build's parts on one database text: the scan, the list of
// sequence offsets, and the sort by either way (prefix sort, suffix array).
// usage: dbindex_bench [DATABASE]; without one, a generated text of 20000
// random proteins (about 9 million residues).
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "seq/dbfiles.h"
#include "seq/dbscan.h"
#include "seq/suffixsort.h"

using namespace seq;

namespace {

// Wall seconds elapsed since t0, read on the steady clock so that a change of the system time
// cannot skew a measurement.
double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Builds a database text in the markup the scan reads. The fixed seed 1 makes every call produce
// the same text, and 20000 entries averaging about 450 residues give about 9 million residues.
std::string generated_database() {
  std::mt19937 rng(1);
  const char* amino = "ACDEFGHIKLMNPQRSTVWY";
  std::string t;
  for (int e = 0; e < 20000; e++) {
    t += "<E><ID>P" + std::to_string(e) + "</ID><DE>generated protein</DE><SEQ>";
    // rng() % 700 is 0 to 699, so each sequence has 100 to 799 residues.
    size_t len = 100 + rng() % 700;
    for (size_t i = 0; i < len; i++) t += amino[rng() % 20];
    t += "</SEQ></E>\n";
  }
  return t;
}

// Calls f runs times and returns the shortest wall time, so that a run slowed by other work does
// not decide the figure.
template <class F>
double best_of(int runs, F f) {
  double best = 1e30;
  for (int r = 0; r < runs; r++) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, seconds_since(t0));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::string text;
  if (argc > 1) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(argv[1], bytes)) {
      std::fprintf(stderr, "cannot read %s\n", argv[1]);
      return 1;
    }
    text.assign(bytes.begin(), bytes.end());
  } else {
    text = generated_database();
  }
  DbScan scan;
  // The scan must succeed before anything else, because its residue count TotAA sizes the offset
  // array.
  double t_scan = best_of(3, [&] { scan = PreProScan(text.data(), text.size(), nullptr); });
  if (scan.outcome != DbScan::Ok) {
    std::fprintf(stderr, "the text does not scan\n");
    return 1;
  }
  // There is one offset per residue. FillSequenceOffsets writes them, and each sort then works on
  // its own copy.
  std::vector<uint32_t> pos(scan.TotAA);
  double t_fill = best_of(3, [&] { FillSequenceOffsets(text.data(), text.size(), pos.data(), pos.size(), nullptr); });
  const auto* t = reinterpret_cast<const uint8_t*>(text.data());
  std::vector<uint32_t> a;
  bool prefixes_done = false;
  double t_prefix = best_of(3, [&] {
    // Each run sorts a fresh copy of the offsets, so later runs never start from an array that is
    // already sorted.
    a = pos;
    prefixes_done = SortByPrefixes(t, text.size(), a.data(), a.size(), nullptr);
  });
  std::vector<uint32_t> b;
  // The suffix array build is timed in a single run.
  double t_sa = best_of(1, [&] {
    b = pos;
    SortBySuffixArray(t, text.size(), b.data(), b.size(), nullptr);
  });
  std::printf("text %zu bytes, %lu entries, %lu residues\n", text.size(), static_cast<unsigned long>(scan.entries.size()),
              static_cast<unsigned long>(scan.TotAA));
  std::printf("%-28s %8.3f s\n", "scan", t_scan);
  std::printf("%-28s %8.3f s\n", "sequence offsets", t_fill);
  std::printf("%-28s %8.3f s%s\n", "prefix sort", t_prefix, prefixes_done ? "" : " (gave up)");
  std::printf("%-28s %8.3f s\n", "suffix array", t_sa);
  // When the prefix sort finished, both sorts must give the same order, and a difference exits
  // with 1. When it gave up, its array is not compared.
  if (prefixes_done && a != b) {
    std::printf("the two orders differ\n");
    return 1;
  }
  return 0;
}
