// The tracked allocator used from several threads at once: each thread allocates, fills,
// reallocates and frees its own blocks, and hands some blocks to a neighbour thread to free.
// Contents must survive, the heaps must check clean and the live totals return to where they
// were.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "ViZav/Memory.h"

namespace {

struct Block {
  std::uint8_t* memory;
  std::size_t size;
  std::uint8_t fill;
};

bool Holds(const Block& block) {
  for (std::size_t i = 0; i < block.size; ++i) {
    if (block.memory[i] != block.fill) return false;
  }
  return true;
}

// Blocks handed from one thread to the next.
struct Mailbox {
  std::mutex mutex;
  std::vector<Block> blocks;
};

TEST(MemoryThreadsTest, ConcurrentAllocationReallocationAndRelease) {
  constexpr int kThreads = 4;
  constexpr int kSteps = 3000;
  int blocksBefore = ViZav::GetLiveBlockCount();
  std::int64_t bytesBefore = ViZav::GetLiveByteTotal();

  Mailbox mailboxes[kThreads];
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(1000u + static_cast<unsigned>(t));
      std::vector<Block> own;
      auto drawSize = [&]() -> std::size_t {
        unsigned bucket = random() % 100;
        if (bucket < 70) return 1 + random() % 512;
        if (bucket < 95) return 513 + random() % 65536;
        return 65537 + random() % 300000;
      };
      for (int step = 0; step < kSteps; ++step) {
        unsigned action = random() % 10;
        if (action < 5 || own.empty()) {
          std::size_t size = drawSize();
          auto* memory = static_cast<std::uint8_t*>(ViZav::AllocMemory(size, __FILE__, step));
          if (memory == nullptr) {
            ++failures;
            continue;
          }
          auto fill = static_cast<std::uint8_t>(random());
          std::memset(memory, fill, size);
          own.push_back({memory, size, fill});
        } else if (action < 7) {
          std::size_t index = random() % own.size();
          Block& block = own[index];
          std::size_t size = drawSize();
          auto* moved =
              static_cast<std::uint8_t*>(ViZav::ReallocMemory(block.memory, size, __FILE__, step));
          if (moved == nullptr) {
            ++failures;
            continue;
          }
          Block kept{moved, size < block.size ? size : block.size, block.fill};
          if (!Holds(kept)) ++failures;
          std::memset(moved, block.fill, size);
          block = {moved, size, block.fill};
        } else if (action < 9) {
          std::size_t index = random() % own.size();
          if (!Holds(own[index])) ++failures;
          ViZav::FreeMemory(own[index].memory);
          own[index] = own.back();
          own.pop_back();
        } else {
          // Hand a block to the next thread and free whatever was handed to this one.
          Mailbox& next = mailboxes[(t + 1) % kThreads];
          {
            std::lock_guard<std::mutex> lock(next.mutex);
            next.blocks.push_back(own.back());
          }
          own.pop_back();
          std::vector<Block> received;
          {
            std::lock_guard<std::mutex> lock(mailboxes[t].mutex);
            received.swap(mailboxes[t].blocks);
          }
          for (const Block& block : received) {
            if (!Holds(block)) ++failures;
            ViZav::FreeMemory(block.memory);
          }
        }
      }
      for (const Block& block : own) {
        if (!Holds(block)) ++failures;
        ViZav::FreeMemory(block.memory);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (Mailbox& mailbox : mailboxes) {
    for (const Block& block : mailbox.blocks) {
      EXPECT_TRUE(Holds(block));
      ViZav::FreeMemory(block.memory);
    }
  }

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(ViZav::CheckHeaps(), 0);
  EXPECT_EQ(ViZav::GetLiveBlockCount(), blocksBefore);
  EXPECT_EQ(ViZav::GetLiveByteTotal(), bytesBefore);
}

TEST(MemoryThreadsTest, DumpAndServiceRunWhileOtherThreadsAllocate) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(77u + static_cast<unsigned>(t));
      while (!stop.load()) {
        std::size_t size = 1 + random() % 100000;
        // The blocks are not written: the dump reads the first bytes of every live block, and
        // a block's contents are its owner's to guard, not the allocator's.
        void* memory = ViZav::AllocMemory(size, __FILE__, __LINE__);
        ASSERT_NE(memory, nullptr);
        ViZav::FreeMemory(memory);
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    ViZav::MemoryService();
    ViZav::DumpAllocations();  // the log is off: walks the lists without writing
    ViZav::CheckHeaps();
  }
  stop = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(ViZav::CheckHeaps(), 0);
}

}  // namespace
