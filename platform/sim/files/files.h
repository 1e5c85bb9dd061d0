// The device's files: CE paths mapped into one host folder.
//
// Models: a single root (CE has no drive letters and no current directory, so a path
// without a leading backslash is from the root too); names compared without case (by
// Unicode's simple case folding) but kept as first written; the share modes of open
// files; the stream-device name form (`AP10:`) handed to an opener that the services
// host sets.
// Leaves out: attributes beyond folder / normal, file times, find-first enumeration,
// overlapped I/O (the parameter is ignored, as on CE), byte-range locks, mapped files.
//
// Path rules: `\` and `/` both separate; repeated separators count as one; a trailing
// one is allowed. Refused with ERROR_INVALID_NAME: `.` / `..` (any all-dots component),
// drive letters and any other `:`, the characters <>"|?* and controls, a leading `\\`
// (a network name). Longer than MAX_PATH - 1: ERROR_FILENAME_EXCED_RANGE. A symbolic
// link on the host whose target leaves the root: ERROR_ACCESS_DENIED.
#pragma once

#include <windows.h>

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/kernel.h"

namespace sim {

// What one open asks for and what it lets others do.
struct ShareMode {
  DWORD access = 0;  // GENERIC_READ | GENERIC_WRITE
  DWORD share = 0;   // FILE_SHARE_READ | FILE_SHARE_WRITE
};

// Whether a new open can coexist with one that is held: each side's access must be
// allowed by the other's share mode. An open without read or write access (a query)
// neither asks for nor denies anything.
bool ShareCompatible(const ShareMode& held, const ShareMode& wanted);

// The opens held on each host file (by device and inode), shared by the file system and
// every open file object, so that a handle closed after the file system is gone is safe.
class ShareTable {
 public:
  using Key = std::pair<dev_t, ino_t>;
  // Records the open and returns its id, or 0 when a held open denies it.
  uint64_t Acquire(const Key& key, const ShareMode& mode);
  void Release(const Key& key, uint64_t id);
  bool IsOpen(const Key& key) const;

 private:
  mutable std::mutex mu_;  // destructors may run on any host thread at teardown
  std::map<Key, std::vector<std::pair<uint64_t, ShareMode>>> opens_;
  uint64_t next_id_ = 1;
};

// Anything ReadFile / WriteFile / SetFilePointer / GetFileSize / FlushFileBuffers accept.
// Each returns 0 or the platform's error; a device handle overrides what its device has.
class StreamObject : public KObject {
 public:
  virtual DWORD Read(void* buffer, DWORD size, DWORD* done);
  virtual DWORD Write(const void* buffer, DWORD size, DWORD* done);
  // Fails with ERROR_INVALID_PARAMETER, not moving, when the result would pass limit.
  virtual DWORD Seek(int64_t distance, DWORD method, uint64_t limit, uint64_t* position);
  virtual DWORD Size(uint64_t* size);
  virtual DWORD Flush();
};

// An open host file. Its destructor (the last handle closed) closes the descriptor and
// gives back the share entry.
class FileObject : public StreamObject {
 public:
  FileObject(int fd, std::u16string ce_path, ShareMode mode, bool write_through, std::shared_ptr<ShareTable> shares,
             ShareTable::Key key, uint64_t share_id);
  ~FileObject() override;
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;

  std::string Describe() const override;
  DWORD Read(void* buffer, DWORD size, DWORD* done) override;
  DWORD Write(const void* buffer, DWORD size, DWORD* done) override;
  DWORD Seek(int64_t distance, DWORD method, uint64_t limit, uint64_t* position) override;
  DWORD Size(uint64_t* size) override;
  DWORD Flush() override;

  const std::u16string& ce_path() const { return ce_path_; }
  DWORD access() const { return mode_.access; }

 private:
  int fd_;
  std::u16string ce_path_;
  ShareMode mode_;
  bool write_through_;
  std::shared_ptr<ShareTable> shares_;
  ShareTable::Key key_;
  uint64_t share_id_;
};

// A CE path resolved against the host folder.
struct ResolvedPath {
  std::string host;    // host path under the root
  std::u16string ce;   // "\Windows\Kestrane.dll", with each existing name as the host spells it
  bool exists = false;
  bool is_dir = false;
  bool parent_exists = false;  // the folder that would hold it is there
};

class FileSystem {
 public:
  // Opens a stream device by name; returns its handle, or NULL / INVALID_HANDLE_VALUE
  // to decline (with its own last error, or none for "no such device").
  using DeviceOpener = std::function<HANDLE(std::u16string_view name, DWORD access, DWORD share)>;

  explicit FileSystem(std::string host_root);  // the fs/ folder; made when missing
  ~FileSystem();
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  // The host path of a CE path, or false with the platform's error.
  bool HostPath(std::u16string_view ce_path, std::string* host_path, DWORD* error) const;
  // Copies a host file into the device (ROM images of modules and programs), making the
  // folders on the way. The copy replaces the old file rather than writing over it, so a
  // module still mapped from the old one is not disturbed.
  bool InstallHostFile(std::u16string_view ce_path, const std::string& host_source, std::string* error);
  // The same for a file whose bytes are given (a stand-in program's image).
  bool InstallContent(std::u16string_view ce_path, const std::string& content, std::string* error);
  const std::string& host_root() const { return host_root_; }

  bool Resolve(std::u16string_view ce_path, ResolvedPath* out, DWORD* error) const;
  // Splits a CE path into its names, refusing what may not be a file name.
  static bool SplitPath(std::u16string_view ce_path, std::vector<std::u16string>* names, DWORD* error);
  // `XXXn:`: three letters or digits (a letter first), a digit, a colon.
  static bool IsDeviceName(std::u16string_view name);

  void SetDeviceOpener(DeviceOpener opener) { device_opener_ = std::move(opener); }
  const DeviceOpener& device_opener() const { return device_opener_; }

  // ---- the platform's file calls; each returns 0 or the error to set
  struct OpenResult {
    std::shared_ptr<FileObject> file;
    bool existed = false;  // for ERROR_ALREADY_EXISTS on success
    bool created = false;
  };
  DWORD Open(std::u16string_view ce_path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
             OpenResult* result);
  DWORD Delete(std::u16string_view ce_path, std::u16string* ce_done);
  DWORD MakeFolder(std::u16string_view ce_path, std::u16string* ce_done);
  DWORD RemoveFolder(std::u16string_view ce_path, std::u16string* ce_done);
  DWORD Attributes(std::u16string_view ce_path, DWORD* attributes) const;

 private:
  bool InRoot(const std::string& host) const;
  // write() fills the fresh temporary file; false (with why, when it knows) refuses the install.
  bool Install(std::u16string_view ce_path, const std::function<bool(int fd, std::string* why)>& write,
               std::string* error);

  std::string host_root_;
  std::string canonical_root_;
  std::shared_ptr<ShareTable> shares_;
  DeviceOpener device_opener_;
};

}  // namespace sim
