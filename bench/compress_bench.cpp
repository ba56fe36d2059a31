// compress and decompress of a list of 5*10^4 mixed values (small integers,
// non-integral numbers, 10-character strings, two-field structures), next to
// CPython's pickle.dumps and pickle.loads (protocol 5) of the same data, with
// tuples for the structures. Best of 7 runs each; the data is built before
// the clock starts on both sides. Bars: each direction within 1.5 times
// pickle's time, and the compressed object's bytes (8 * size(c)) below
// pickle's byte count.
#include <cstdio>
#include <cstdlib>

#include "bench_env.h"
#include "interp/compress.h"
#include "interp/exprutil.h"
#include "kernel/hashtab.h"
#include "kernel/store.h"
#include "kernel/text.h"

using namespace kernel;

namespace {

constexpr long kCount = 50000;
constexpr int kRounds = 7;

// Value k of the list; the Python peer below builds the same one.
ALGEB mixed_value(long k, ALGEB head) {
  switch (k % 4) {
    case 0: return MakeImm(k % 97);
    case 1: return NewNumber(static_cast<double>(k) + 0.1);
    case 2: {
      char s[16];
      std::snprintf(s, sizeof s, "s%09ld", k);
      return NewTextOf(s, 10);
    }
    default: return New4(FUNCTION, head, MakeImm(k), NewNumber(static_cast<double>(k) + 0.5));
  }
}

ALGEB mixed_list() {
  ALGEB head = naminstall("Pt");
  ALGEB elems = Newl1(kCount + 1, EXPSEQ);
  for (long k = 0; k < kCount; k++) S(elems, k + 1) = mixed_value(k, head);
  return New2(LIST, elems);
}

struct PeerFigures {
  double dumps = -1, loads = -1;
  long bytes = -1;
};

// pickle's times and byte count, measured inside Python; all -1 when
// python3 is absent.
PeerFigures pickle_figures() {
  const char* cmd =
      "python3 -c \"import pickle,time\n"
      "L=[]\n"
      "for k in range(50000):\n"
      "  m=k%4\n"
      "  L.append(k%97 if m==0 else k+0.1 if m==1 else 's%09d'%k if m==2 else (k,k+0.5))\n"
      "def best(f):\n"
      "  b=1e30\n"
      "  for _ in range(7):\n"
      "    t=time.perf_counter(); r=f(); b=min(b,time.perf_counter()-t)\n"
      "  return b,r\n"
      "d,p=best(lambda: pickle.dumps(L,protocol=5))\n"
      "l,_=best(lambda: pickle.loads(p))\n"
      "print(d,l,len(p))\" 2>/dev/null";
  PeerFigures f;
  FILE* p = popen(cmd, "r");
  if (p == nullptr) return f;
  if (std::fscanf(p, "%lf %lf %ld", &f.dumps, &f.loads, &f.bytes) != 3) f = PeerFigures{};
  pclose(p);
  return f;
}

}  // namespace

int main() {
  benchenv::start_interpreter();
  return benchenv::run_in_frame("compress_bench", [] {
    ALGEB list = mixed_list();
    ALGEB packed = nullptr;
    double pack = benchenv::best_time([&] { packed = interp::compress(list); }, kRounds);
    double unpack = benchenv::best_time([&] { interp::decompress(packed); }, kRounds);
    long words = LENGTH(packed), list_words = interp::size(list);
    std::printf("compress   %ld mixed values: %.2f ms\n", kCount, pack * 1e3);
    std::printf("decompress %ld mixed values: %.2f ms\n", kCount, unpack * 1e3);
    std::printf("size(c) %ld words (%ld bytes, about %ld nibbles), size(L) %ld words, ratio %.3f\n", words,
                8 * words, 16 * (words - 1), list_words, static_cast<double>(words) / static_cast<double>(list_words));
    PeerFigures peer = pickle_figures();
    if (peer.bytes < 0) {
      std::printf("pickle: python3 missing, n/a\n");
      return 0;
    }
    std::printf("pickle.dumps %.2f ms, pickle.loads %.2f ms, %ld bytes\n", peer.dumps * 1e3, peer.loads * 1e3,
                peer.bytes);
    std::printf("ratios: compress/dumps %.2f, decompress/loads %.2f (bar 1.5); bytes 8*size(c)/pickle %.2f (bar 1)\n",
                pack / peer.dumps, unpack / peer.loads, 8.0 * static_cast<double>(words) / static_cast<double>(peer.bytes));
    return 0;
  });
}
