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

// Writes every byte, going on after an interrupted or short write. False with errno.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace sim
