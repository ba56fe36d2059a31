// Binary heaps with the largest key at the root, over an array a[0 .. size-1]
// (the children of i are 2i + 1 and 2i + 2). Ties are settled the same way
// on every build: an entry never moves past one of equal key.
#pragma once

#include <utility>

namespace algo {

// Adds x as entry a[size] and moves it up while its parent's key is smaller
// than its own; the caller then counts size + 1 entries.
template <class T, class Key>
void HeapInsert(T* a, long size, const T& x, Key key) {
  long c = size;
  a[c] = x;
  while (c > 0) {
    long parent = (c - 1) / 2;
    if (!(key(a[parent]) < key(a[c]))) break;
    std::swap(a[parent], a[c]);
    c = parent;
  }
}

// After the root of a[0 .. size-1] was replaced, moves it down: each time
// towards the child of larger key (the first child on equal keys), while its
// own key is smaller than that child's.
template <class T, class Key>
void SiftUp(T* a, long size, Key key) {
  long i = 0;
  for (;;) {
    long c = 2 * i + 1;
    if (c >= size) return;
    if (c + 1 < size && key(a[c]) < key(a[c + 1])) c++;
    if (!(key(a[i]) < key(a[c]))) return;
    std::swap(a[i], a[c]);
    i = c;
  }
}

}  // namespace algo
