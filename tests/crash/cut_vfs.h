// A power cut at the file level, for the crash harness's child: a SQLite VFS over the
// default one that lets every write through but remembers what each write overwrote
// until the file is synced. At the chosen write the power is cut: the writes not yet
// synced are undone, newest first, except the last one, which is kept whole, torn (only
// a leading part of it reached the disk) or dropped too; then the process ends at once,
// as a device whose battery is pulled, with nothing flushed or closed.
//
// The files the simulator writes itself (the registry, the fs/ files) are cut the same
// way through sim::FileWatch: their writes and truncations are undone unless synced, and
// a rename is undone (the new name holds what it held before) unless its folder was
// synced after it; once it was, the data written under the old name is the new name's.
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
// Changes so far: SQLite's writes, and the simulator's writes, truncations, renames and
// syncs of the files it keeps. A cut or a hold lands after one of them.
uint64_t WritesSoFar();
// At that change (0: never) the child says "hold N" on fd 1 and stops, for its parent to
// kill it there.
void HoldAt(uint64_t change);

const char* Name(LastWrite last);
bool ParseLastWrite(const std::string& text, LastWrite* out);

}  // namespace crash
