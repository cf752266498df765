// File modes as the tests read them: the permission bits of an entry (a link itself, not what it
// names) and a umask held for the length of a scope.
#pragma once

#include <sys/stat.h>

#include <string>

// The permission bits of the entry, or -1 when nothing stands at the path.
inline int permissions_of(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return -1;
  return static_cast<int>(status.st_mode & 07777);
}

// Sets the process's umask until the end of the scope.
class scoped_umask {
 public:
  explicit scoped_umask(mode_t mask) : previous_(umask(mask)) {}
  ~scoped_umask() { umask(previous_); }
  scoped_umask(const scoped_umask&) = delete;
  scoped_umask& operator=(const scoped_umask&) = delete;

 private:
  mode_t previous_;
};
