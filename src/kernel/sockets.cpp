// The socket client and the forking socket server.
#include "sockets.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "errors.h"
#include "files.h"
#include "output.h"
#include "printer.h"
#include "process.h"
#include "session.h"

namespace kernel {

namespace {

constexpr long kMaxPassword = 1024;      // bytes of the password file sent
constexpr int kHeaderSize = 8;           // "%7d "
constexpr long kMaxIdentifier = 9999999;  // process and group ids fit 7 columns
constexpr long kMaxRequestLine = 10000;  // the server's request line, NUL included

// The client's one connection. Reads take what the socket has, up to a
// buffer's worth: the bytes beyond the message being received wait in
// `ahead` (a header begun, or the start of the next message). A body that a
// receive gave up on leaves its missing bytes in `skip`, to be passed over
// before the next header.
struct Connection {
  int fd = -1;
  char ahead[1 << 16];
  size_t begin = 0, end = 0;  // the bytes waiting: ahead[begin .. end)
  long skip = 0;
  size_t waiting() const { return end - begin; }
};
Connection conn;

void close_connection() {
  if (conn.fd >= 0) close(conn.fd);
  conn.fd = -1;
  conn.begin = conn.end = 0;
  conn.skip = 0;
}

[[noreturn]] void disconnect(const char* message) {
  close_connection();
  userror(message);
}

void require_connection() {
  if (conn.fd < 0) userror("Not connected");
}

// The password file's path: IPC_PW, else .ipcpw in HOME, else .ipcpw here.
std::string password_file() {
  if (const char* pw = std::getenv("IPC_PW")) return pw;
  if (const char* home = std::getenv("HOME")) return std::string(home) + "/.ipcpw";
  return ".ipcpw";
}

// The first kMaxPassword bytes of the password file.
std::string read_password() {
  std::string name = password_file();
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) userrorf("Cannot open password file %s", name.c_str());
  std::string bytes(kMaxPassword, '\0');
  long got = 0;
  while (got < kMaxPassword) {
    ssize_t n = read(fd, bytes.data() + got, static_cast<size_t>(kMaxPassword - got));
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      userrorf("Cannot open password file %s", name.c_str());
    }
    got += n;
  }
  close(fd);
  bytes.resize(static_cast<size_t>(got));
  return bytes;
}

// Writes the pieces on the connection in order, over partial writes and
// signals, waiting while the peer's side is full. An interrupt after part of
// a message went out closes the connection (the peer could not find the next
// header) before it goes on to the top level.
void send_all(iovec* piece, int count) {
  bool begun = false;
  while (count > 0) {
    if (piece->iov_len == 0) {
      piece++;
      count--;
      continue;
    }
    msghdr msg{};
    msg.msg_iov = piece;
    msg.msg_iovlen = static_cast<size_t>(count);
    ssize_t w = sendmsg(conn.fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w > 0) {
      begun = true;
      for (size_t sent = static_cast<size_t>(w); sent > 0;) {
        size_t k = std::min(sent, piece->iov_len);
        piece->iov_base = static_cast<char*>(piece->iov_base) + k;
        piece->iov_len -= k;
        sent -= k;
        if (piece->iov_len == 0 && sent > 0) {
          piece++;
          count--;
        }
      }
      continue;
    }
    if (w == 0) userror("Could not complete send");
    if (errno == EAGAIN) {
      pollfd pf{conn.fd, POLLOUT, 0};
      if (poll(&pf, 1, -1) < 0 && errno != EINTR) IPCerror("write");
    } else if (errno != EINTR) {
      IPCerror("write");
    }
    if (InterruptNow != 0 && begun) close_connection();
    PollInterrupt();
  }
}

// Waits until the connection has input or the deadline passes (input already
// waiting is seen even then): false at the deadline. An exceptional condition
// disconnects.
bool wait_readable(long long deadline) {
  for (;;) {
    pollfd pf{conn.fd, POLLIN | POLLPRI, 0};
    int r = poll(&pf, 1, MillisecondsLeft(deadline));
    if (r < 0 && errno != EINTR) IPCerror("select");
    if (r < 0) {
      PollInterrupt();
      continue;
    }
    if (r == 0) return false;
    if ((pf.revents & (POLLPRI | POLLERR)) != 0) disconnect("Exception occured, disconnected");
    return true;
  }
}

