// The platform's file calls, on the device's FileSystem.
#include <windows.h>

#include "api.h"
#include "device.h"
#include "files/files.h"
#include "util/host_file.h"
#include "util/utf.h"

namespace {

void TracePath(sim::Device& dev, const char* event, const char* verb, const std::u16string& ce_path) {
  dev.trace().Add("files", event, std::string(verb) + " " + sim::Quoted(ce_path), {{"path", sim::ToUtf8(ce_path)}});
}

std::shared_ptr<sim::StreamObject> StreamOf(sim::Device& dev, HANDLE handle) {
  auto stream = dev.kernel().handles().GetAs<sim::StreamObject>(handle);
  if (!stream) sim::SetError(ERROR_INVALID_HANDLE);
  return stream;
}

}  // namespace

extern "C" {

HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                          DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  sim::Device& dev = sim::ApiEnter("CreateFileW");
  if (!lpFileName) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string_view name(lpFileName);
  if (sim::FileSystem::IsDeviceName(name)) {
    const auto& opener = dev.files().device_opener();
    if (!opener) {
      sim::SetError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    sim::SetError(0);
    HANDLE h = opener(name, dwDesiredAccess, dwShareMode);
    if (h && h != INVALID_HANDLE_VALUE) {
      sim::SetError(0);
      return h;
    }
    if (dev.kernel().LastError() == 0) sim::SetError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  sim::FileSystem::OpenResult opened;
  DWORD error =
      dev.files().Open(name, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes, &opened);
  if (error) {
    std::string host;
    DWORD ignored = 0;
    if (error == ERROR_ACCESS_DENIED && dev.files().HostPath(name, &host, &ignored) && sim::IsLink(host))
      dev.trace().Add("files", "file.link", "refused " + sim::Quoted(name) + sim::kLinkRefused,
                      {{"path", sim::ToUtf8(name)}});
    sim::SetError(error);
    return INVALID_HANDLE_VALUE;
  }
  if (opened.created) TracePath(dev, "file.create", "created", opened.file->ce_path());
  HANDLE h = dev.kernel().handles().Add(opened.file);
  bool always = dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS;
  sim::SetError(always && opened.existed ? ERROR_ALREADY_EXISTS : 0);
  return h;
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED) {
  sim::Device& dev = sim::ApiEnter("ReadFile");
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  auto stream = StreamOf(dev, hFile);
  if (!stream) return FALSE;
  if (!lpBuffer && nNumberOfBytesToRead) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD done = 0;
  DWORD error = stream->Read(lpBuffer, nNumberOfBytesToRead, &done);
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
  if (error) {
    sim::SetError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED) {
  sim::Device& dev = sim::ApiEnter("WriteFile");
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  auto stream = StreamOf(dev, hFile);
  if (!stream) return FALSE;
  if (!lpBuffer && nNumberOfBytesToWrite) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD done = 0;
  DWORD error = stream->Write(lpBuffer, nNumberOfBytesToWrite, &done);
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
  if (error) {
    sim::SetError(error);
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  sim::Device& dev = sim::ApiEnter("SetFilePointer");
  auto stream = StreamOf(dev, hFile);
  if (!stream) return INVALID_SET_FILE_POINTER;
  int64_t distance = lDistanceToMove;
  // Without the high part the result must fit the return value, and all ones means failure.
  uint64_t limit = INVALID_SET_FILE_POINTER - 1;
  if (lpDistanceToMoveHigh) {
    distance = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                                    static_cast<uint32_t>(lDistanceToMove));
    limit = INT64_MAX;
  }
  uint64_t position = 0;
  DWORD error = stream->Seek(distance, dwMoveMethod, limit, &position);
  if (error) {
    sim::SetError(error);
    return INVALID_SET_FILE_POINTER;
  }
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(position >> 32);
  sim::SetError(0);  // a caller with the high part tells success from failure by the last error
  return static_cast<DWORD>(position);
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  sim::Device& dev = sim::ApiEnter("GetFileSize");
  auto stream = StreamOf(dev, hFile);
  if (!stream) return INVALID_FILE_SIZE;
  uint64_t size = 0;
  DWORD error = stream->Size(&size);
  if (error) {
    sim::SetError(error);
    return INVALID_FILE_SIZE;
  }
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  sim::SetError(0);
  return static_cast<DWORD>(size);
}

BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
  sim::Device& dev = sim::ApiEnter("FlushFileBuffers");
  auto stream = StreamOf(dev, hFile);
  if (!stream) return FALSE;
  DWORD error = stream->Flush();
  if (error) {
    sim::SetError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) {
  sim::Device& dev = sim::ApiEnter("DeleteFileW");
  if (!lpFileName) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string done;
  DWORD error = dev.files().Delete(lpFileName, &done);
  if (error) {
    sim::SetError(error);
    return FALSE;
  }
  TracePath(dev, "file.delete", "deleted", done);
  return TRUE;
}

BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  sim::Device& dev = sim::ApiEnter("CreateDirectoryW");
  if (!lpPathName) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string done;
  DWORD error = dev.files().MakeFolder(lpPathName, &done);
  if (error) {
    sim::SetError(error);
    return FALSE;
  }
  TracePath(dev, "dir.create", "made folder", done);
  return TRUE;
}

BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName) {
  sim::Device& dev = sim::ApiEnter("RemoveDirectoryW");
  if (!lpPathName) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string done;
  DWORD error = dev.files().RemoveFolder(lpPathName, &done);
  if (error) {
    sim::SetError(error);
    return FALSE;
  }
  TracePath(dev, "dir.remove", "removed folder", done);
  return TRUE;
}

DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) {
  sim::Device& dev = sim::ApiEnter("GetFileAttributesW");
  if (!lpFileName) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = 0;
  DWORD error = dev.files().Attributes(lpFileName, &attributes);
  if (error) {
    sim::SetError(error);
    return INVALID_FILE_ATTRIBUTES;
  }
  return attributes;
}

}  // extern "C"
