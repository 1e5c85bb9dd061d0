// Files the simulator itself writes on the host, beside the ones they replace.
#pragma once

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

// Writes every byte, going on after an interrupted or short write. False with errno.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace sim
