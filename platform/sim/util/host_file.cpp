#include "util/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {

int CreateFresh(const std::string& path, unsigned mode) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int OpenKept(const std::string& path, int flags, unsigned mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::string OpenFailure(const std::string& path, int error) {
  if (error == ELOOP) return path + ": a symbolic link, which is never followed";
  return path + ": " + std::strerror(error);
}

bool IsLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

namespace {
FileWatch* g_watch = nullptr;
}  // namespace

void SetFileWatch(FileWatch* watch) { g_watch = watch; }

bool KeptWrite(int fd, std::string_view bytes, size_t* done) {
  if (g_watch) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    g_watch->BeforeWrite(fd, at < 0 ? 0 : at, bytes.size());
  }
  size_t written = 0;
  bool ok = true;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      ok = false;
      break;
    }
    written += static_cast<size_t>(n);
  }
  if (done) *done = written;
  const int saved = errno;
  if (g_watch) g_watch->Changed();
  errno = saved;
  return ok;
}

bool KeptTruncate(int fd, int64_t size) {
  if (g_watch) g_watch->BeforeTruncate(fd, size);
  const bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  const int saved = errno;
  if (g_watch) g_watch->Changed();
  errno = saved;
  return ok;
}

bool KeptSync(int fd, bool data_only) {
  const bool ok = (data_only ? ::fdatasync(fd) : ::fsync(fd)) == 0;
  const int saved = errno;
  if (ok && g_watch) {
    g_watch->Synced(fd);
    g_watch->Changed();
  }
  errno = saved;
  return ok;
}

bool KeptRename(const std::string& from, const std::string& to) {
  if (g_watch) g_watch->BeforeRename(from, to);
  const bool ok = ::rename(from.c_str(), to.c_str()) == 0;
  const int saved = errno;
  if (g_watch) g_watch->Changed();
  errno = saved;
  return ok;
}

bool KeptSyncFolderOf(const std::string& path, std::string* folder) {
  const size_t slash = path.rfind('/');
  *folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  const int saved = errno;
  if (ok && g_watch) {
    g_watch->DirSynced(fd);
    g_watch->Changed();
  }
  ::close(fd);
  errno = saved;
  return ok;
}

}  // namespace sim
