// Expansion of "~" in file names.
#include "files.h"

#include <pwd.h>
#include <unistd.h>

#include <cstring>

#include "errors.h"
#include "records.h"

namespace kernel {

namespace {

constexpr long MAXUSERNAME = 23;  // characters of a "~user" name looked up

// Copies the home directory of the user named by the len characters at user
// (the current user when len is 0); raises "Unknown user: %s" when there is
// none. The password database is closed again before returning.
void home_directory(const char* user, long len, char* copy, long copysize) {
  char name[MAXUSERNAME + 1];
  std::memcpy(name, user, static_cast<size_t>(len));
  name[len] = '\0';
  passwd* pw = len == 0 ? getpwuid(getuid()) : getpwnam(name);
  const char* home = pw != nullptr ? pw->pw_dir : nullptr;
  // The entry lives in the library's static storage, which endpwent may reuse.
  bool fits = home != nullptr && static_cast<long>(std::strlen(home)) < copysize;
  if (fits) std::strcpy(copy, home);
  endpwent();
  if (home == nullptr) {
    if (len == 0) userrorf("Unknown user: %ld", static_cast<long>(getuid()));
    userrorf("Unknown user: %s", name);
  }
  if (!fits) userror("File name too long");
}

}  // namespace

void expandname(const char* s, long len, char* buf, long maxlen) {
  const char* rest = s;
  long restlen = len;
  long used = 0;
  if (len > 0 && s[0] == '~') {
    const char* user = s + 1;
    const char* slash = static_cast<const char*>(std::memchr(user, '/', static_cast<size_t>(len - 1)));
    const char* end = slash != nullptr ? slash : s + len;
    long userlen = end - user > MAXUSERNAME ? MAXUSERNAME : end - user;
    char home[4096];
    home_directory(user, userlen, home, sizeof home);
    used = static_cast<long>(std::strlen(home));
    if (maxlen - used <= 0) userror("File name too long");
    std::memcpy(buf, home, static_cast<size_t>(used));
    rest = end;
    restlen = s + len - end;
  }
  if (restlen >= maxlen - used) userror("File name too long");
  std::memcpy(buf + used, rest, static_cast<size_t>(restlen));
  buf[used + restlen] = '\0';
}

void expandname(ALGEB name, char* buf, long maxlen) {
  if (name == nullptr || IMMINT(name)) userror("cannot convert to character string");
  switch (ID(name)) {
    case NAME:
      expandname(NAMECHARS(name), static_cast<long>(std::strlen(NAMECHARS(name))), buf, maxlen);
      return;
    case TEXT:
      expandname(TEXTCHARS(name), TEXTLEN(name), buf, maxlen);
      return;
    case DNAFILE:  // its whole text, as every conversion to characters takes it
      expandname(DB_of(name)->string, static_cast<long>(DB_of(name)->TotChars), buf, maxlen);
      return;
    default:
      userror("cannot convert to character string");
  }
}

}  // namespace kernel
