// Blocks the platform or the services host hands the service by address (a window's
// CREATESTRUCT, the unload query's answer), taken from one region mapped at a fixed
// address: the service logs such addresses, and they are then the same in every run of
// the same inputs, with the host's address randomisation on. When the region cannot be
// had (taken, or full) a block comes from the ordinary heap, correct but no longer at a
// repeatable address.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

namespace sim {

void* PlacedAlloc(size_t bytes);  // zero-filled; never null
void PlacedFree(void* block);

struct PlacedDelete {
  void operator()(void* block) const { PlacedFree(block); }
};
template <class T>
using Placed = std::unique_ptr<T, PlacedDelete>;

template <class T>
Placed<T> MakePlaced() {
  static_assert(std::is_trivially_destructible_v<T>, "a placed block is freed without its destructor");
  return Placed<T>(new (PlacedAlloc(sizeof(T))) T());
}

}  // namespace sim
