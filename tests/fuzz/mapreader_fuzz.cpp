// Fuzz target: the entry-map reader against a database text. The first byte
// picks the offset width, the next two the length of the text; the rest
// after the text is the map file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "seq/dbfiles.h"

const std::vector<std::string>& FuzzSeeds() {
  static const std::vector<std::string> seeds = [] {
    std::string text = "<DB>\n<E><SEQ>ACGTACGT</SEQ></E>\n<E><SEQ>ACGTT</SEQ></E>\n";
    auto map = [&](bool swapped, int width) {
      std::string s(1, static_cast<char>(width));
      s += static_cast<char>(text.size() & 255);
      s += static_cast<char>(text.size() >> 8);
      s += text;
      uint32_t header[3] = {seq::SWAPMARK, 'D', 13};
      if (swapped)
        for (uint32_t& h : header) h = __builtin_bswap32(h);
      s.append(reinterpret_cast<const char*>(header), 12);
      for (uint64_t off : {5, 33}) {
        uint64_t v = swapped ? __builtin_bswap32(static_cast<uint32_t>(off)) : off;
        s.append(reinterpret_cast<const char*>(&v), static_cast<size_t>(width));
      }
      return s;
    };
    return std::vector<std::string>{map(false, 4), map(true, 4), map(false, 8)};
  }();
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  int width = data[0] % 2 == 0 ? 8 : 4;
  size_t textlen = std::min<size_t>(data[1] | data[2] << 8, size - 3);
  std::vector<char> text(data + 3, data + 3 + textlen);  // its own block, so reads past it are caught
  const uint8_t* map = data + 3 + textlen;
  std::vector<uint8_t> bytes(map, data + size);
  seq::EntryMap out;
  if (seq::ParseEntryMap(bytes.data(), bytes.size(), width, text.data(), textlen, out) != seq::MapVerdict::Usable)
    return 0;
  for (size_t k = 0; k < out.offsets.size(); k++) {
    if (out.offsets[k] + 3 > textlen || std::memcmp(text.data() + out.offsets[k], "<E>", 3) != 0) std::abort();
    if (k > 0 && out.offsets[k] <= out.offsets[k - 1]) std::abort();
  }
  return 0;
}
