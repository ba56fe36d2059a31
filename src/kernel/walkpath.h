// Recursive walks over values that may contain themselves (a list may hold
// itself after an indexed assignment) track the objects on their current path.
#pragma once

#include <functional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kernel {

// The composite objects (or pairs of objects) on the current path of a
// recursive walk, so that a value reached again below itself is noticed.
// Tracking starts past kUntrackedDepth levels: shallow walks, the common case,
// cost nothing, and a cycle is still caught one turn after that depth.
template <class Key, class Hash = std::hash<Key>>
class WalkPath {
 public:
  static constexpr long kUntrackedDepth = 32;

  // One level of the walk, for the lifetime of the object (errors included).
  class Step {
   public:
    // The depth counts only once the key is in: an insertion that runs out
    // of memory leaves the path as it was.
    Step(WalkPath& path, const Key& key) : path_(path), key_(key) {
      if (path_.depth_ + 1 > kUntrackedDepth) {
        tracked_ = path_.on_path_.insert(key).second;
        repeated_ = !tracked_;
      }
      ++path_.depth_;
    }
    ~Step() {
      if (tracked_) path_.on_path_.erase(key_);
      --path_.depth_;
    }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;
    // Whether the key was already on the path: the walk has come round.
    bool repeated() const { return repeated_; }

   private:
    WalkPath& path_;
    Key key_;
    bool tracked_ = false;
    bool repeated_ = false;
  };

 private:
  long depth_ = 0;
  std::unordered_set<Key, Hash> on_path_;
};

// The hash of a pair of objects, for walks over two values side by side.
struct ObjectPairHash {
  size_t operator()(const std::pair<const void*, const void*>& p) const {
    return std::hash<const void*>()(p.first) * 31 + std::hash<const void*>()(p.second);
  }
};

// Every object on the current path of a walk, from the first level on (for a
// walk whose output must show the first repetition, such as printing). The
// first levels are kept in a short array scanned linearly; deeper ones in a set.
class FullPath {
 public:
  class Step {
   public:
    Step(FullPath& path, const void* key) : path_(path), key_(key), repeated_(path.contains(key)) {
      if (!repeated_) path_.push(key);
    }
    ~Step() {
      if (!repeated_) path_.pop(key_);
    }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;
    bool repeated() const { return repeated_; }

   private:
    FullPath& path_;
    const void* key_;
    bool repeated_;
  };

 private:
  static constexpr size_t kShallow = 64;

  bool contains(const void* key) const {
    for (const void* k : shallow_)
      if (k == key) return true;
    return !deep_.empty() && deep_.count(key) != 0;
  }
  void push(const void* key) {
    if (shallow_.size() < kShallow) shallow_.push_back(key);
    else deep_.insert(key);
  }
  void pop(const void* key) {
    if (!deep_.empty() && deep_.erase(key) != 0) return;
    shallow_.pop_back();
  }

  std::vector<const void*> shallow_;
  std::unordered_set<const void*> deep_;
};

}  // namespace kernel
