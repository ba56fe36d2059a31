// Fuzz target: the database text scan and, for a text that scans, the list
// of sequence offsets and their sort, checked against the comparator.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "seq/dbscan.h"
#include "seq/suffixsort.h"

// The seeds cover a well-formed database, an entry whose second SEQ tag is never closed before its
// end tag, and two short entries differing only in a U against a T.
const std::vector<std::string>& FuzzSeeds() {
  static const std::vector<std::string> seeds = {
      "<DB>\n<E><ID>SEQ1</ID><AC>P00001;</AC><SEQ>ACGTACGT</SEQ></E>\n"
      "<E><ID>SEQ2</ID><AC>P00002;</AC><SEQ>ACGTT</SEQ></E>\n<END>\n",
      "<E><SEQ>MKVLAAGIVALLLAAGCSS</SEQ><SEQ>MKV</E><E><SEQ>AAAAAAAAAAAAAAAAAAAA</SEQ></E>",
      "<E><SEQ>ACGU</SEQ></E><E><SEQ>ACGT</SEQ></E>",
  };
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  seq::DbScan scan = seq::PreProScan(text, size, nullptr);
  // Only a text that scans cleanly and holds at least one residue goes on to the offsets and the
  // sort.
  if (scan.outcome != seq::DbScan::Ok || scan.TotAA == 0) return 0;
  for (size_t k = 1; k < scan.entries.size(); k++)
    if (scan.entries[k] <= scan.entries[k - 1]) std::abort();
  std::vector<uint32_t> pos(scan.TotAA);
  // The fill must produce exactly as many offsets as the scan counted residues.
  if (seq::FillSequenceOffsets(text, size, pos.data(), pos.size(), nullptr) != scan.TotAA) std::abort();
  seq::strsort(data, size, pos.data(), pos.size(), nullptr);
  // Each neighbour must compare strictly below the next, so equal or reversed suffixes abort.
  for (size_t k = 1; k < pos.size(); k++)
    if (seq::CompareSuffixes(data, size, pos[k - 1], pos[k]) >= 0) std::abort();
  return 0;
}