// Reads what is there, up to n bytes, into p after wait_readable said yes:
// the count, 0 for a signal or a false alarm; the peer's end raises gone.
long read_available(char* p, size_t n, const char* gone) {
  ssize_t r = read(conn.fd, p, n);
  if (r > 0) return r;
  if (r == 0) disconnect(gone);
  if (errno != EINTR && errno != EAGAIN) IPCerror("read");
  PollInterrupt();
  return 0;
}

// Reads ahead what is there, after what waits already.
void read_ahead(const char* gone) {
  if (conn.begin > 0) {
    std::memmove(conn.ahead, conn.ahead + conn.begin, conn.waiting());
    conn.end -= conn.begin;
    conn.begin = 0;
  }
  conn.end += static_cast<size_t>(read_available(conn.ahead + conn.end, sizeof conn.ahead - conn.end, gone));
}

// Takes up to n bytes of what waits, into dst unless it is null: the count.
size_t take_waiting(char* dst, size_t n) {
  size_t k = std::min(n, conn.waiting());
  if (dst != nullptr) std::memcpy(dst, conn.ahead + conn.begin, k);
  conn.begin += k;
  if (conn.begin == conn.end) conn.begin = conn.end = 0;
  return k;
}

// Skips the rest of a body given up on earlier; false at the deadline.
bool skip_abandoned_body(long long deadline) {
  conn.skip -= static_cast<long>(take_waiting(nullptr, static_cast<size_t>(conn.skip)));
  char sink[1 << 16];
  while (conn.skip > 0) {
    if (!wait_readable(deadline)) return false;
    conn.skip -= read_available(sink, std::min(static_cast<size_t>(conn.skip), sizeof sink),
                                "Incomplete message, disconnected");
  }
  return true;
}

// The body length of a header: blanks, digits up to the last column but one,
// one blank; -1 for anything else.
long body_length(const char* h) {
  int i = 0;
  while (i < kHeaderSize - 1 && h[i] == ' ') i++;
  if (i == kHeaderSize - 1) return -1;
  long n = 0;
  for (; i < kHeaderSize - 1; i++) {
    if (h[i] < '0' || h[i] > '9') return -1;
    n = n * 10 + (h[i] - '0');
  }
  return h[kHeaderSize - 1] == ' ' ? n : -1;
}

void write_error_text(const char* text) {
  ssize_t unused = write(STDERR_FILENO, text, std::strlen(text));
  (void)unused;
}

// The child's side of a connection: the connection becomes standard output
// and its first line is the request.
std::string serve_connection(int listener, int c, void (*in_child)()) {
  if (in_child != nullptr) in_child();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGCHLD, &dfl, nullptr);  // this child's commands report their own statuses
  close(listener);
  if (dup2(c, STDOUT_FILENO) < 0) userror("ServerSocket: dup2 stdout error");
  // A client that hangs up ends this child like a reader of a pipe that has gone.
  StdoutIsTerminal = false;
  StdoutFileName = nullptr;
  FILE* in = fdopen(c, "r");
  if (in == nullptr) userror("ServerSocket: fgets error");
  char line[kMaxRequestLine];
  bool got = std::fgets(line, sizeof line, in) != nullptr;
  std::fclose(in);
  if (!got) userror("ServerSocket: fgets error");
  return line;
}

}  // namespace

void IPCerror(const char* call) { userrorf("IPC [%s]: %s", call, std::strerror(errno)); }

