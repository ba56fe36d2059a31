// Built-ins of the operating-system services: clocks, the date and the host,
// whole files, file status, lock files, shell commands with a time limit, the
// socket client and the socket server.
#include <string>

#include "interp/builtin_cases.h"
#include "interp/conversions.h"
#include "interp/eval.h"
#include "interp/input.h"
#include "kernel/errors.h"
#include "kernel/frame.h"
#include "kernel/files.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/process.h"
#include "kernel/session.h"
#include "kernel/sockets.h"
#include "kernel/store.h"
#include "kernel/text.h"

namespace interp {

using namespace kernel;

namespace {

constexpr long kMaxFileName = 256;  // capacity of an expanded file name, NUL included
constexpr uint64_t kMostUnsized = 1UL << 28;  // bytes read of a file that reports no size

inline ALGEB truth(bool b) { return b ? ininame[ININtrue] : ininame[ININfalse]; }

// The seconds a clock advances while the argument expressions of the call
// are evaluated (their values are dropped).
ALGEB time_of_arguments(BuiltinArgs& b, double (*clock)()) {
  double start = clock();
  for (long k = 1; k <= b.n; k++) eval(b.a(k));
  return NewNumber(clock() - start);
}

ALGEB bi_time(BuiltinArgs& b) {
  if (b.n == 0) return NewNumber(cptime());
  if (b.n == 1 && matches_keyword(b.a(1), "all")) return NewNumber(cptime_all());
  return time_of_arguments(b, cptime);
}

ALGEB bi_rtime(BuiltinArgs& b) {
  if (b.n == 0) return NewNumber(rtime());
  return time_of_arguments(b, rtime);
}

ALGEB bi_ReadRawFile(BuiltinArgs& b) {
  char name[kMaxFileName];
  expandname(b.a(1), name, kMaxFileName);
  uint64_t n = FileSize(name);
  if (CompressedName(name)) {
    // FileSize counted the decompressed contents; the file's own bytes are
    // not those contents, whatever its size on disk, so only empty contents
    // can be handed back.
    if (n > 0) userror("Could not read the right number of characters");
    return OneChar[0];
  }
  if (n == 0) {
    // A missing file reads as empty; one of /proc, a device or a pipe is
    // read to its end, its size being known only then.
    if (!SizeUnreported(name)) return OneChar[0];
    std::string all = ReadToEnd(name, kMostUnsized);
    return all.empty() ? OneChar[0] : NewTextOf(all.data(), static_cast<long>(all.size()));
  }
  ALGEB t = NewText(static_cast<long>(n));
  ReadFile(name, TEXTCHARS(t), n);
  return t;
}

ALGEB bi_date(BuiltinArgs&) { return CreateString(date().c_str()); }

ALGEB bi_hostname(BuiltinArgs&) { return CreateString(hostname().c_str()); }

// The status of a file as the term FileStat(path, dev, ino, mode, nlink, uid,
// gid, rdev, size, blksize, blocks, atime, mtime, ctime), evaluated so that
// the library's FileStat gives it its fields; the bare FileStat() when the
// status cannot be taken.
ALGEB bi_FileStatus(BuiltinArgs& b) {
  if (b.n != 1) wrong_count(b);
  ALGEB path = b.a(1);
  ALGEB head = naminstall("FileStat");
  if (!FileStat(chars_of(b, path).c_str())) return New2(FUNCTION, head);
  const struct stat& st = FileSize_buf;
  const long fields[] = {static_cast<long>(st.st_dev),   static_cast<long>(st.st_ino),
                         static_cast<long>(st.st_mode),  static_cast<long>(st.st_nlink),
                         static_cast<long>(st.st_uid),   static_cast<long>(st.st_gid),
                         static_cast<long>(st.st_rdev),  static_cast<long>(st.st_size),
                         static_cast<long>(st.st_blksize), static_cast<long>(st.st_blocks),
                         static_cast<long>(st.st_atime), static_cast<long>(st.st_mtime),
                         static_cast<long>(st.st_ctime)};
  constexpr long kFields = sizeof fields / sizeof fields[0];
  ALGEB term = Newl1(kFields + 3, FUNCTION);
  S(term, 1) = head;
  S(term, 2) = path;
  for (long k = 0; k < kFields; k++) S(term, k + 3) = Newint(fields[k]);
  return eval(term);
}

ALGEB bi_TimedCallSystem(BuiltinArgs& b) {
  if (b.n < 1) wrong_count(b);
  std::string command = chars_of(b, b.a(1));
  long secs = b.n >= 2 ? toInteger(b.a(2)) : 0;
  TimedResult r = TimedCallSystem(command.c_str(), secs);
  if (r.timed_out) return New2(LIST, New3(EXPSEQ, MakeImm(-1), CreateString("(Timeout)")));
  ALGEB output = NewText(static_cast<long>(r.output.size()));
  r.output.copy_to(TEXTCHARS(output));
  return New2(LIST, New3(EXPSEQ, MakeImm(r.status), output));
}

ALGEB bi_LockFile(BuiltinArgs& b) {
  if (b.n < 1) wrong_count(b);
  std::string name = chars_of(b, b.a(1));
  if (b.n == 1) return truth(LockFile(name.c_str(), nullptr));
  std::string message = chars_of(b, b.a(2));
  return truth(LockFile(name.c_str(), &message));
}

ALGEB bi_ConnectTcp(BuiltinArgs& b) {
  std::string path = chars_of(b, b.a(1));
  ConnectTcp(path.data(), static_cast<long>(path.size()), b.a(2) == ininame[ININtrue]);
  return null;
}

ALGEB bi_SendTcp(BuiltinArgs& b) {
  SendTcp(toCharptr(b.a(1)), charlen(b.a(1)));
  return null;
}

ALGEB bi_ReceiveTcp(BuiltinArgs& b) {
  std::string body;
  if (!ReceiveTcp(toInteger(b.a(1)), body)) return null;
  return NewTextOf(body.data(), static_cast<long>(body.size()));
}

ALGEB bi_DisconnectTcp(BuiltinArgs&) {
  DisconnectTcp();
  return null;
}

ALGEB bi_ServerSocket(BuiltinArgs& b) {
  std::string path = chars_of(b, b.a(1));
  NoteUnitPositions();
  std::string line = ServerSocket(path.c_str(), frame_printlevel() > 1, SeparateUnitsFromParent);
  return NewTextOf(line.data(), static_cast<long>(line.size()));
}

}  // namespace

void BindOsBuiltins(BindFn bind) {
  bind(5, bi_time, nullptr);
  bind(12, bi_rtime, nullptr);
  bind(127, bi_ReadRawFile, "cannot do ReadRawFile as a server");
  bind(180, bi_date, nullptr);
  bind(181, bi_hostname, nullptr);
  bind(208, bi_ConnectTcp, "cannot do ConnectTcp as a server");
  bind(209, bi_SendTcp, "cannot do SendTcp as a server");
  bind(210, bi_ReceiveTcp, "cannot do ReceiveTcp as a server");
  bind(211, bi_DisconnectTcp, "cannot do DisconnectTcp as a server");
  bind(246, bi_ServerSocket, "cannot ServerSocket as a server");
  bind(304, bi_FileStatus, nullptr);
  bind(307, bi_TimedCallSystem, "cannot do TimedCallSystem as a server");
  bind(308, bi_LockFile, "cannot do LockFile as a server");
}

}  // namespace interp
