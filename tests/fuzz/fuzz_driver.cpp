// A small stand-alone fuzzing loop for the targets beside it, which follow
// libFuzzer's entry point (LLVMFuzzerTestOneInput) and can be built with it
// too. It mutates the target's seeds (bit flips, byte insertions and
// deletions, tag fragments, splices) for the given number of seconds; a
// failure is a crash or a sanitizer report.
// usage: NAME_fuzz [SECONDS] [SEED]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// The target's starting inputs.
const std::vector<std::string>& FuzzSeeds();

namespace {

const char* const kFragments[] = {"<E>", "</E>", "<SEQ>", "</SEQ>", "<", ">", "A", "T", "U", "M", "\n", "<E><SEQ>",
                                  "\x01\x02\x03\x04", "\x04\x03\x02\x01", "\0\0\0\0"};

std::string mutate(std::string s, const std::vector<std::string>& pool, std::mt19937_64& rng) {
  int steps = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < steps; i++) {
    size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 6) {
      case 0:
        if (!s.empty()) s[at % s.size()] ^= static_cast<char>(1u << (rng() % 8));
        break;
      case 1:
        s.insert(at, 1, static_cast<char>(rng() % 256));
        break;
      case 2:
        if (!s.empty()) s.erase(at % s.size(), 1 + rng() % 8);
        break;
      case 3: {
        const char* f = kFragments[rng() % (sizeof kFragments / sizeof kFragments[0])];
        s.insert(at, f, f[0] == '\0' ? 4 : std::char_traits<char>::length(f));
        break;
      }
      case 4: {
        const std::string& other = pool[rng() % pool.size()];
        if (!other.empty()) s.insert(at, other.substr(rng() % other.size(), 1 + rng() % 64));
        break;
      }
      default:
        if (!s.empty()) s.resize(rng() % (s.size() + 1));
        break;
    }
  }
  if (s.size() > 1 << 16) s.resize(1 << 16);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 10;
  std::mt19937_64 rng(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1);
  std::vector<std::string> pool = FuzzSeeds();
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  long runs = 0;
  for (const std::string& s : pool) LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  while (std::chrono::steady_clock::now() < end) {
    for (int i = 0; i < 100; i++, runs++) {
      std::string input = mutate(pool[rng() % pool.size()], pool, rng);
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
      if (pool.size() < 256 && rng() % 64 == 0) pool.push_back(input);
    }
  }
  std::printf("%s: %ld inputs\n", argv[0], runs);
  return 0;
}
