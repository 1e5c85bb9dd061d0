// Files the simulator itself writes on the host, beside the ones they replace.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

// A new, empty file at path for writing, made by us: a stale file or a planted link of
// that name is removed first (the link itself, never what it names), and the open
// neither follows a link nor takes over a file someone made in between. -1 and errno
// when it cannot.
int CreateFresh(const std::string& path, unsigned mode = 0644);

// Opens a file the device keeps, never through a symbolic link (a link planted in the
// state folder would let a save or a read reach outside it). -1 and errno (ELOOP for a
// link) when it cannot.
int OpenKept(const std::string& path, int flags, unsigned mode = 0644);
// Why an open of path failed, for people: "PATH: a symbolic link, which is never followed"
// for ELOOP, else "PATH: " and the system's text.
std::string OpenFailure(const std::string& path, int error);

// Whether path itself is a symbolic link (what it names is not looked at).
bool IsLink(const std::string& path);
// The trace's words for a file of the device refused as a link.
inline constexpr const char* kLinkRefused = ": a symbolic link on the host, which is never followed";

// Writes every byte, going on after an interrupted or short write. False with errno.
bool WriteAll(int fd, std::string_view bytes);

// The files the handset keeps (the registry, the fs/ files) change on the host only
// through the calls below, each told to a watcher when one is set, so that a power cut
// can be modelled at the file level: what was written but not synced is lost. The
// watcher is told before a change (to keep what it replaces) and after it.
class FileWatch {
 public:
  virtual ~FileWatch() = default;
  virtual void BeforeWrite(int fd, int64_t offset, size_t size) = 0;
  virtual void BeforeTruncate(int fd, int64_t size) = 0;
  virtual void BeforeRename(const std::string& from, const std::string& to) = 0;
  // After a write, a truncation, a rename or a sync: what it made may now be lost.
  virtual void Changed() = 0;
  virtual void Synced(int fd) = 0;     // the file's data, fsync or fdatasync
  virtual void DirSynced(int fd) = 0;  // the names in a folder
};
void SetFileWatch(FileWatch* watch);  // nullptr: none

// WriteAll at the file's position, told to the watcher; *done: the bytes that went.
bool KeptWrite(int fd, std::string_view bytes, size_t* done = nullptr);
bool KeptTruncate(int fd, int64_t size);
bool KeptSync(int fd, bool data_only = false);
bool KeptRename(const std::string& from, const std::string& to);
// The folder that holds path, synced so that a rename into it is durable. False with errno.
bool KeptSyncFolderOf(const std::string& path, std::string* folder);

}  // namespace sim
