// Built-in adapters of the residue alphabets, the Dayhoff matrices and the
// Match constructor, the cell counter's option, and the install.
#include "seq_builtins.h"

#include <cmath>

#include "interp/host.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/store.h"
#include "seq/align.h"
#include "seq/alignoneall.h"
#include "seq/codon_align.h"
#include "seq/alphabet.h"
#include "seq/convex_align.h"
#include "seq/database.h"
#include "seq/dayhoff.h"
#include "seq/db_builtins.h"
#include "seq/dynprog.h"
#include "seq/pamestimate.h"
#include "seq/pfareestimate.h"
#include "seq/probdynprog.h"
#include "seq/records.h"
#include "seq/totalalign.h"
#include "seq/viterbi.h"

namespace seq {

using namespace kernel;
using interp::BuiltinArgs;

namespace {

// Adapts the alphabet conversions, the Dayhoff matrix routines and the Match constructor to the
// built-in calling convention, then binds them, together with the built-ins of the other sequence
// modules, by number. Each adapter unpacks its arguments from BuiltinArgs and calls the shared
// routine; some also pass the text of the built-in's own name. Install sets up the routines before
// binding, then points the interpreter's database, Dayhoff and Match-field hooks at this code,
// registers the two options and queues the startup work of the Dayhoff and database state.
ALGEB bi_CodonToInt_(BuiltinArgs& b) { return bi_CodonToInt(interp::copyalg_args(b), interp::name_text(b.name)); }
ALGEB bi_AToInt(BuiltinArgs& b) { return bi_ChartoPos(b.a(1)); }
ALGEB bi_IntToA_(BuiltinArgs& b) { return bi_IntToA(b.a(1)); }
ALGEB bi_AAAToInt_(BuiltinArgs& b) { return bi_AAAToInt(b.a(1), interp::name_text(b.name)); }
ALGEB bi_IntToAAA_(BuiltinArgs& b) { return bi_IntToAAA(b.a(1)); }
ALGEB bi_AminoToInt_(BuiltinArgs& b) { return bi_AminoToInt(b.a(1)); }
ALGEB bi_IntToAmino_(BuiltinArgs& b) { return bi_IntToAmino(b.a(1)); }
ALGEB bi_BToInt(BuiltinArgs& b) { return bi_BasetoPos(b.a(1)); }
ALGEB bi_IntToB_(BuiltinArgs& b) { return bi_IntToB(b.a(1)); }
ALGEB bi_BBBToInt_(BuiltinArgs& b) { return bi_BBBToInt(b.a(1), interp::name_text(b.name)); }
ALGEB bi_IntToBBB_(BuiltinArgs& b) { return bi_IntToBBB(b.a(1)); }
ALGEB bi_BaseToInt_(BuiltinArgs& b) { return bi_BaseToInt(b.a(1)); }
ALGEB bi_IntToBase_(BuiltinArgs& b) { return bi_IntToBase(b.a(1)); }
ALGEB bi_antiparallel_(BuiltinArgs& b) { return bi_antiparallel(b.a(1)); }

ALGEB bi_CreateOrigDayMatrix(BuiltinArgs& b) { return CreateOrigDayMatrix(b.a(1), b.a(2), b.a(3)); }
// Without frequencies, nullptr takes the frequencies' place and the second argument moves to the
// third position.
ALGEB bi_CreateOrigDayMatrixNoFreq(BuiltinArgs& b) { return CreateOrigDayMatrix(b.a(1), nullptr, b.a(2)); }

ALGEB bi_SearchDayMatrix(BuiltinArgs& b) {
  ALGEB pam = b.a(1), dms = b.a(2);
  if (!numeric(pam) || IMMINT(dms) || ID(dms) != LIST) interp::wrong_type(b);
  ALGEB elems = S(dms, 1);
  if (LENGTH(elems) < 2) userror("SearchDayMatrix needs a non-empty list of Dayhoff matrices");
  // Every element must be a Dayhoff matrix before the search reads any of them.
  for (long k = 1; k < LENGTH(elems); k++)
    if (IMMINT(S(elems, k)) || ID(S(elems, k)) != DAYMATRIX) interp::wrong_type(b);
  // SearchDayMatrix answers a position in the list, and the matrix at that position is returned.
  return S(elems, SearchDayMatrix(elems, DBL(pam)));
}

ALGEB bi_Match(BuiltinArgs& b) {
  // A single function argument is handed to the Match method of its class; when there is none, the
  // call is a wrong type.
  if (b.n == 1 && !IMMINT(b.a(1)) && ID(b.a(1)) == FUNCTION) {
    ALGEB r = interp::CallPolymorphic(interp::copyalg_args(b), naminstall("Match"));
    if (r == nullptr) interp::wrong_type(b);
    return r;
  }
  // Any count from 2 to 7 passes here, and MatchCons narrows it to 2, 3, 5, 6 or 7.
  if (b.n < 2 || b.n > 7) interp::wrong_count(b);
  return MatchCons(b.t);
}

// The count of dynamic-programming cells computed so far: queried, or reset
// to a whole number of cells.
ALGEB set_total_dp_cells(ALGEB v, bool) {
  double old = totcells;
  // true only queries; both paths return the old count.
  if (v == ininame[ININtrue]) return NewNumber(old);
  // 3.0 passes, while 2.5, -1 and infinity fail; isfinite is needed because floor of infinity
  // equals infinity.
  bool whole = numeric(v) && DBL(v) >= 0 && std::floor(DBL(v)) == DBL(v) && std::isfinite(DBL(v));
  if (!whole) userror("TotalDPCells should be a non-negative integer");
  totcells = DBL(v);
  return NewNumber(old);
}

void bind_numbers(interp::BindFn bind) {
  bind(55, bi_Match, nullptr);
  bind(66, bi_CodonToInt_, nullptr);
  bind(100, bi_AToInt, nullptr);
  bind(101, bi_IntToA_, nullptr);
  bind(102, bi_AAAToInt_, nullptr);
  bind(103, bi_IntToAAA_, nullptr);
  bind(104, bi_AminoToInt_, nullptr);
  bind(105, bi_IntToAmino_, nullptr);
  bind(152, bi_CreateOrigDayMatrix, nullptr);
  bind(164, bi_SearchDayMatrix, nullptr);
  bind(165, bi_CreateOrigDayMatrixNoFreq, nullptr);
  bind(170, bi_BToInt, nullptr);
  bind(171, bi_IntToB_, nullptr);
  bind(172, bi_BBBToInt_, nullptr);
  bind(173, bi_IntToBBB_, nullptr);
  bind(174, bi_BaseToInt_, nullptr);
  bind(175, bi_IntToBase_, nullptr);
  bind(225, bi_antiparallel_, nullptr);
  BindAlignBuiltins(bind);
  BindCodonBuiltins(bind);
  BindAlignOneAll(bind);
  BindTotalAlign(bind);
  BindConvexBuiltins(bind);
  BindDatabaseBuiltins(bind);
  BindProbDynProgBuiltins(bind);
  BindPamEstimateBuiltins(bind);
  BindViterbiBuiltins(bind);
  BindPfaReestimateBuiltins(bind);
}

}  // namespace

void Install() {
  // The routines are set up before binding, so no bound built-in runs ahead of them.
  InitializeAP();
  bind_numbers(interp::BindBuiltin);
  interp::DayMatrixSelHook = DayMatrixSel;
  interp::DatabaseSelHook = DatabaseSel;
  interp::MatchFromFieldsHook = MatchFromFields;
  interp::RegisterOption("TotalDPCells", set_total_dp_cells);
  interp::RegisterOption("mapsize", SetMapsize);
  interp::AtStartup(InstallDayhoffState);
  interp::AtStartup(InstallDatabaseState);
}

}  // namespace seq
