// Working storage: guarded scratch blocks for algorithm code, held only within
// one built-in call. An error returns all of it; the collector refuses to run
// while any is held. Raw blocks (MALLOC) are store objects the collector keeps
// alive until FREE.
#pragma once

#include <cstddef>

#include "object.h"

namespace kernel {

constexpr uint64_t WSHASH1 = 0x9b99f43f71af2e8aULL;
constexpr uint64_t WSHASH2 = 0x9fc7fc772ca4d09eULL;
constexpr uint64_t WSHASH3 = static_cast<uint64_t>(-4371252530091999014LL);

extern ALGEB WSHead;  // newest working-storage block, or 0

// Working storage for n bytes, 8-byte aligned; file and line name the caller.
void* WSAlloc(size_t n, const char* file, long line);
#define WorkingStorage(n) ::kernel::WSAlloc((n), __FILE__, __LINE__)
// Checks and frees every working-storage block.
void WSReturn();
// Checks every block without freeing.
void WSCheck(const char* file, long line, ALGEB relevant);
// True while some working storage is held.
inline bool WSHeld() { return WSHead != nullptr; }

// Gives back all working storage when the scope ends, whichever way (an
// error has given it back already).
class WorkingStorageScope {
 public:
  WorkingStorageScope() = default;
  ~WorkingStorageScope() {
    if (WSHeld()) WSReturn();
  }
  WorkingStorageScope(const WorkingStorageScope&) = delete;
  WorkingStorageScope& operator=(const WorkingStorageScope&) = delete;
};

// Raw memory: a SYSTEM object the collector never frees on its own.
void* MALLOC(size_t n);
void* REALLOC(void* p, size_t n);
void FREE(void* p);

}  // namespace kernel
