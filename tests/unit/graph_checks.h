// Checks shared by the unit tests of the graph solvers.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

namespace testenv {

// Whether cover holds an end of every edge.
inline bool covers(const std::vector<std::pair<int, int>>& edges, const std::vector<int>& cover) {
  for (const auto& e : edges)
    if (std::find(cover.begin(), cover.end(), e.first) == cover.end() &&
        std::find(cover.begin(), cover.end(), e.second) == cover.end())
      return false;
  return true;
}

}  // namespace testenv
