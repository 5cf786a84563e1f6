// Tests of the file layer under concurrent use: threads opening, reading and closing archived
// and loose files through the shared archive cache (the same member and different ones, by
// position on one archive descriptor), asynchronous archived reads, directory searches, File
// handles made and deleted from several threads, and threaded plain streams whose file thread
// reads ahead while the caller reads. Runs under the thread sanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ViZav/File.h"
#include "archive_writer.h"
#include "file/archive_lookup.h"
#include "file/file_internal.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Creates the parent directories first, so members can go straight into "source/DirN" and "Loose";
// the bytes are written in binary mode so nothing is translated.
void WriteFile(const fs::path& path, const std::string& bytes) {
  if (!path.parent_path().empty()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Content(int index, std::size_t size) {
  // Seeded by the index, so SetUp and any later call with the same index produce identical bytes,
  // which is what lets tests compare a read against contents_.
  std::mt19937 random(static_cast<unsigned>(index));
  std::string bytes(size, '\0');
  // Half compressible, half noise.
  for (std::size_t i = 0; i < size; ++i) {
    // Even positions hold a letter that changes every 64 bytes (positions 0 to 63 are 'a', 64 to
    // 127 are 'b', and so on); odd positions hold the low byte of the generator's output.
    bytes[i] = i % 2 == 0 ? static_cast<char>('a' + (i / 64) % 26) : static_cast<char>(random());
  }
  return bytes;
}

class FileThreads : public ::testing::Test {
 protected:
  // Each of the 12 members is written twice: packed from source/DirN with N = i % 3, and as a
  // loose copy. Its size is 2000 + i * 3001 bytes, so member 11 is 35011 bytes. Tests then open
  // members as "Data\\DirN\\mN.bin".
  void SetUp() override {
    for (int i = 0; i < kMembers; ++i) {
      contents_.push_back(Content(i, 2000 + static_cast<std::size_t>(i) * 3001));
      WriteFile("source/Dir" + std::to_string(i % 3) + "/m" + std::to_string(i) + ".bin", contents_[i]);
      WriteFile("Loose/l" + std::to_string(i) + ".bin", contents_[i]);
    }
    kumipaz_tools::ArchiveWriteOptions options;
    options.useKeyString = false;
    // The archive is packed without a key string, matching the null key set below.
    kumipaz_tools::WriteBytes("Data.bin", kumipaz_tools::PackFolder("source", options));
    ViZav::SetArchiveExtension(u"bin");
    ViZav::SetArchiveKeyString(nullptr);
  }
  // The file layer is stopped before the count is checked, so every stream and handle a test opens
  // must already be closed or the count is not 0.
  void TearDown() override {
    ViZav::SetArchiveExtension(nullptr);
    ViZav::StopFileLayer();
    EXPECT_EQ(ViZav::GetOpenFileCount(), 0);
  }
  static std::u16string Member(int i) {
    // Widened one char per unit, which only works because the path is plain ASCII; separators are
    // backslashes.
    const std::string path = "Data\\Dir" + std::to_string(i % 3) + "\\m" + std::to_string(i) + ".bin";
    return std::u16string(path.begin(), path.end());
  }
  static std::u16string Loose(int i) {
    const std::string path = "Loose\\l" + std::to_string(i) + ".bin";
    return std::u16string(path.begin(), path.end());
  }
  static constexpr int kMembers = 12;
  kumipaz_test::ScopedTempDir dir_;
  std::vector<std::string> contents_;
};

// Reads the whole stream in 1500-byte chunks through the access table and returns "<cannot open>"
// when opening fails, which never equals any member's content.
std::string ReadAll(const std::u16string& path, int async) {
  const ViZav::FileAccessOps* ops = ViZav::GetFileAccessOps();
  void* stream = ops->Open(path.c_str(), 0, 1, async);
  if (stream == nullptr) return "<cannot open>";
  std::string all;
  char chunk[1500];
  for (;;) {
    const std::size_t got = ops->Read(chunk, 1, sizeof chunk, stream);
    while (ops->IdleCheck(stream) == 0) std::this_thread::yield();
    if (got == 0) break;
    all.append(chunk, got);
  }
  ops->Close(stream);
  return all;
}

TEST_F(FileThreads, ThreadsReadArchivedAndLooseFilesAtOnce) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // Each thread seeds its generator with its own index, so the 6 × 25 picks of member, async
    // mode and loose copy (one time in three) repeat from run to run.
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t));
      for (int round = 0; round < 25; ++round) {
        const int i = static_cast<int>(random() % kMembers);
        const int async = static_cast<int>(random() % 2);
        const std::u16string path = random() % 3 == 0 ? Loose(i) : Member(i);
        if (ReadAll(path, async) != contents_[static_cast<std::size_t>(i)]) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // All archived reads, from every thread, must have shared a single cached entry for Data.bin.
  EXPECT_EQ(ViZav::GetCachedArchiveCount(), 1);
}

