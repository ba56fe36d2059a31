// Messages that name an argument by its position.
#include "messages.h"

#include <cstdio>

#include "kernel/printer.h"

namespace interp {

using namespace kernel;

void print_expects(ALGEB name, long i, ALGEB param, ALGEB arg) {
  lineprint(name, 0);
  char piece[64];
  std::snprintf(piece, sizeof piece, " expects a %ld%s argument, ", i, ordinal_suffix(i));
  prpart(piece);
  lineprint(S(param, 1), 0);
  prpart(":");
  lineprint(S(param, 2), 0);
  prpart(", found: ");
  lineprint(arg, 0);
}

}  // namespace interp
