// Working storage and raw blocks.
//
// A working-storage block for n bytes has w = ceil(n/8) + 7 words:
//   0 header (GARBAGE, current tag, w)   1 next older block   2 caller's file
//   3 caller's line   4 check word   5 WSHASH1   6..w-2 data   w-1 WSHASH2
#include "workstore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "errors.h"
#include "store.h"

namespace kernel {

// Head of a singly linked list of working-storage blocks, newest first; each block's word 1 links
// to the next older one.
ALGEB WSHead = nullptr;

namespace {

// Sums the older-block link, the file pointer and the line with WSHASH3, so a block whose link or
// caller fields were overwritten no longer matches its word 4.
inline uint64_t check_word(ALGEB b) {
  return static_cast<uint64_t>(b[1]) + static_cast<uint64_t>(b[2]) + static_cast<uint64_t>(b[3]) + WSHASH3;
}

[[noreturn]] void storage_corrupted(const char* where) {
  std::printf("cannot continue, storage corrupted\n");
  std::fflush(stdout);
  notimpl(where);
}

void report_faulty_block(ALGEB b) {
  // LENGTH(b) * 8 - 56 drops the 7 overhead words, giving the request rounded up to whole words: 9
  // bytes gives w = 9, reported as 16.
  std::printf("Requested about %d bytes\n", static_cast<int>(LENGTH(b) * 8 - 56));
  std::printf("Working storage allocated in %s at line %ld is faulty\n", reinterpret_cast<const char*>(b[2]),
              b[3]);
}

// The guard checks that WSReturn makes; prints and aborts on the first failure.
void check_block_or_die(ALGEB b) {
  // Checks in a fixed order and reports only the first mismatch: word 4, then the trailing WSHASH2
  // word, then word 5, then the header tag.
  long w = LENGTH(b);
  if (static_cast<uint64_t>(b[4]) != check_word(b)) {
    std::printf("word before -2 corrupted to: %ld\n", b[4]);
    std::printf("WorkingStorage called possibly at line %ld\n", b[3]);
    storage_corrupted("WSReturn");
  }
  bool bad = true;
  if (static_cast<uint64_t>(b[w - 1]) != WSHASH2) std::printf("word beyond +1 corrupted to: %ld\n", b[w - 1]);
  else if (static_cast<uint64_t>(b[5]) != WSHASH1) std::printf("header corrupted to: %ld\n", b[5]);
  else if (ID(b) != GARBAGE) std::printf("header corrupted to %lx\n", b[0]);
  else bad = false;
  if (bad) {
    report_faulty_block(b);
    storage_corrupted("WSReturn");
  }
}

}  // namespace

void* WSAlloc(size_t n, const char* file, long line) {
  // Zero is raised to 1 because n - 1 would wrap around in the unsigned size_t.
  if (n == 0) n = 1;
  // Equals ceil(n/8) + 7 words: n = 8 gives 0 + 8 = 8, and n = 9 gives 1 + 8 = 9.
  long w = static_cast<long>((n - 1) >> 3) + 8;
  ALGEB b = get_space(w);
  b[0] = new_header(GARBAGE, w);
  b[1] = I(WSHead);
  b[2] = reinterpret_cast<WORD>(file);
  b[3] = line;
  // Must follow the writes to words 1 to 3, since check_word reads them.
  b[4] = static_cast<WORD>(check_word(b));
  b[5] = static_cast<WORD>(WSHASH1);
  b[w - 1] = static_cast<WORD>(WSHASH2);
  WSHead = b;
  // The caller gets word 6, the first data word, just past the WSHASH1 guard.
  return b + 6;
}

void WSReturn() {
  while (WSHead != nullptr) {
    ALGEB b = WSHead;
    check_block_or_die(b);
    // The older link is read before release hands the block back.
    WSHead = A(b[1]);
    long w = LENGTH(b);
    // Integer division: w = 8 takes 7 off cused.
    cused -= static_cast<double>(w * 7 / 8);
    release(b, w);
  }
}

void WSCheck(const char* file, long line, ALGEB relevant) {
  for (ALGEB b = WSHead; b != nullptr; b = A(b[1])) {
    long w = LENGTH(b);
    bool bad = true;
    if (static_cast<uint64_t>(b[4]) != check_word(b)) {
      std::printf("word before -1 corrupted to: %ld==%lx\n", b[4], b[4]);
      std::printf("WorkingStorage called possibly at line %ld\n", b[3]);
    } else if (static_cast<uint64_t>(b[w - 1]) != WSHASH2) {
      std::printf("word beyond +1 corrupted to: %ld==%lx\n", b[w - 1], b[w - 1]);
    } else if (static_cast<uint64_t>(b[5]) != WSHASH1) {
      std::printf("header corrupted to: %ld==%lx\n", b[5], b[5]);
    } else if (ID(b) != GARBAGE) {
      std::printf("header corrupted to %lx\n", b[0]);
    } else {
      bad = false;
    }
    if (!bad) continue;
    report_faulty_block(b);
    // The relevant value is printed only for its address; it takes no part in the checks.
    if (relevant != nullptr) std::printf("relevant ALGEB (%ld): %ld\n", I(relevant), I(relevant));
    std::printf("WSCheck called from %s at line %ld\n", file, line);
    storage_corrupted("WSCheck");
  }
}

void* MALLOC(size_t n) {
  long f = static_cast<long>((n + 7) / 8);
  // Rounds n up to whole words and adds one word for the header; the caller's pointer skips that
  // word, and FREE and REALLOC step back over it.
  return Newl1(static_cast<unsigned long>(f + 1), SYSTEM) + 1;
}

void* REALLOC(void* p, size_t n) {
  if (p == nullptr) return MALLOC(n);
  ALGEB old = static_cast<ALGEB>(p) - 1;
  ALGEB fresh = static_cast<ALGEB>(MALLOC(n)) - 1;
  // Both lengths include the header, so the copy covers the smaller of the two data areas.
  long keep = std::min(LENGTH(old), LENGTH(fresh)) - 1;
  if (keep > 0) std::memcpy(fresh + 1, old + 1, static_cast<size_t>(keep) * sizeof(WORD));
  release(old, LENGTH(old));
  return fresh + 1;
}

void FREE(void* p) {
  if (p == nullptr) return;
  ALGEB block = static_cast<ALGEB>(p) - 1;
  release(block, LENGTH(block));
}

}  // namespace kernel
