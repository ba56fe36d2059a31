// A test seam preloaded into pelmar (LD_PRELOAD): the calls by which the
// line editor writes to the terminal and sets it fail as a signal that cuts
// them short makes them fail. PELMAR_FAULTS chooses:
// - "screen-writes": while standard output is a terminal in
//   character-at-a-time mode (the editor's), every write to it first fails
//   with EINTR having written nothing, and the next writes at most half of
//   what it is given, by turns;
// - "cooked-once": the first setting of a terminal to line-at-a-time mode
//   (ICANON) fails with EINTR, having changed nothing.
// Both are read once, as the seam is loaded, and taken out of the
// environment with LD_PRELOAD, so that the commands pelmar runs work as
// they always do. At pelmar's exit the seam writes on standard error how
// many calls it made fail ("terminal faults made: N"), so that a test can
// tell that it was in place.
#include <dlfcn.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool armed = false;  // PELMAR_FAULTS was set
bool screen_writes = false;
bool cooked_once = false;
int faults_made = 0;

__attribute__((constructor)) void read_faults() {
  const char* faults = std::getenv("PELMAR_FAULTS");
  if (faults != nullptr) {
    armed = true;
    screen_writes = std::strcmp(faults, "screen-writes") == 0;
    cooked_once = std::strcmp(faults, "cooked-once") == 0;
  }
  unsetenv("PELMAR_FAULTS");
  unsetenv("LD_PRELOAD");
}

__attribute__((destructor)) void tell_faults() {
  if (!armed) return;
  screen_writes = false;
  char line[64];
  int n = std::snprintf(line, sizeof line, "terminal faults made: %d\n", faults_made);
  ssize_t told = write(STDERR_FILENO, line, static_cast<size_t>(n));
  (void)told;
}

template <typename F>
F next_definition(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool editor_screen(int fd) {
  termios t{};
  return fd == STDOUT_FILENO && tcgetattr(fd, &t) == 0 && (t.c_lflag & ICANON) == 0;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const Write real = next_definition<Write>("write");
  static bool failed_last = false;
  if (screen_writes && count > 0 && editor_screen(fd)) {
    failed_last = !failed_last;
    if (failed_last) {
      faults_made++;
      errno = EINTR;
      return -1;
    }
    return real(fd, buf, count > 1 ? count / 2 : count);
  }
  return real(fd, buf, count);
}

extern "C" int tcsetattr(int fd, int when, const termios* modes) {
  using SetAttr = int (*)(int, int, const termios*);
  static const SetAttr real = next_definition<SetAttr>("tcsetattr");
  if (cooked_once && (modes->c_lflag & ICANON) != 0) {
    cooked_once = false;
    faults_made++;
    errno = EINTR;
    return -1;
  }
  return real(fd, when, modes);
}
