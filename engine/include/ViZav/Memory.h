/// \file
/// ViZav tracked memory: every engine allocation goes through these operations, which label each
/// block with the allocating unit and line, keep live totals and their peak, check guard bytes on
/// release and dump what is still held. Blocks of up to 65536 bytes come from the small TLSF
/// heap, larger ones from the large heap. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ViZav/Export.h"

VIZAV_API_BEGIN
namespace ViZav {

/// Allocates a block labelled with `unit` and `line` (VZ_ALLOC passes the caller's).
/// \return At least `size` bytes aligned to 16, or nullptr (after writing the allocation dump).
///         A size of 0 fails.
void* AllocMemory(std::size_t size, const char* unit, int line);
/// As AllocMemory, with the block's `size` bytes set to zero.
void* AllocMemoryZeroed(std::size_t size, const char* unit, int line);
/// Resizes a block, keeping its contents. nullptr `memory` allocates; on failure returns nullptr
/// and leaves the old block unchanged.
void* ReallocMemory(void* memory, std::size_t size, const char* unit, int line);
/// Releases a block. nullptr is ignored. A wrong pointer, a broken guard or a double release
/// stops the program.
void FreeMemory(void* memory);

/// Writes every block in use to the log (with its first 16 bytes, so no thread may be writing
/// into a block while it runs), then the totals.
void DumpAllocations();
/// Verifies every tag of both heaps; a damaged heap stops the program.
/// \return 0.
int CheckHeaps();

/// The number of blocks in use.
int GetLiveBlockCount();
/// The bytes of the blocks in use.
std::int64_t GetLiveByteTotal();
/// The most bytes live at once since the tracker was set up or the peak was last reset; a reset
/// starts it again from the bytes live now.
std::int64_t GetPeakLiveByteTotal();
/// Resets the peak that GetPeakLiveByteTotal reports to the bytes live now.
void ResetPeakLiveByteTotal();
/// Which heap holds a block, for diagnosis: 0 the small heap, 1 the large heap, -1 neither.
int GetMemoryHeapIndex(const void* memory);

/// Per-frame service: stamps new blocks with the current whole second.
/// \return 0.
int MemoryService();
/// Gives every chunk back to the platform; the next allocation sets the tracker up again.
/// \return 0.
int StopMemoryTracker();

}  // namespace ViZav
VIZAV_API_END

/// Allocates `size` bytes labelled with the calling file and line (AllocMemory).
#define VZ_ALLOC(size) ::ViZav::AllocMemory((size), __FILE__, __LINE__)
/// Allocates `size` zeroed bytes labelled with the calling file and line (AllocMemoryZeroed).
#define VZ_ALLOC_ZEROED(size) ::ViZav::AllocMemoryZeroed((size), __FILE__, __LINE__)
/// Resizes a block, labelled with the calling file and line (ReallocMemory).
#define VZ_REALLOC(memory, size) ::ViZav::ReallocMemory((memory), (size), __FILE__, __LINE__)
/// Releases a block (FreeMemory).
#define VZ_FREE(memory) ::ViZav::FreeMemory(memory)
