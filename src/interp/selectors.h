// Indexing a[i, j, ...] and indexed assignment a[i, j, ...] := v for every
// kind of value. Assignment changes the indexed object in place, so every
// reference to it sees the change.
#pragma once

#include "kernel/object.h"

namespace interp {

using kernel::ALGEB;

// Walks the indices t[i .. length-1] (t a word array with an EXPSEQ header, of
// at least 25 words when an index may be a sequence) from s; val 0 for a read.
ALGEB selector(ALGEB s, ALGEB t, long i, ALGEB val);
// The value stored under key in the table s (or the default); val 0 for a read.
ALGEB TableSel(ALGEB s, ALGEB key, ALGEB val);
// A field of a Match.
ALGEB MatchSel(ALGEB d, ALGEB t, long i, ALGEB val);
// Turns the LISTNUM s into a LIST of the same numbers, in place.
ALGEB LISTNUMtoLIST(ALGEB s);

// Selections the sequence code answers: the fields of a Dayhoff matrix and of
// a database. Null until that code installs them.
using RecordSelFn = ALGEB (*)(ALGEB rec, ALGEB t, long i, ALGEB val);
extern RecordSelFn DayMatrixSelHook;
extern RecordSelFn DatabaseSelHook;

}  // namespace interp
