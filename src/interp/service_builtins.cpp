// Built-ins served by routines of other modules (printing, formatted print
// and scan, random numbers, linear algebra).
#include "interp/builtin_cases.h"
#include "interp/conversions.h"
#include "kernel/errors.h"
#include "kernel/mprintf.h"
#include "kernel/names.h"
#include "kernel/printer.h"
#include "kernel/store.h"
#include "math/linalg.h"
#include "math/matrix.h"
#include "math/random.h"

namespace interp {

using namespace kernel;
using namespace math;

namespace {

// The three formatted-I/O built-ins pass copyalg_args(b), the copyalg of the argument sequence,
// rather than b.t itself, together with the built-in's name text.
ALGEB bi_printf_(BuiltinArgs& b) { return bi_printf(copyalg_args(b), name_text(b.name)); }
ALGEB bi_sprintf_(BuiltinArgs& b) { return bi_sprintf(copyalg_args(b), name_text(b.name)); }
ALGEB bi_sscanf_(BuiltinArgs& b) { return bi_sscanf(copyalg_args(b), name_text(b.name)); }
// Unlike the formatted printers, lprint hands the argument sequence b.t to printvalues without
// copying it.
ALGEB bi_lprint(BuiltinArgs& b) { return printvalues(b.t); }
// OpenAppending and OpenWriting differ only in the flag given to openoutput: true to append, false
// to write.
ALGEB bi_OpenAppending(BuiltinArgs& b) { return openoutput(b.a(1), true); }
ALGEB bi_OpenWriting(BuiltinArgs& b) { return openoutput(b.a(1), false); }

ALGEB bi_GaussElim(BuiltinArgs& b) { return GaussElim(b.a(1), b.a(2), name_text(b.name)); }
ALGEB bi_matrix_inverse(BuiltinArgs& b) { return matrix_inverse(b.a(1), name_text(b.name)); }
ALGEB bi_transpose(BuiltinArgs& b) { return transpose(b.a(1)); }
ALGEB bi_Cholesky(BuiltinArgs& b) { return Cholesky(b.a(1), name_text(b.name)); }
ALGEB bi_Eigenvalues(BuiltinArgs& b) { return Eigenvalues(copyalg_args(b)); }

// The first argument, converted by toInteger, seeds the generator through msrand; the built-in's
// value is null.
ALGEB bi_SetRand(BuiltinArgs& b) {
  msrand(toInteger(b.a(1)));
  return null;
}

}  // namespace

// Defined outside the anonymous namespace, unlike the handlers that use it.
ALGEB copyalg_args(const BuiltinArgs& b) { return copyalg(b.t); }

// Each call pairs a number with its handler. The third argument is null except for the two
// file-opening built-ins, which both carry the message that they cannot be done as a server.
void BindServiceBuiltins(BindFn bind) {
  bind(50, bi_printf_, nullptr);
  bind(53, bi_lprint, nullptr);
  bind(69, bi_sprintf_, nullptr);
  bind(120, bi_SetRand, nullptr);
  bind(123, bi_GaussElim, nullptr);
  bind(138, bi_matrix_inverse, nullptr);
  bind(139, bi_transpose, nullptr);
  bind(140, bi_Cholesky, nullptr);
  bind(252, bi_Eigenvalues, nullptr);
  bind(121, bi_OpenAppending, "cannot do OpenAppending/OpenWriting as a server");
  bind(122, bi_OpenWriting, "cannot do OpenAppending/OpenWriting as a server");
  bind(137, bi_sscanf_, nullptr);
}

}  // namespace interp
