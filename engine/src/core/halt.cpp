// Immediate stop: log, standard error, exit code -1.
#include "core/halt.h"

#include <cstdio>
#include <cstdlib>

#include "ViZav/CharCode.h"
#include "ViZav/Log.h"

namespace ViZav {

void HaltProgram(const char16_t* message) {
  LogAdd(message);
  LogAdd(u"\n");
  char utf8[2048];
  if (ConvertStringCharCode(message, kCodePageUtf16LE, utf8, sizeof utf8, kCodePageUtf8) > 0) {
    std::fprintf(stderr, "%s\n", utf8);
  }
  std::fflush(stderr);
  std::_Exit(-1);
}

}  // namespace ViZav
