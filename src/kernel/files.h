// Files as the user names them: expansion of "~" from the password database,
// file status, sizes (of compressed files, their uncompressed size), reading
// whole files and exclusive lock files; and a file description of a
// process's own for a file it shares with its parent.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "object.h"

namespace kernel {

// Copies the name (a NAME or a TEXT) into buf, whose capacity is maxlen
// characters with the terminating NUL, expanding a leading "~" (the current
// user's home directory) or "~user" (that user's). Raises "Unknown user: %s"
// and "File name too long".
void expandname(ALGEB name, char* buf, long maxlen);
// The same for the len characters at s.
void expandname(const char* s, long len, char* buf, long maxlen);

// The last file status taken, by FileStat or FileSize.
extern struct stat FileSize_buf;

// Takes the status of path (symbolic links followed) into FileSize_buf; false
// when it cannot be taken.
bool FileStat(const char* path);

// Whether path names a compressed file: longer than 3 characters ending in
// ".gz", or of at least 3 ending in ".Z" (so ".gz" alone is a plain name).
bool CompressedName(const char* path);

// The size in bytes of the file at path. A compressed name (CompressedName)
// is a compressed file: its size is that of its contents, counted as the
// decompressor delivers them.
// Raises "cannot gzip to find length of file" (".gz") or "cannot zcat to find
// length of file" (".Z") when no decompressor can be started, and "cannot
// determine length of file" when the compressed file is missing or does not
// decompress. A plain file whose status cannot be taken has size 0.
uint64_t FileSize(const char* path);

// Reads the first n bytes of the file at path into buf. Raises "Unable to
// open input file" and "Could not read the right number of characters" (the
// file ended before n bytes, or is a directory).
void ReadFile(const char* path, char* buf, uint64_t n);

// Whether the file at path reports no size although it may hold something:
// it exists, is no folder, and its status gives 0 bytes (the files of /proc
// and /sys, devices, pipes, and empty files). Its size is known only by
// reading it to its end.
bool SizeUnreported(const char* path);

// Reads the file at path to its end. Raises "Unable to open input file", and
// "file too large to read whole" when it holds more than most bytes (a
// device such as /dev/zero never ends).
std::string ReadToEnd(const char* path, uint64_t most);

// Creates the lock file name exclusively (mode 0664) and writes its one line
// "Pelmar lock: host, pid=N, date[, message]". False when the file cannot be
// created; raises "message too long for LockFile" for a message over 400
// characters and "LockFile: writing lock file failed" (the file is removed
// again) when the line cannot be written.
bool LockFile(const char* name, const std::string* message);

// A forked child shares its parent's open file descriptions, and with them
// the read offsets. This gives descriptor fd, open for reading on a regular
// file, a description of its own on the same file, placed at offset; the
// descriptor's number stays, so a stream over it reads on from its buffer.
// False when the file cannot be opened again (fd is then left shared).
bool ReadOnAtOwnOffset(int fd, off_t offset);

}  // namespace kernel
