// The database's built-ins and their install.
#pragma once

#include "interp/host.h"

namespace seq {

// Binds 151 (ReadDb), 156 and 166 (exact searches), 160 (frequent grams),
// 176 (index prefix search), 183 and 197 (approximate searches), 190
// (SearchTag), 300 (FindLongestRep), 309 (GetOffset) and 311
// (GetEntryNumber).
void BindDatabaseBuiltins(interp::BindFn bind);
// Hands the printer its references into the database and empties the
// approximate-search cache at every collection. Runs once the kernel started.
void InstallDatabaseState();

// The contents of the first <tag>...</tag> of the n bytes at text, as a
// string: empty, or a view into text (one character included).
kernel::ALGEB SearchTagText(const char* tag, long taglen, const char* text, long n);

}  // namespace seq
