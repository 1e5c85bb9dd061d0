#include "files/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "util/host_file.h"
#include "util/utf.h"

namespace sim {

namespace {

constexpr DWORD kDataAccess = GENERIC_READ | GENERIC_WRITE;

DWORD ErrnoToError(int err, DWORD fallback) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    default: return fallback;
  }
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The entry of `dir` that `name` means: the exact spelling if present, else the one
// equal without case (the least in byte order when the host holds several).
bool FindEntry(const std::string& dir, std::u16string_view name, std::string* found) {
  std::string exact = ToUtf8(name);
  struct stat st;
  if (lstat((dir + "/" + exact).c_str(), &st) == 0) {
    *found = exact;
    return true;
  }
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool any = false;
  while (dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (!EqualsNoCase(FromUtf8(entry), name)) continue;
    if (!any || entry < *found) *found = entry;
    any = true;
  }
  closedir(d);
  return any;
}

// Where a host path leads, following every link even when its target is missing (where
// an O_CREAT open would make the file), as realpath would if it did not stop there.
bool FollowLinks(const std::string& host, std::string* target) {
  constexpr int kMaxHops = 40;  // the host's own bound on link chains
  std::vector<std::string> todo;  // components still to walk, the next one last
  auto push = [&todo](const std::string& path) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
      size_t end = path.find('/', i);
      if (end == std::string::npos) end = path.size();
      if (end > i) parts.push_back(path.substr(i, end - i));
      i = end + 1;
    }
    todo.insert(todo.end(), parts.rbegin(), parts.rend());
  };
  if (host.empty() || host[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return false;
    push(host);
    push(cwd);
  } else {
    push(host);
  }
  std::string result;  // "" is the host's root
  int hops = 0;
  while (!todo.empty()) {
    std::string part = todo.back();
    todo.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      result.erase(result.empty() ? 0 : result.find_last_of('/'));
      continue;
    }
    std::string next = result + "/" + part;
    char link[4096];
    ssize_t n = ::readlink(next.c_str(), link, sizeof link);
    if (n < 0) {
      result = next;  // not a link, or not there: the rest is taken as written
      continue;
    }
    if (++hops > kMaxHops || n == static_cast<ssize_t>(sizeof link)) return false;
    std::string to(link, static_cast<size_t>(n));
    if (to[0] == '/') result.clear();
    push(to);
  }
  *target = result.empty() ? "/" : result;
  return true;
}

}  // namespace

// ---- share modes

bool ShareCompatible(const ShareMode& held, const ShareMode& wanted) {
  if (!(held.access & kDataAccess) || !(wanted.access & kDataAccess)) return true;
  if ((wanted.access & GENERIC_READ) && !(held.share & FILE_SHARE_READ)) return false;
  if ((wanted.access & GENERIC_WRITE) && !(held.share & FILE_SHARE_WRITE)) return false;
  if ((held.access & GENERIC_READ) && !(wanted.share & FILE_SHARE_READ)) return false;
  if ((held.access & GENERIC_WRITE) && !(wanted.share & FILE_SHARE_WRITE)) return false;
  return true;
}

uint64_t ShareTable::Acquire(const Key& key, const ShareMode& mode) {
  std::lock_guard<std::mutex> lk(mu_);
  auto& opens = opens_[key];
  for (const auto& held : opens) {
    if (!ShareCompatible(held.second, mode)) {
      if (opens.empty()) opens_.erase(key);
      return 0;
    }
  }
  uint64_t id = next_id_++;
  opens.emplace_back(id, mode);
  return id;
}

