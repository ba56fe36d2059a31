// A message server for the socket benchmark: accepts one connection on a
// Unix-domain socket, takes the client's handshake (password file bytes and
// identification) off the wire, then sends every framed message back as it
// came ("%7d " header, body) until the client closes.
//
//   echo_peer SOCKET HANDSHAKE_BYTES
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool read_exactly(int fd, char* p, size_t n) {
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: echo_peer SOCKET HANDSHAKE_BYTES\n");
    return 2;
  }
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", argv[1]);
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 1) != 0) {
    std::perror("echo_peer");
    return 1;
  }
  int c = accept(listener, nullptr, nullptr);
  std::string buf(static_cast<size_t>(std::atol(argv[2])), '\0');
  if (c < 0 || !read_exactly(c, buf.data(), buf.size())) return 1;
  char header[9] = {};
  while (read_exactly(c, header, 8)) {
    buf.resize(static_cast<size_t>(std::atol(header)));
    if (!read_exactly(c, buf.data(), buf.size())) return 1;
    if (!write_all(c, header, 8) || !write_all(c, buf.data(), buf.size())) return 1;
  }
  close(c);
  unlink(argv[1]);
  return 0;
}
