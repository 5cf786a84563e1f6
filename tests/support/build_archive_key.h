// The archive key string the build packs the game's Data.bin with (the KUMIPAZ_ARCHIVE_KEY build
// setting, handed to the test programs that open the game's archive). Header-only.
#pragma once

#ifndef KUMIPAZ_TEST_ARCHIVE_KEY
#error "KUMIPAZ_TEST_ARCHIVE_KEY must name the build's archive key string"
#endif

namespace kumipaz_test {

inline const char16_t* BuildArchiveKey() { return u"" KUMIPAZ_TEST_ARCHIVE_KEY; }

}  // namespace kumipaz_test