TEST_F(FileThreads, ThreadsInterleaveReadsOfOneMember) {
  // Every thread holds the same member open and reads it in small steps, all at once.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const ViZav::FileAccessOps* ops = ViZav::GetFileAccessOps();
      void* stream = ops->Open(Member(11).c_str(), 0, 1, 0);
      if (stream == nullptr) {
        ++failures;
        return;
      }
      const std::string& expected = contents_[11];
      // The four threads start at 0, 1000, 2000 and 3000 in member 11 (35011 bytes). Each then
      // reads to the end in 97-byte steps, checking every chunk against the same range of the
      // expected content.
      std::size_t position = static_cast<std::size_t>(t) * 1000;
      ops->Seek(stream, static_cast<std::int64_t>(position), 0);
      char chunk[97];
      std::size_t got;
      while ((got = ops->Read(chunk, 1, sizeof chunk, stream)) > 0) {
        if (std::string(chunk, got) != expected.substr(position, got)) ++failures;
        position += got;
      }
      // Reaching exactly the member's size proves no bytes were lost or repeated.
      if (position != expected.size()) ++failures;
      ops->Close(stream);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(FileThreads, HandlesAndSearchesFromSeveralThreads) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        // Index (t * 5 + round) % 12 spreads the threads over different members in the same round.
        const int i = (t * 5 + round) % kMembers;
        const ViZav::Handle file = ViZav::FileOpenRead(Member(i).c_str(), 0);
        if (file <= 0) {
          ++failures;
          continue;
        }
        // The buffer is 5 bytes larger than the content, so FileRead must stop at the real size; a
        // negative result counts as an empty read.
        std::string content(contents_[static_cast<std::size_t>(i)].size() + 5, '\0');
        const std::int64_t got = ViZav::FileRead(content.data(), content.size(), file);
        content.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        if (content != contents_[static_cast<std::size_t>(i)]) ++failures;
        if (ViZav::FileClose(file) != 0) ++failures;

        ViZav::FileFindInfo info;
        const ViZav::FileAccessOps* ops = ViZav::GetFileAccessOps();
        const std::intptr_t search = ops->FindFirst(round % 2 ? u"Data\\Dir1\\*.bin" : u"Loose\\*.bin", &info);
        int found = 0;
        if (search != -1) {
          do {
            if (info.name[0] != u'.') ++found;
          } while (ops->FindNext(search, &info) == 0);
          ops->FindClose(search);
        }
        // Odd rounds search Dir1, which holds members 1, 4, 7 and 10 (kMembers / 3 = 4); even
        // rounds search Loose, which holds all 12. Names starting with '.' are not counted.
        if (found != (round % 2 ? kMembers / 3 : kMembers)) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(FileThreads, ACachedStreamReadsWhileItsThreadReadsAhead) {
  // 600000 bytes read in 7000-byte chunks, with a 110 ms pause after every 20 chunks (each 140000
  // bytes).
  const std::string content = Content(99, 600000);
  WriteFile("ahead.bin", content);
  void* stream = ViZav::PlainFileOpen(u"ahead.bin", 1, 0);
  ASSERT_NE(stream, nullptr);
  std::string all;
  std::vector<char> chunk(7000);
  std::size_t got;
  int step = 0;
  while ((got = ViZav::PlainFileRead(chunk.data(), 1, chunk.size(), stream)) > 0) {
    all.append(chunk.data(), got);
    // Pause now and then, so the file thread fills its cache between reads.
    if (++step % 20 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(110));
  }
  EXPECT_EQ(all == content, true);
  EXPECT_EQ(ViZav::PlainFileClose(stream), 0);
}

}  // namespace