void ShareTable::Release(const Key& key, uint64_t id) {
  std::lock_guard<std::mutex> lk(mu_);
  auto it = opens_.find(key);
  if (it == opens_.end()) return;
  auto& opens = it->second;
  for (size_t i = 0; i < opens.size(); ++i) {
    if (opens[i].first == id) {
      opens.erase(opens.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  if (opens.empty()) opens_.erase(it);
}

bool ShareTable::IsOpen(const Key& key) const {
  std::lock_guard<std::mutex> lk(mu_);
  return opens_.count(key) != 0;
}

// ---- streams

DWORD StreamObject::Read(void*, DWORD, DWORD* done) {
  *done = 0;
  return ERROR_INVALID_FUNCTION;
}
DWORD StreamObject::Write(const void*, DWORD, DWORD* done) {
  *done = 0;
  return ERROR_INVALID_FUNCTION;
}
DWORD StreamObject::Seek(int64_t, DWORD, uint64_t, uint64_t*) { return ERROR_INVALID_FUNCTION; }
DWORD StreamObject::Size(uint64_t*) { return ERROR_INVALID_FUNCTION; }
DWORD StreamObject::Flush() { return ERROR_INVALID_FUNCTION; }

FileObject::FileObject(int fd, std::u16string ce_path, ShareMode mode, bool write_through,
                       std::shared_ptr<ShareTable> shares, ShareTable::Key key, uint64_t share_id)
    : fd_(fd),
      ce_path_(std::move(ce_path)),
      mode_(mode),
      write_through_(write_through),
      shares_(std::move(shares)),
      key_(key),
      share_id_(share_id) {}

FileObject::~FileObject() {
  ::close(fd_);
  shares_->Release(key_, share_id_);
}

std::string FileObject::Describe() const { return "file " + Quoted(ce_path_); }

DWORD FileObject::Read(void* buffer, DWORD size, DWORD* done) {
  *done = 0;
  if (!(mode_.access & GENERIC_READ)) return ERROR_ACCESS_DENIED;
  char* p = static_cast<char*>(buffer);
  while (*done < size) {  // ends at the size asked or the end of the file
    ssize_t n = ::read(fd_, p + *done, size - *done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoToError(errno, ERROR_READ_FAULT);
    if (n == 0) break;
    *done += static_cast<DWORD>(n);
  }
  return 0;
}

DWORD FileObject::Write(const void* buffer, DWORD size, DWORD* done) {
  *done = 0;
  if (!(mode_.access & GENERIC_WRITE)) return ERROR_ACCESS_DENIED;
  const char* p = static_cast<const char*>(buffer);
  size_t written = 0;  // ends when all is written or the host refuses
  const bool ok = KeptWrite(fd_, std::string_view(p, size), &written);
  *done = static_cast<DWORD>(written);
  if (!ok) return ErrnoToError(errno, ERROR_WRITE_FAULT);
  if (write_through_ && !KeptSync(fd_, true)) return ErrnoToError(errno, ERROR_WRITE_FAULT);
  return 0;
}

DWORD FileObject::Seek(int64_t distance, DWORD method, uint64_t limit, uint64_t* position) {
  int64_t base = 0;
  if (method == FILE_CURRENT) {
    off_t cur = ::lseek(fd_, 0, SEEK_CUR);
    if (cur < 0) return ErrnoToError(errno, ERROR_INVALID_PARAMETER);
    base = cur;
  } else if (method == FILE_END) {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return ErrnoToError(errno, ERROR_INVALID_PARAMETER);
    base = st.st_size;
  } else if (method != FILE_BEGIN) {
    return ERROR_INVALID_PARAMETER;
  }
  int64_t target = 0;
  if (__builtin_add_overflow(base, distance, &target)) return ERROR_INVALID_PARAMETER;
  if (target < 0) return ERROR_NEGATIVE_SEEK;
  if (static_cast<uint64_t>(target) > limit) return ERROR_INVALID_PARAMETER;
  if (::lseek(fd_, static_cast<off_t>(target), SEEK_SET) < 0) return ErrnoToError(errno, ERROR_INVALID_PARAMETER);
  *position = static_cast<uint64_t>(target);
  return 0;
}

DWORD FileObject::Size(uint64_t* size) {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return ErrnoToError(errno, ERROR_INVALID_HANDLE);
  *size = static_cast<uint64_t>(st.st_size);
  return 0;
}

DWORD FileObject::Flush() {
  if (!(mode_.access & GENERIC_WRITE)) return ERROR_ACCESS_DENIED;
  if (!KeptSync(fd_)) return ErrnoToError(errno, ERROR_WRITE_FAULT);
  return 0;
}

// ---- the file system

FileSystem::FileSystem(std::string host_root) : host_root_(std::move(host_root)), shares_(std::make_shared<ShareTable>()) {
  while (host_root_.size() > 1 && host_root_.back() == '/') host_root_.pop_back();
  std::filesystem::create_directories(host_root_);
  if (!FollowLinks(std::filesystem::canonical(host_root_).string(), &canonical_root_))
    throw std::runtime_error("cannot resolve the files root " + host_root_);
}

FileSystem::~FileSystem() = default;

bool FileSystem::IsDeviceName(std::u16string_view name) {
  if (name.size() != 5 || name[4] != u':' || !IsAsciiDigit(name[3]) || !IsAsciiLetter(name[0])) return false;
  for (size_t i = 1; i < 3; ++i)
    if (!IsAsciiLetter(name[i]) && !IsAsciiDigit(name[i])) return false;
  return true;
}

bool FileSystem::SplitPath(std::u16string_view ce_path, std::vector<std::u16string>* names, DWORD* error) {
  names->clear();
  if (ce_path.empty()) {
    *error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  if (ce_path.size() >= MAX_PATH) {
    *error = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  if (ce_path.size() >= 2 && IsSeparator(ce_path[0]) && IsSeparator(ce_path[1])) {
    *error = ERROR_INVALID_NAME;  // a network name: the handset has none
    return false;
  }
  size_t i = 0;
  while (i < ce_path.size()) {
    if (IsSeparator(ce_path[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < ce_path.size() && !IsSeparator(ce_path[end])) ++end;
    std::u16string_view name = ce_path.substr(i, end - i);
    bool all_dots = true;
    for (char16_t c : name) {
      if (c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' || c == u'*') {
        *error = ERROR_INVALID_NAME;
        return false;
      }
      if (c != u'.') all_dots = false;
    }
    if (all_dots) {  // `.` and `..`: a path names one place, spelled one way
      *error = ERROR_INVALID_NAME;
      return false;
    }
    names->emplace_back(name);
    i = end;
  }
  return true;
}

bool FileSystem::InRoot(const std::string& host) const {
  std::string target;
  if (!FollowLinks(host, &target)) return false;
  return target == canonical_root_ ||
         (target.size() > canonical_root_.size() && target.compare(0, canonical_root_.size(), canonical_root_) == 0 &&
          target[canonical_root_.size()] == '/');
}

bool FileSystem::Resolve(std::u16string_view ce_path, ResolvedPath* out, DWORD* error) const {
  std::vector<std::u16string> names;
  if (!SplitPath(ce_path, &names, error)) return false;
  *out = ResolvedPath{};
  std::string host = host_root_;
  std::u16string ce;
  bool present = true;  // every name so far exists
  bool is_dir = true;   // and the last one is a folder
  for (const auto& name : names) {
    out->parent_exists = present && is_dir;
    std::string chosen;
    if (out->parent_exists && FindEntry(host, name, &chosen)) {
      std::string path = host + "/" + chosen;
      struct stat st;
      if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && !InRoot(path)) {
        *error = ERROR_ACCESS_DENIED;
        return false;
      }
      if (::stat(path.c_str(), &st) == 0) {
        is_dir = S_ISDIR(st.st_mode);
      } else {
        present = false;  // a dangling link inside the root: as if missing
      }
      host = path;
      ce += u'\\';
      ce += FromUtf8(chosen);
    } else {
      present = false;
      host += "/" + ToUtf8(name);
      ce += u'\\';
      ce += name;
    }
  }
  if (names.empty()) {
    out->parent_exists = true;
    ce = u"\\";
  }
  out->host = host;
  out->ce = ce;
  out->exists = present;
  out->is_dir = present && is_dir;
  return true;
}

bool FileSystem::HostPath(std::u16string_view ce_path, std::string* host_path, DWORD* error) const {
  ResolvedPath r;
  if (!Resolve(ce_path, &r, error)) return false;
  *host_path = r.host;
  return true;
}

bool FileSystem::Install(std::u16string_view ce_path, const std::function<bool(int fd, std::string* why)>& write,
                         std::string* error) {
  std::vector<std::u16string> names;
  DWORD code = 0;
  if (!SplitPath(ce_path, &names, &code) || names.empty()) {
    *error = "not a file name: " + Quoted(ce_path);
    return false;
  }
  std::u16string prefix;
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    prefix += u'\\';
    prefix += names[i];
    ResolvedPath dir;
    if (!Resolve(prefix, &dir, &code)) {
      *error = "cannot reach " + Quoted(prefix) + " (error " + std::to_string(code) + ")";
      return false;
    }
    if (dir.exists && !dir.is_dir) {
      *error = Quoted(prefix) + " is a file, not a folder";
      return false;
    }
    if (!dir.exists && ::mkdir(dir.host.c_str(), 0777) != 0) {
      *error = "cannot make " + Quoted(prefix) + ": " + std::strerror(errno);
      return false;
    }
  }
  ResolvedPath file;
  if (!Resolve(ce_path, &file, &code)) {
    *error = "cannot reach " + Quoted(ce_path) + " (error " + std::to_string(code) + ")";
    return false;
  }
  if (file.exists && file.is_dir) {
    *error = Quoted(ce_path) + " is a folder";
    return false;
  }
  // Beside the target, then renamed over it: a new inode, never a rewrite in place.
  std::string temp = file.host + ".install-tmp";
  std::string why;
  int fd = CreateFresh(temp);
  if (fd < 0) {
    *error = "cannot write " + Quoted(ce_path) + ": " + std::strerror(errno);
    return false;
  }
  const bool written = write(fd, &why);
  if (::close(fd) != 0 && written) why = std::strerror(errno);
  std::error_code ec;
  if (!written || !why.empty()) {
    ::unlink(temp.c_str());
    *error = "cannot write " + Quoted(ce_path) + (why.empty() ? "" : ": " + why);
    return false;
  }
  std::filesystem::rename(temp, file.host, ec);
  if (ec) {
    ::unlink(temp.c_str());
    *error = "cannot install " + Quoted(ce_path) + ": " + ec.message();
    return false;
  }
  return true;
}

bool FileSystem::InstallHostFile(std::u16string_view ce_path, const std::string& host_source, std::string* error) {
  std::string why;
  const bool ok = Install(
      ce_path,
      [&](int fd, std::string*) {
        int in = ::open(host_source.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) {
          why = std::strerror(errno);
          return false;
        }
        struct stat st;
        if (::fstat(in, &st) == 0) ::fchmod(fd, st.st_mode & 0777);  // an image stays as runnable as it was
        char buf[65536];
        for (;;) {
          ssize_t n = ::read(in, buf, sizeof buf);
          if (n < 0 && errno == EINTR) continue;
          if (n == 0) break;
          if (n < 0 || !WriteAll(fd, std::string_view(buf, static_cast<size_t>(n)))) {
            why = std::strerror(errno);
            break;
          }
        }
        ::close(in);
        return why.empty();
      },
      error);
  if (!ok && !why.empty()) *error = "cannot copy " + host_source + " to " + Quoted(ce_path) + ": " + why;
  return ok;
}

bool FileSystem::InstallContent(std::u16string_view ce_path, const std::string& content, std::string* error) {
  return Install(
      ce_path,
      [&](int fd, std::string* why) {
        if (WriteAll(fd, content)) return true;
        *why = std::strerror(errno);
        return false;
      },
      error);
}

DWORD FileSystem::Open(std::u16string_view ce_path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                       OpenResult* result) {
  *result = OpenResult{};
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) return ERROR_INVALID_PARAMETER;
  if (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE)) return ERROR_ACCESS_DENIED;
  ResolvedPath r;
  DWORD error = 0;
  if (!Resolve(ce_path, &r, &error)) return error;
  if (r.is_dir) return ERROR_ACCESS_DENIED;
  if (!r.parent_exists) return ERROR_PATH_NOT_FOUND;

  bool create = false;
  bool truncate = false;
  switch (disposition) {
    case CREATE_NEW:
      if (r.exists) return ERROR_FILE_EXISTS;
      create = true;
      break;
    case CREATE_ALWAYS:
      create = !r.exists;
      truncate = r.exists;
      break;
    case OPEN_EXISTING:
      if (!r.exists) return ERROR_FILE_NOT_FOUND;
      break;
    case OPEN_ALWAYS:
      create = !r.exists;
      break;
    case TRUNCATE_EXISTING:
      if (!r.exists) return ERROR_FILE_NOT_FOUND;
      truncate = true;
      break;
  }
  if (r.exists) {
    struct stat st;
    if (::stat(r.host.c_str(), &st) != 0) return ErrnoToError(errno, ERROR_ACCESS_DENIED);
    if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;  // a host fifo or device node is no file here
  }

  // The last name is never followed: a link planted in fs/ would take the writes of a
  // file the device keeps elsewhere (a folder link inside the root is resolved above).
  int oflags = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
  if ((access & GENERIC_READ) && (access & GENERIC_WRITE)) {
    oflags |= O_RDWR;
  } else if (access & GENERIC_WRITE) {
    oflags |= O_WRONLY;
  } else {
    oflags |= O_RDONLY;
  }
  if (create) oflags |= O_CREAT | O_EXCL;
  int fd = ::open(r.host.c_str(), oflags, 0666);
  if (fd < 0) return ErrnoToError(errno, ERROR_ACCESS_DENIED);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    DWORD e = ErrnoToError(errno, ERROR_ACCESS_DENIED);
    ::close(fd);
    return e;
  }
  ShareTable::Key key{st.st_dev, st.st_ino};
  ShareMode mode{access & kDataAccess, share & (FILE_SHARE_READ | FILE_SHARE_WRITE)};
  uint64_t id = shares_->Acquire(key, mode);
  if (id == 0) {
    ::close(fd);
    return ERROR_SHARING_VIOLATION;
  }
  // Made before the truncation so that its destructor undoes both on failure.
  auto file = std::make_shared<FileObject>(fd, r.ce, mode, (flags & FILE_FLAG_WRITE_THROUGH) != 0, shares_, key, id);
  if (truncate && !KeptTruncate(fd, 0)) return ErrnoToError(errno, ERROR_ACCESS_DENIED);
  result->file = std::move(file);
  result->existed = r.exists;
  result->created = create;
  return 0;
}

DWORD FileSystem::Delete(std::u16string_view ce_path, std::u16string* ce_done) {
  ResolvedPath r;
  DWORD error = 0;
  if (!Resolve(ce_path, &r, &error)) return error;
  if (!r.parent_exists) return ERROR_PATH_NOT_FOUND;
  if (!r.exists) return ERROR_FILE_NOT_FOUND;
  if (r.is_dir) return ERROR_ACCESS_DENIED;
  struct stat st;
  if (::stat(r.host.c_str(), &st) != 0) return ErrnoToError(errno, ERROR_ACCESS_DENIED);
  if (shares_->IsOpen({st.st_dev, st.st_ino})) return ERROR_SHARING_VIOLATION;
  if (::unlink(r.host.c_str()) != 0) return ErrnoToError(errno, ERROR_ACCESS_DENIED);
  *ce_done = r.ce;
  return 0;
}

DWORD FileSystem::MakeFolder(std::u16string_view ce_path, std::u16string* ce_done) {
  ResolvedPath r;
  DWORD error = 0;
  if (!Resolve(ce_path, &r, &error)) return error;
  if (r.exists) return ERROR_ALREADY_EXISTS;
  if (!r.parent_exists) return ERROR_PATH_NOT_FOUND;
  if (::mkdir(r.host.c_str(), 0777) != 0) return ErrnoToError(errno, ERROR_ACCESS_DENIED);
  *ce_done = r.ce;
  return 0;
}

DWORD FileSystem::RemoveFolder(std::u16string_view ce_path, std::u16string* ce_done) {
  ResolvedPath r;
  DWORD error = 0;
  if (!Resolve(ce_path, &r, &error)) return error;
  if (r.ce == u"\\") return ERROR_ACCESS_DENIED;
  if (!r.parent_exists) return ERROR_PATH_NOT_FOUND;
  if (!r.exists) return ERROR_FILE_NOT_FOUND;
  if (!r.is_dir) return ERROR_DIRECTORY;
  struct stat st;
  if (::lstat(r.host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return ERROR_DIRECTORY;
  if (::rmdir(r.host.c_str()) != 0) return ErrnoToError(errno, ERROR_ACCESS_DENIED);
  *ce_done = r.ce;
  return 0;
}

DWORD FileSystem::Attributes(std::u16string_view ce_path, DWORD* attributes) const {
  ResolvedPath r;
  DWORD error = 0;
  if (!Resolve(ce_path, &r, &error)) return error;
  if (!r.exists) return r.parent_exists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
  *attributes = r.is_dir ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  return 0;
}

}  // namespace sim
