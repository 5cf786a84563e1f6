// The archive writer: builds the header, the data area and the header block (name, file and
// directory tables) of a folder tree, scrambles every region at the key position the engine
// descrambles it at, and lists or extracts archives through the engine's reader.
// Depends on the engine (archive format and key, reader, character codes) and the LZ encoder.
#include "archive_writer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>

#include "ViZav/CharCode.h"
#include "file/archive.h"
#include "file/archive_format.h"
#include "file/archive_key.h"
#include "lz_encoder.h"

namespace kumipaz_tools {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// One scanned entry. name and upperName are already in the archive's code page, and children holds
// a directory's entries in UTF-8 byte order. source is the host path read at packing time.
// nameOffset and directoryIndex are set by Writer::Pack.
struct Node {
  std::string utf8Name;
  Bytes name;       // in the archive's code page
  Bytes upperName;  // ASCII letters upper-cased
  bool isDirectory = false;
  fs::path source;
  // 100 ns units since 1601, from FileTimeOf; written three times into the file entry.
  std::uint64_t fileTime = 0;
  std::vector<Node> children;
  // Filled while laying out.
  std::uint64_t nameOffset = 0;
  std::uint64_t directoryIndex = 0;
};

// UTF-8 text in another code page; throws when a character has no equivalent there.
Bytes ConvertName(const std::string& utf8, int codePage) {
  // The first conversion only measures, and its count includes a terminator of one code-page unit,
  // which is cut off after the real conversion. A non-positive count or unit size throws before
  // any buffer is made.
  const int unit = ViZav::GetCodePageUnitSize(codePage);
  const int needed =
      ViZav::ConvertStringCharCode(utf8.c_str(), ViZav::kCodePageUtf8, nullptr, 0, codePage);
  if (needed <= 0 || unit <= 0) throw ArchiveError("cannot convert the name \"" + utf8 + "\"");
  Bytes converted(static_cast<std::size_t>(needed));
  ViZav::ConvertStringCharCode(utf8.c_str(), ViZav::kCodePageUtf8, converted.data(),
                               converted.size(), codePage);
  converted.resize(converted.size() - static_cast<std::size_t>(unit));  // drop the terminator
  // Back again: a character without an equivalent does not survive the trip.
  Bytes terminated = converted;
  terminated.insert(terminated.end(), static_cast<std::size_t>(unit), 0);
  // The return buffer allows twice the UTF-8 length plus 8 bytes. The result is cut at its first
  // zero byte and must equal the input exactly, or the name is refused.
  std::string back(utf8.size() * 2 + 8, '\0');
  ViZav::ConvertStringCharCode(terminated.data(), codePage, back.data(), back.size(),
                               ViZav::kCodePageUtf8);
  back.resize(std::strlen(back.c_str()));
  if (back != utf8) {
    throw ArchiveError("the name \"" + utf8 + "\" cannot be written in code page " +
                       std::to_string(codePage));
  }
  return converted;
}

// Only bytes a–z change, so UTF-8 multi-byte sequences, whose bytes are all 0x80 or above, pass
// through untouched.
std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Converts the write time to the system clock, counts 100 ns units since 1970, then adds the epoch
// difference in the same units. A result before 1601 is clamped to 0.
std::uint64_t FileTimeOf(const fs::path& path) {
  // 100 ns units since 1601-01-01 UTC.
  const auto written = fs::last_write_time(path);
  const auto system = std::chrono::file_clock::to_sys(written);
  const auto units = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         system.time_since_epoch()).count() / 100;
  constexpr std::int64_t kEpochDifference = 116444736000000000LL;
  const std::int64_t value = units + kEpochDifference;
  return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

// Recurses depth first and sorts each folder by UTF-8 byte order before converting. Each name is
// converted twice, as written and upper-cased, and either conversion can throw.
void ScanFolder(const fs::path& folder, int codePage, Node* node) {
  std::vector<fs::directory_entry> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) entries.push_back(entry);
  // Byte order of the UTF-8 names: the same folder always packs the same way.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.path().filename().u8string() < b.path().filename().u8string();
  });
  for (const fs::directory_entry& entry : entries) {
    Node child;
    const std::u8string name = entry.path().filename().u8string();
    child.utf8Name.assign(name.begin(), name.end());
    child.name = ConvertName(child.utf8Name, codePage);
    child.upperName = ConvertName(UpperAscii(child.utf8Name), codePage);
    // The limit is checked on the name as written, in code-page bytes.
    if (child.name.size() > 0xFFFF * 4 - 4) throw ArchiveError("name too long: " + child.utf8Name);
    child.source = entry.path();
    child.fileTime = FileTimeOf(entry.path());
    if (entry.is_directory()) {
      child.isDirectory = true;
      ScanFolder(entry.path(), codePage, &child);
    } else if (!entry.is_regular_file()) {
      continue;  // sockets, devices and the like are not packed
    }
    node->children.push_back(std::move(child));
  }
}