void ConnectTcp(const char* path, long len, bool slave) {
  std::string password = read_password();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  expandname(path, len, addr.sun_path, sizeof addr.sun_path);
  if (conn.fd >= 0) userror("Already connected");
  long group = slave ? static_cast<long>(getpgrp()) : 0, pid = static_cast<long>(getpid());
  if (group > kMaxIdentifier || pid > kMaxIdentifier) userror("process id too large for ConnectTcp");
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) IPCerror("socket");
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int reason = errno;
    close(fd);
    errno = reason;
    IPCerror("connect");
  }
  close_connection();
  conn.fd = fd;
  char id[64];  // 16 characters: both ids have at most 7 digits
  std::snprintf(id, sizeof id, "%7ld %7ld ", group, pid);
  iovec pieces[] = {{password.data(), password.size()}, {id, 2 * kHeaderSize}};
  send_all(pieces, 2);
}

void SendTcp(const char* data, long n) {
  require_connection();
  if (n > MAXTCPMESSAGE) userror("message too long for SendTcp");
  char header[32];  // 8 characters: n has at most 7 digits
  std::snprintf(header, sizeof header, "%7ld ", n);
  iovec pieces[] = {{header, kHeaderSize}, {const_cast<char*>(data), static_cast<size_t>(n)}};
  send_all(pieces, 2);
}

bool ReceiveTcp(long secs, std::string& body) {
  require_connection();
  if (secs < 0) {
    errno = EINVAL;
    IPCerror("select");
  }
  long long deadline = DeadlineAfter(static_cast<double>(secs));
  if (!skip_abandoned_body(deadline)) return false;
  while (conn.waiting() < kHeaderSize) {
    if (!wait_readable(deadline)) return false;
    read_ahead("Invalid message header, disconnected");
  }
  long n = body_length(conn.ahead + conn.begin);
  if (n < 0) disconnect("Invalid message header, disconnected");
  take_waiting(nullptr, kHeaderSize);
  body.resize(static_cast<size_t>(n));
  // Until the body is whole its missing bytes count as due, so that a
  // time-out or an interrupt leaves them to be skipped.
  conn.skip = n - static_cast<long>(take_waiting(body.data(), static_cast<size_t>(n)));
  while (conn.skip > 0) {
    if (!wait_readable(deadline)) userror("Timeout when reading");
    conn.skip -= read_available(body.data() + (n - conn.skip), static_cast<size_t>(conn.skip),
                                "Incomplete message, disconnected");
  }
  return true;
}

void DisconnectTcp() {
  require_connection();
  close_connection();
}

void sigchld_handler(int) {
  int saved = errno;
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  errno = saved;
}

std::string ServerSocket(const char* path, bool verbose, void (*in_child)()) {
  size_t len = std::strlen(path);
  sockaddr_un addr{};
  // An empty path would bind an unnamed address that nobody could reach.
  if (len == 0 || len > sizeof addr.sun_path) userror("ServerSocket: bind error");
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) userror("ServerSocket: socket error");
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path, len);
  // The socket file is created for this user alone: whoever can connect has
  // the program evaluate what they send.
  mode_t saved_mask = umask(0177);
  int bound = bind(listener, reinterpret_cast<sockaddr*>(&addr), static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + len));
  umask(saved_mask);
  if (bound != 0) {
    close(listener);
    userror("ServerSocket: bind error");
  }
  if (listen(listener, 16) != 0) {
    close(listener);
    userror("ServerSocket: listen error");
  }
  struct sigaction sa {};
  sa.sa_handler = sigchld_handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (sigaction(SIGCHLD, &sa, nullptr) != 0) {
    close(listener);
    userror("ServerSocket: sigaction error");
  }
  if (verbose) write_error_text("ServerSocket: waiting for connections...\n");
  for (;;) {
    int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      write_error_text("ServerSocket: accept error");
      continue;
    }
    if (verbose) write_error_text("ServerSocket: got connection\n");
    // Output still buffered would be written again by every child.
    {
      HoldRefusals hold;
      FlushOutputUnits();
    }
    ReportPendingRefusal();
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) return serve_connection(listener, c, in_child);
    if (pid < 0) write_error_text("ServerSocket: fork error");
    close(c);
  }
}

}  // namespace kernel
