// kumipaz_archive: the archive writer's command line.
//   pack <folder> <archive> [--version N] [--store] [--codepage N] [--key S | --no-key]
//        [--fallback-key]
//   list <archive> [--key S | --no-key]
//   extract <archive> <folder> [--key S | --no-key]
// The key string defaults to the build's (KUMIPAZ_ARCHIVE_KEY). Exit code 0, or 1 with a message
// on standard error. Depends on the archive writer library.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive_writer.h"

namespace {

// Prints the three command forms to standard error and returns the exit code 1, so every parse
// failure can end with `return Usage()`.
int Usage() {
  std::fprintf(stderr,
               "usage: kumipaz_archive pack <folder> <archive> [--version 0-6] [--store]\n"
               "                            [--codepage N] [--key S | --no-key] [--fallback-key]\n"
               "       kumipaz_archive list <archive> [--key S | --no-key]\n"
               "       kumipaz_archive extract <archive> <folder> [--key S | --no-key]\n");
  return 1;
}

// Accepts only a whole decimal number from 0 to 1000000. strtol must read at least one digit and
// stop exactly at the terminator, so "6" passes while "", "6x" and "-1" fail and leave *value
// unchanged. The range check is done on the long before it is narrowed to int.
bool ParseInt(const char* text, int* value) {
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || parsed < 0 || parsed > 1000000) return false;
  *value = static_cast<int>(parsed);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  std::vector<std::string> positional;
  kumipaz_tools::ArchiveWriteOptions options;
  // The build's key string is the default. --key replaces it and turns key use back on, and
  // --no-key turns it off. Later options win, so "--no-key --key S" packs with S.
  options.keyString = KUMIPAZ_ARCHIVE_KEY;
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    // A value option takes the next argument only when one exists. "--version" given last falls
    // through to the "--" prefix test below and prints usage.
    if (argument == "--version" && i + 1 < argc) {
      if (!ParseInt(argv[++i], &options.version)) return Usage();
    } else if (argument == "--codepage" && i + 1 < argc) {
      if (!ParseInt(argv[++i], &options.codePage)) return Usage();
    } else if (argument == "--key" && i + 1 < argc) {
      options.keyString = argv[++i];
      options.useKeyString = true;
    } else if (argument == "--no-key") {
      options.useKeyString = false;
    } else if (argument == "--store") {
      options.compress = false;
    } else if (argument == "--fallback-key") {
      options.fallbackKey = true;
    } else if (argument.rfind("--", 0) == 0) {
      return Usage();
    } else {
      positional.push_back(argument);
    }
  }
  try {
    // The conversion sits inside the try so that anything it throws is reported like every other
    // error. With --no-key no conversion happens and the readers get null.
    const std::string key =
        options.useKeyString ? kumipaz_tools::KeyStringBytes(options.keyString) : std::string();
    // The pointer points into `key`, which lives until the end of the try block and so outlives
    // every use below.
    const char* keyString = options.useKeyString ? key.c_str() : nullptr;
    // Each command checks its own positional count, and any other count shows usage. pack builds
    // the whole archive in memory before WriteBytes stores it.
    if (command == "pack" && positional.size() == 2) {
      kumipaz_tools::WriteBytes(positional[1], kumipaz_tools::PackFolder(positional[0], options));
    } else if (command == "list" && positional.size() == 1) {
      for (const auto& entry : kumipaz_tools::ListArchive(positional[0], keyString)) {
        if (entry.isDirectory) {
          std::printf("%s\n", entry.path.c_str());
        } else {
          // A file prints as a tab-separated line: path, size, stored size and a trailing
          // "compressed" flag. A directory prints only its path.
          std::printf("%s\t%llu\t%llu%s\n", entry.path.c_str(),
                      static_cast<unsigned long long>(entry.size),
                      static_cast<unsigned long long>(entry.storedSize),
                      entry.compressed ? "\tcompressed" : "");
        }
      }
    } else if (command == "extract" && positional.size() == 2) {
      kumipaz_tools::ExtractArchive(positional[0], keyString, positional[1]);
    } else {
      return Usage();
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kumipaz_archive: %s\n", error.what());
    return 1;
  }
  return 0;
}