Bytes ReadWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ArchiveError("cannot read " + file.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Appends the low `bytes` bytes of value, least significant first, and drops any higher bytes. For
// example, Put(out, 0x1234, 2) appends 0x34 then 0x12.
void Put(Bytes* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Keeps the options by reference, so they must outlive the Writer. Versions 6 and up use 8-byte
// offset and size fields, and earlier ones use 4-byte fields.
class Writer {
 public:
  Writer(const ArchiveWriteOptions& options) : options_(options) {
    version_ = options.version;
    wide_ = version_ >= 6;
    fieldBytes_ = wide_ ? 8 : 4;
  }

  // Numbers the directories, builds the name table, file table, data area and directory table,
  // lays them out behind the header, then scrambles.
  Bytes Pack(Node* root) {
    // Directories in breadth-first order; each one's entries are consecutive in the file table.
    std::vector<Node*> directories = {root};
    root->directoryIndex = 0;
    // The vector grows while it is walked by index, which gives breadth-first order. Root is index
    // 0, and each directory takes the next index when first seen.
    for (std::size_t d = 0; d < directories.size(); ++d) {
      for (Node& child : directories[d]->children) {
        if (child.isDirectory) {
          child.directoryIndex = directories.size();
          directories.push_back(&child);
        }
      }
    }
    // A directory's file entry points at directoryIndex times this size, its entry's offset in the
    // directory table.
    const std::size_t directoryBytes = ViZav::ArchiveDirectoryEntryBytes(version_);

    // Name table, file table and the data area.
    Bytes names;
    Bytes files;
    Bytes data;
    // Where each member's stored bytes sit in the data area, kept so that each member can be
    // scrambled separately later.
    struct Stored {
      std::uint64_t start;  // offset in the data area
      std::uint64_t size;
      std::uint64_t dataSize;
    };
    std::vector<Stored> stored;
    // firstEntry is the byte offset of a directory's first file entry, ownEntry the offset of its
    // own file entry, and parent the directory-table offset of its parent. Root keeps the none
    // value for the last two.
    std::vector<std::uint64_t> firstEntry(directories.size());
    std::vector<std::uint64_t> ownEntry(directories.size(), ViZav::ArchiveNoneValue(version_));
    std::vector<std::uint64_t> parent(directories.size(), ViZav::ArchiveNoneValue(version_));
    // Directories are visited in index order and their children appended together, so each
    // directory's entries form one run from firstEntry[d].
    for (std::size_t d = 0; d < directories.size(); ++d) {
      firstEntry[d] = files.size();
      for (Node& child : directories[d]->children) {
        child.nameOffset = names.size();
        AppendName(&names, child);
        std::uint64_t position;
        std::uint64_t dataSize = 0;
        std::uint64_t compressedSize = ViZav::ArchiveNoneValue(version_);
        if (child.isDirectory) {
          // For a directory, position is its directory-table offset, which Walk later reads back
          // as dataPosition to descend.
          position = child.directoryIndex * directoryBytes;
          ownEntry[child.directoryIndex] = files.size();
          parent[child.directoryIndex] = d * directoryBytes;
        } else {
          const Bytes content = ReadWhole(child.source);
          dataSize = content.size();
          position = data.size();
          Bytes packed;
          // Compression is tried only when asked, for version 2 or later, on non-empty content.
          // The packed form is kept only if strictly smaller: 100 bytes packing to 100 are stored
          // raw, and compressedSize stays the none value.
          if (options_.compress && version_ >= 2 && !content.empty()) {
            packed = EncodeLZ(content.data(), content.size());
          }
          if (!packed.empty() && packed.size() < content.size()) {
            compressedSize = packed.size();
            data.insert(data.end(), packed.begin(), packed.end());
          } else {
            data.insert(data.end(), content.begin(), content.end());
          }
          // size is the stored length, packed or raw, while dataSize is the original length.
          stored.push_back({position, data.size() - position, dataSize});
        }
        AppendFileEntry(&files, child, position, dataSize, compressedSize);
      }
    }
    Bytes directoryTable;
    // Four fields per directory, in index order: own entry, parent, child count and first entry.
    for (std::size_t d = 0; d < directories.size(); ++d) {
      Put(&directoryTable, ownEntry[d], fieldBytes_);
      Put(&directoryTable, parent[d], fieldBytes_);
      Put(&directoryTable, directories[d]->children.size(), fieldBytes_);
      Put(&directoryTable, firstEntry[d], fieldBytes_);
    }

    // Layout: header, data area, header block.
    const std::uint64_t headerBytes = ViZav::ArchiveHeaderBytes(version_);
    const std::uint64_t dataStart = headerBytes;
    const std::uint64_t blockStart = dataStart + data.size();
    const std::uint64_t fileTableOffset = names.size();
    const std::uint64_t directoryTableOffset = names.size() + files.size();
    const std::uint64_t blockSize = directoryTableOffset + directoryTable.size();
    // blockSize goes into a 4-byte header field in every version. With 4-byte fields, the whole
    // archive must also fit below 4 GiB.
    if (blockSize > 0xFFFFFFFFull) throw ArchiveError("the tables exceed 4 GiB");
    if (!wide_ && blockStart + blockSize > 0xFFFFFFFFull) {
      throw ArchiveError("the archive exceeds 4 GiB; use version 6");
    }

    Bytes archive;
    // Header fields in order: magic, version, block size, data start, block start, file-table
    // offset, directory-table offset, and, from version 4, the code page.
    Put(&archive, ViZav::kArchiveMagic, 2);
    Put(&archive, static_cast<std::uint64_t>(version_), 2);
    Put(&archive, blockSize, 4);
    Put(&archive, dataStart, fieldBytes_);
    Put(&archive, blockStart, fieldBytes_);
    Put(&archive, fileTableOffset, fieldBytes_);
    Put(&archive, directoryTableOffset, fieldBytes_);
    if (version_ >= 4) Put(&archive, static_cast<std::uint64_t>(CodePage()), fieldBytes_);
    archive.insert(archive.end(), data.begin(), data.end());
    archive.insert(archive.end(), names.begin(), names.end());
    archive.insert(archive.end(), files.begin(), files.end());
    archive.insert(archive.end(), directoryTable.begin(), directoryTable.end());

    // Scramble each region at the key position the reader descrambles it at.
    unsigned char key[ViZav::kArchiveKeyBytes];
    MakeKey(key);
    ViZav::ScrambleArchiveBytes(archive.data(), headerBytes, 0, key);
    if (version_ <= 4) {
      ViZav::ScrambleArchiveBytes(archive.data() + headerBytes, archive.size() - headerBytes,
                                  headerBytes, key);
    } else {
      ViZav::ScrambleArchiveBytes(archive.data() + blockStart, blockSize,
                                  ViZav::ArchiveHeaderBlockKeyPosition(version_, blockStart), key);
      for (const Stored& member : stored) {
        const std::uint64_t at = dataStart + member.start;
        ViZav::ScrambleArchiveBytes(archive.data() + at, member.size,
                                    ViZav::ArchiveDataKeyPosition(version_, at, member.dataSize, 0),
                                    key);
      }
    }
    return archive;
  }

  // Before version 4 the header has no code-page field, so names always use the default code page.
  int CodePage() const { return version_ >= 4 ? options_.codePage : ViZav::kArchiveDefaultCodePage; }

 private:
  // Each name is a 2-byte unit count, a 2-byte sum of the upper-cased bytes (wrapping at 65536),
  // then the upper-cased name and the name, each zero-padded to units*4 bytes. For example, "AB"
  // sums to 0x83.
  void AppendName(Bytes* names, const Node& node) {
    const std::size_t units = ViZav::ArchiveNameUnits(node.name.size());
    std::uint16_t sum = 0;
    for (std::uint8_t byte : node.upperName) sum = static_cast<std::uint16_t>(sum + byte);
    Put(names, units, 2);
    Put(names, sum, 2);
    Bytes upper = node.upperName;
    upper.resize(units * 4, 0);
    Bytes written = node.name;
    written.resize(units * 4, 0);
    names->insert(names->end(), upper.begin(), upper.end());
    names->insert(names->end(), written.begin(), written.end());
  }

  // With 4-byte fields, values above 32 bits are refused here rather than silently cut by Put.
  // Files get attribute 0x20, and the three times are always 8 bytes. The compressed size exists
  // only from version 2.
  void AppendFileEntry(Bytes* files, const Node& node, std::uint64_t position,
                       std::uint64_t dataSize, std::uint64_t compressedSize) {
    if (!wide_ && (node.nameOffset > 0xFFFFFFFFull || position > 0xFFFFFFFFull ||
                   dataSize > 0xFFFFFFFFull)) {
      throw ArchiveError("a member exceeds 4 GiB; use version 6");
    }
    Put(files, node.nameOffset, fieldBytes_);
    Put(files, node.isDirectory ? ViZav::kArchiveDirectoryAttribute : 0x20, fieldBytes_);
    Put(files, node.fileTime, 8);
    Put(files, node.fileTime, 8);
    Put(files, node.fileTime, 8);
    Put(files, position, fieldBytes_);
    Put(files, dataSize, fieldBytes_);
    if (version_ >= 2) Put(files, compressedSize, fieldBytes_);
  }

  // The fallback key overrides everything. Otherwise the key is derived from the key string's
  // bytes, converted and capped by KeyStringBytes, or from zero bytes when no key string is used.
  void MakeKey(unsigned char key[ViZav::kArchiveKeyBytes]) const {
    if (options_.fallbackKey) {
      ViZav::FillFallbackArchiveKey(key);
      return;
    }
    const std::string bytes = options_.useKeyString ? KeyStringBytes(options_.keyString) : "";
    ViZav::DeriveArchiveKey(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                            key);
  }

  const ArchiveWriteOptions& options_;
  int version_;
  bool wide_;
  int fieldBytes_;
};

// The engine path of a host path (UTF-16).
std::u16string EnginePath(const fs::path& path) { return fs::absolute(path).u16string(); }

// Closes the reader when it leaves scope, including when Walk or a visit throws.
struct OpenReader {
  ViZav::ArchiveReader reader = {};
  ~OpenReader() { ViZav::CloseArchive(&reader); }
};

// Fetches the name as UTF-16 into 1024 units, then converts it to UTF-8 in a 4096-byte buffer.
std::string NameOf(const ViZav::ArchiveReader& reader, const ViZav::ArchiveFileEntry& entry) {
  char16_t wide[1024];
  if (!ViZav::GetArchiveEntryName(&reader, entry, false, wide, 1024)) {
    throw ArchiveError("damaged name table");
  }
  char utf8[4096];
  ViZav::ConvertStringCharCode(wide, ViZav::kCodePageUtf16LE, utf8, sizeof utf8,
                               ViZav::kCodePageUtf8);
  return utf8;
}

// Visits every entry below `directory`, depth first, with its path.
template <typename Visit>
void Walk(ViZav::ArchiveReader* reader, std::uint64_t directory, const std::string& prefix,
          int depth, Visit& visit) {
  // The depth cap ends recursion through a directory table whose entries point back into
  // themselves.
  if (depth > 256) throw ArchiveError("directories nested too deeply (damaged archive?)");
  const unsigned char* first;
  std::uint64_t count;
  if (!ViZav::GetArchiveDirectoryFiles(reader, directory, &first, &count)) {
    throw ArchiveError("damaged directory table");
  }
  const std::size_t entryBytes = ViZav::ArchiveFileEntryBytes(reader->version);
  for (std::uint64_t i = 0; i < count; ++i) {
    // File entries have a fixed size per version, so entry i starts i*entryBytes after the first.
    const unsigned char* raw = first + i * entryBytes;
    ViZav::ArchiveFileEntry entry;
    ViZav::DecodeArchiveFileEntry(reader, raw, &entry);
    const std::string name = NameOf(*reader, entry);
    visit(raw, entry, prefix + name);
    if (entry.isDirectory) Walk(reader, entry.dataPosition, prefix + name + "/", depth + 1, visit);
  }
}

void OpenForReading(OpenReader* open, const fs::path& archive, const char* keyString) {
  const std::u16string path = EnginePath(archive);
  if (ViZav::OpenArchiveFile(&open->reader, path.c_str(), keyString) != 0) {
    throw ArchiveError("cannot open " + archive.string() +
                       " as an archive (missing, damaged, or another key)");
  }
}

}  // namespace

// An empty string gives no bytes. Otherwise it is converted to Shift JIS, which throws if a
// character cannot be written there, and then cut to the maximum key length.
std::string KeyStringBytes(const std::string& utf8) {
  if (utf8.empty()) return std::string();
  const Bytes bytes = ConvertName(utf8, ViZav::kCodePageShiftJis);
  std::string key(bytes.begin(), bytes.end());
  if (key.size() > ViZav::kArchiveKeyStringMaxBytes) key.resize(ViZav::kArchiveKeyStringMaxBytes);
  return key;
}

// Version range, the code-page rule for old versions, the accepted code pages and the folder
// itself are all checked before scanning. The root node stays nameless.
std::vector<std::uint8_t> PackFolder(const fs::path& folder, const ArchiveWriteOptions& options) {
  if (options.version < 0 || options.version > ViZav::kArchiveMaxVersion) {
    throw ArchiveError("versions 0 to 6 can be written");
  }
  if (options.version < 4 && options.codePage != ViZav::kArchiveDefaultCodePage) {
    throw ArchiveError("versions 0 to 3 store names in code page 932 only");
  }
  if (!ViZav::IsAcceptedArchiveCodePage(static_cast<std::uint64_t>(options.codePage))) {
    throw ArchiveError("code page " + std::to_string(options.codePage) + " is not accepted");
  }
  if (!fs::is_directory(folder)) throw ArchiveError(folder.string() + " is not a folder");
  Writer writer(options);
  Node root;
  root.isDirectory = true;
  ScanFolder(folder, writer.CodePage(), &root);
  return writer.Pack(&root);
}

// The stream state is checked after writing, which also catches a file that could not be opened.
void WriteBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw ArchiveError("cannot write " + file.string());
}

