// File names as the user writes them: a leading "~" or "~user" stands for a
// home directory from the password database.
#pragma once

#include "object.h"

namespace kernel {

// Copies the name (a NAME or a TEXT) into buf, whose capacity is maxlen
// characters with the terminating NUL, expanding a leading "~". Raises
// "Unknown user: %s" and "File name too long".
void expandname(ALGEB name, char* buf, long maxlen);
// The same for the len characters at s.
void expandname(const char* s, long len, char* buf, long maxlen);

}  // namespace kernel
