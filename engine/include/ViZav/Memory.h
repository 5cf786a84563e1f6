// ViZav tracked memory: every engine allocation goes through these operations, which label each
// block with the allocating unit and line, keep live totals and their peak, check guard bytes on
// release and dump what is still held. Blocks of up to 65536 bytes come from the small TLSF
// heap, larger ones from the large heap. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ViZav/Export.h"

VIZAV_API_BEGIN
namespace ViZav {

// Returns at least `size` bytes aligned to 16, or nullptr (after writing the allocation dump).
// A size of 0 fails.
void* AllocMemory(std::size_t size, const char* unit, int line);
void* AllocMemoryZeroed(std::size_t size, const char* unit, int line);
// nullptr `memory` allocates; on failure returns nullptr and leaves the old block unchanged.
void* ReallocMemory(void* memory, std::size_t size, const char* unit, int line);
// nullptr is ignored. A wrong pointer, a broken guard or a double release stops the program.
void FreeMemory(void* memory);

// Writes every block in use to the log (with its first 16 bytes, so no thread may be writing
// into a block while it runs), then the totals.
void DumpAllocations();
// Verifies every tag of both heaps; a damaged heap stops the program. Returns 0.
int CheckHeaps();

int GetLiveBlockCount();
std::int64_t GetLiveByteTotal();
// The most bytes live at once since the tracker was set up or the peak was last reset; a reset
// starts it again from the bytes live now.
std::int64_t GetPeakLiveByteTotal();
void ResetPeakLiveByteTotal();
// Which heap holds a block, for diagnosis: 0 the small heap, 1 the large heap, -1 neither.
int GetMemoryHeapIndex(const void* memory);

// Per-frame service: stamps new blocks with the current whole second. Returns 0.
int MemoryService();
// Gives every chunk back to the platform; the next allocation sets the tracker up again.
int StopMemoryTracker();

}  // namespace ViZav
VIZAV_API_END

#define VZ_ALLOC(size) ::ViZav::AllocMemory((size), __FILE__, __LINE__)
#define VZ_ALLOC_ZEROED(size) ::ViZav::AllocMemoryZeroed((size), __FILE__, __LINE__)
#define VZ_REALLOC(memory, size) ::ViZav::ReallocMemory((memory), (size), __FILE__, __LINE__)
#define VZ_FREE(memory) ::ViZav::FreeMemory(memory)