// Directories are listed with a trailing '/' and sizes of 0. storedSize is the compressed size
// when compressed, otherwise the original size.
std::vector<ArchiveListEntry> ListArchive(const fs::path& archive, const char* keyString) {
  OpenReader open;
  OpenForReading(&open, archive, keyString);
  std::vector<ArchiveListEntry> list;
  auto visit = [&](const unsigned char*, const ViZav::ArchiveFileEntry& entry,
                   const std::string& path) {
    ArchiveListEntry item;
    item.isDirectory = entry.isDirectory;
    item.path = entry.isDirectory ? path + "/" : path;
    item.size = entry.isDirectory ? 0 : entry.dataSize;
    item.compressed = entry.compressed;
    item.storedSize = entry.isDirectory ? 0 : entry.compressed ? entry.compressedSize : entry.dataSize;
    list.push_back(item);
  };
  Walk(&open.reader, ViZav::kArchiveRootDirectory, "", 0, visit);
  return list;
}

void ExtractArchive(const fs::path& archive, const char* keyString, const fs::path& folder) {
  OpenReader open;
  OpenForReading(&open, archive, keyString);
  fs::create_directories(folder);
  auto visit = [&](const unsigned char* raw, const ViZav::ArchiveFileEntry& entry,
                   const std::string& path) {
    // Every component must be a plain name: nothing may land outside the folder.
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = path.find('/', start);
      const std::string part = path.substr(start, end == std::string::npos ? end : end - start);
      // Rejects empty, ".", ".." and backslash-containing components, so "a/../b" is refused at
      // "..".
      if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos) {
        throw ArchiveError("refusing the member name \"" + path + "\"");
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
    const fs::path target = folder / fs::path(std::u8string(path.begin(), path.end()));
    if (entry.isDirectory) {
      fs::create_directories(target);
      return;
    }
    ViZav::ArchiveFileReader file;
    if (ViZav::OpenArchivedFileEntry(&file, &open.reader, raw, 0) != 0) {
      throw ArchiveError("cannot read the member \"" + path + "\" (damaged archive?)");
    }
    // The buffer is sized from the original size. An empty member is not read, and the member is
    // closed before the length check can throw.
    Bytes content(static_cast<std::size_t>(entry.dataSize));
    const std::size_t got =
        content.empty() ? 0 : ViZav::ReadArchivedFile(content.data(), 1, content.size(), &file);
    ViZav::CloseArchivedFile(&file);
    if (got != content.size()) throw ArchiveError("short member \"" + path + "\"");
    // Walk visits a directory before its contents, but the parent is created again in case no
    // directory entry preceded this file.
    fs::create_directories(target.parent_path());
    WriteBytes(target, content);
  };
  Walk(&open.reader, ViZav::kArchiveRootDirectory, "", 0, visit);
}

}  // namespace kumipaz_tools
