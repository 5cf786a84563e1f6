// The archive lookup's limits and its counters, for the file layer and for diagnosis.
// Depends on nothing.
#pragma once

namespace ViZav {

// Files open at once through the archive-aware FileAccessOps.
inline constexpr int kMaxOpenFiles = 32768;

// Files open now through the archive-aware table. Any thread.
int GetOpenFileCount();
// Archives held in the archive cache. Any thread.
int GetCachedArchiveCount();

}  // namespace ViZav
