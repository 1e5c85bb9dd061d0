// A power cut at the file level, for the crash harness's child: a SQLite VFS over the
// default one that lets every write through but remembers what each write overwrote
// until the file is synced. At the chosen write the power is cut: the writes not yet
// synced are undone, newest first, except the last one, which is kept whole, torn (only
// a leading part of it reached the disk) or dropped too; then the process ends at once,
// as a device whose battery is pulled, with nothing flushed or closed.
//
// Leaves out: the directory entries of new or deleted files (made durable at once here),
// and reordering among unsynced writes beyond the last one's tear.
#pragma once

#include <cstdint>
#include <string>

namespace crash {

enum class LastWrite { Keep, Tear, Drop };

// Registers the VFS as SQLite's default. cut_at: the count of writes at which the power
// goes (0: never); seed picks where a torn write is torn. The process prints "cut\n" on
// fd 1 before it ends with status 0.
void InstallCutVfs(uint64_t cut_at, LastWrite last, uint64_t seed);
// Writes made through the VFS so far.
uint64_t WritesSoFar();

const char* Name(LastWrite last);
bool ParseLastWrite(const std::string& text, LastWrite* out);

}  // namespace crash
