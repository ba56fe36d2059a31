// Save and restore: a variable given a value for a scope and put back as it
// was on every way out of it (a return, a language error, an interrupt).
#pragma once

namespace kernel {

// Gives var a value for the guard's lifetime; its old value comes back when
// the guard goes. Without a value, var keeps its own for the scope to change.
template <class T>
class ScopedValue {
 public:
  ScopedValue(T& var, T value) : var_(var), saved_(var) { var_ = value; }
  explicit ScopedValue(T& var) : var_(var), saved_(var) {}
  ~ScopedValue() { var_ = saved_; }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;
  // The value var had when the guard was made.
  const T& saved() const { return saved_; }

 private:
  T& var_;
  T saved_;
};

}  // namespace kernel
