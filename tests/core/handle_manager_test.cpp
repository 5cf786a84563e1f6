// Tests of the handle manager on one thread: the value layout and validity rule, slot choice,
// check ids, callbacks, lost flags, loading counts with the cancel hook, DeleteAllHandles,
// ResizeHandleEntry, registration limits and the two log messages.
// Depends on the handle manager, the tracked allocator and the log (read back from Log.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ViZav/Log.h"
#include "core/handle_manager.h"
#include "temp_dir.h"

namespace {

using namespace ViZav;

// A type's entry as a type layer would lay it out: the header, then its own data.
struct TestEntry {
  // The header comes first, so the HandleEntry pointer that LookupHandle returns can be
  // reinterpreted as a TestEntry; the type is registered with sizeof(TestEntry).
  HandleEntry header;
  int tag;
  // child is a handle that RecordDelete deletes from inside the delete callback when the entry's
  // tag equals deleteChildTag.
  int child;
  // The resize test fills payload with a pattern to check that the data survives the resize.
  unsigned char payload[40];
};

constexpr int kType = 24;        // not used by the engine
constexpr int kOtherType = 23;   // never registered by these tests

// Layout as these tests read it: bits 0-15 are the slot index, bits 16-25 the check id, bits 26-30
// the type, and bit 31 the sign. Example: MakeHandle(24, 1, 5) = 0x60000000 | 0x10000 | 5 =
// 0x60010005.
int IndexOf(Handle h) { return h & 0xFFFF; }
int CheckOf(Handle h) { return (h >> 16) & 0x3FF; }
int TypeOf(Handle h) { return (h >> 26) & 0x1F; }
// Check ids run 0..1022 and then wrap to 0, so 1023 is never issued; the invalid-handle test uses
// 1023 for that reason.
int NextCheckId(int id) { return id == 1022 ? 0 : id + 1; }
// The fields do not overlap only while checkId < 1024, type < 32 and index < 65536.
Handle MakeHandle(int type, int checkId, int index) { return (checkId << 16) | (type << 26) | index; }

// Gives null for an invalid handle, so callers use it only on handles they know are live.
TestEntry* Entry(Handle h) { return reinterpret_cast<TestEntry*>(LookupHandle(h)); }

// Handle values of the entry list from newest to oldest, checking every link and that each
// node belongs to the entry it points to.
std::vector<Handle> ListHandles(const HandleManager& manager) {
  // Besides the links, it checks that each node's data points back to the entry owning that node,
  // that the handle values agree, and that LookupHandle finds the same entry. New entries are
  // expected at the head, so the result runs newest first.
  std::vector<Handle> handles;
  const HandleListNode* previous = &manager.list.head;
  EXPECT_EQ(manager.list.head.handle, -1);
  EXPECT_EQ(manager.list.tail.handle, -1);
  for (const HandleListNode* node = manager.list.head.next; node != &manager.list.tail;
       node = node->next) {
    if (node == nullptr || node->prev != previous) {
      ADD_FAILURE() << "broken list link";
      break;
    }
    const auto* entry = static_cast<const HandleEntry*>(node->data);
    EXPECT_EQ(&entry->listNode, node);
    EXPECT_EQ(entry->handle, node->handle);
    EXPECT_EQ(LookupHandle(node->handle), entry);
    handles.push_back(node->handle);
    previous = node;
  }
  EXPECT_EQ(manager.list.tail.prev, previous);
  return handles;
}

// Callback state shared with the plain function pointers below.
struct CallbackLog {
  // created and deleted record the handles passed to the callbacks, in call order.
  // createdEntryLooksUp turns false if the create callback is given an entry that LookupHandle
  // cannot yet find.
  std::vector<Handle> created;
  std::vector<Handle> deleted;
  bool createdEntryLooksUp = true;
  int keepTag = -1;          // the delete callback keeps entries with this tag
  int deleteChildTag = -1;   // and deletes the `child` handle of entries with this tag
  // The cancel fields record the hook's last arguments. cancelResult is the value the hook
  // returns. serveCalls counts calls to ServeHook.
  int cancelCalls = 0;
  int lastCancelledRequest = -1;
  Handle lastCancelledHandle = -1;
  int cancelResult = 0;
  int serveCalls = 0;
};
// The state is global because the callbacks are plain function pointers with no user data. It is
// reset in SetUp and again per case wherever one test runs several cases.
CallbackLog g_log;

int RecordCreate(HandleEntry* entry) {
  g_log.created.push_back(entry->handle);
  if (LookupHandle(entry->handle) != entry) g_log.createdEntryLooksUp = false;
  return 0;
}

int RecordDelete(HandleEntry* entry) {
  g_log.deleted.push_back(entry->handle);
  auto* data = reinterpret_cast<TestEntry*>(entry);
  // Deleting another handle from inside a delete callback makes the manager re-enter DeleteHandle,
  // also from within DeleteAllHandles.
  if (data->tag == g_log.deleteChildTag) DeleteHandle(data->child);
  // A return of 1 keeps the entry alive and 0 lets it be freed; the callback test relies on this.
  return data->tag == g_log.keepTag ? 1 : 0;
}

// Used as a DeleteAllHandles filter: odd tags give 1 and are kept, even tags give 0.
int KeepOddTags(HandleEntry* entry) { return reinterpret_cast<TestEntry*>(entry)->tag % 2; }

int CancelHook(int requestIndex, Handle handle) {
  g_log.cancelCalls += 1;
  g_log.lastCancelledRequest = requestIndex;
  g_log.lastCancelledHandle = handle;
  return g_log.cancelResult;
}
void ServeHook() { g_log.serveCalls += 1; }

class HandleManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { g_log = CallbackLog(); }
  // Unregisters kType even when an ASSERT left a case half done, and clears the loader hooks so
  // they do not reach later tests. The result is ignored because the type is often already gone.
  void TearDown() override {
    UnregisterHandleType(kType);
    SetHandleLoaderHooks(nullptr);
  }

  void Register(int maximum, HandleCreateCallback create = nullptr,
                HandleDeleteCallback destroy = nullptr, const char* name = "Test") {
    // An ASSERT inside a void helper returns only from Register; the calling test goes on.
    ASSERT_EQ(RegisterHandleType(kType, sizeof(TestEntry), maximum, create, destroy, name), 0);
  }
  // Dereferences without a null check, so it is called only while kType is registered.
  static HandleManager& Manager() { return *GetHandleManager(kType); }

  // Creates a handle with the given tag in its data.
  static Handle Create(int tag = 0) {
    // The 0 asks for a handle that is not loading (the loading test shows that 1 starts it with a
    // count of one). The -1 asks for no particular slot or check id.
    const Handle h = CreateHandle(kType, 0, -1);
    EXPECT_GE(h, 0);
    if (h >= 0) Entry(h)->tag = tag;
    return h;
  }
};

// The record starts zeroed in a fresh process; a child process gives the test that freshness.
TEST(HandleManagerFreshProcessTest, FirstHandleOfANeverRegisteredTypeIs0x04010000) {
  // The child process gives a fresh process. Exit code 2 marks a failed registration so it cannot
  // pass. The expected text decodes with IndexOf, CheckOf and TypeOf to slot 0, check id 1 and
  // type 1: from a zeroed record the first check id is NextCheckId(0).
  EXPECT_EXIT(
      {
        if (RegisterHandleType(kHandleGraph, sizeof(HandleEntry), 32768, nullptr, nullptr,
                               "Graph") != 0) {
          std::exit(2);
        }
        std::fprintf(stderr, "first=%08x\n", static_cast<unsigned>(CreateHandle(kHandleGraph, 0, -1)));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "first=04010000");
}

// One step of a slot scenario: 'c' creates a handle and expects it in slot `index`; 'd' deletes
// the live handle in slot `index`.
struct SlotStep {
  char op;
  int index;
};

struct SlotCase {
  const char* name;
  int maximum;
  std::vector<SlotStep> steps;
};

// Each case registers an empty table. live maps slots to handles, so begin and rbegin give the
// expected lowest and highest live slots. Example, "a full top reuses the slots below the lowest":
// a table of 4 fills slots 0-3, then 0 and 1 are deleted, leaving lowest 2 and highest 3 at the
// top; the next creates take slot 1 and then slot 0.
TEST_F(HandleManagerTest, SlotChoiceAndCheckIdsFollowTheTableState) {
  const std::vector<SlotCase> cases = {
      {"an empty table starts at slot 0 and grows upwards", 8, {{'c', 0}, {'c', 1}, {'c', 2}}},
      {"a freed middle slot waits while the top has room", 8,
       {{'c', 0}, {'c', 1}, {'c', 2}, {'c', 3}, {'c', 4}, {'d', 2}, {'c', 5}, {'c', 6}}},
      {"a full top reuses the slots below the lowest", 4,
       {{'c', 0}, {'c', 1}, {'c', 2}, {'c', 3}, {'d', 0}, {'d', 1}, {'c', 1}, {'c', 0}}},
      {"with both ends blocked the first free slot is taken", 4,
       {{'c', 0}, {'c', 1}, {'c', 2}, {'c', 3}, {'d', 2}, {'d', 1}, {'c', 1}, {'c', 2}}},
      {"the highest drops past freed slots", 8,
       {{'c', 0}, {'c', 1}, {'c', 2}, {'c', 3}, {'d', 2}, {'d', 3}, {'c', 2}}},
      {"the lowest rises past freed slots", 4,
       {{'c', 0}, {'c', 1}, {'c', 2}, {'c', 3}, {'d', 1}, {'d', 0}, {'d', 3}, {'c', 3}, {'c', 1},
        {'c', 0}}},
      {"an emptied table starts again at slot 0", 8,
       {{'c', 0}, {'c', 1}, {'c', 2}, {'d', 1}, {'d', 2}, {'d', 0}, {'c', 0}}},
      {"a single free slot in a full table", 4,
       {{'c', 0}, {'c', 1}, {'c', 2}, {'c', 3}, {'d', 2}, {'c', 2}}},
      {"a table of one slot", 1, {{'c', 0}, {'d', 0}, {'c', 0}}},
  };
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.name);
    Register(c.maximum);
    std::map<int, Handle> live;
    std::vector<Handle> newestFirst;
    for (size_t step = 0; step < c.steps.size(); ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      const SlotStep& s = c.steps[step];
      if (s.op == 'c') {
        // nextCheckId holds the last id issued. The expectation is therefore relative to it,
        // because the sequence runs on across cases and unregistering.
        const int previousId = Manager().nextCheckId;
        const Handle h = CreateHandle(kType, 0, -1);
        ASSERT_GE(h, 0);
        EXPECT_EQ(IndexOf(h), s.index);
        EXPECT_EQ(TypeOf(h), kType);
        EXPECT_EQ(CheckOf(h), NextCheckId(previousId));
        EXPECT_EQ(Manager().nextCheckId, CheckOf(h));
        ASSERT_NE(LookupHandle(h), nullptr);
        EXPECT_EQ(LookupHandle(h)->handle, h);
        EXPECT_EQ(LookupHandle(h)->checkId, CheckOf(h));
        EXPECT_EQ(LookupHandle(h)->dataSize, static_cast<int>(sizeof(TestEntry)));
        EXPECT_EQ(IsHandleLoading(h), 0);
        live[s.index] = h;
        newestFirst.insert(newestFirst.begin(), h);
      } else {
        const Handle h = live.at(s.index);
        EXPECT_EQ(DeleteHandle(h), 0);
        EXPECT_EQ(LookupHandle(h), nullptr);
        live.erase(s.index);
        newestFirst.erase(std::find(newestFirst.begin(), newestFirst.end(), h));
      }
      EXPECT_EQ(Manager().count, static_cast<int>(live.size()));
      // An empty table is expected to report both its lowest and highest slot as 0.
      EXPECT_EQ(Manager().lowestIndex, live.empty() ? 0 : live.begin()->first);
      EXPECT_EQ(Manager().highestIndex, live.empty() ? 0 : live.rbegin()->first);
      EXPECT_EQ(ListHandles(Manager()), newestFirst);
    }
    // Unregistering frees every slot, so the next case starts from slot 0, while the check-id
    // sequence goes on.
    ASSERT_EQ(UnregisterHandleType(kType), 0);
  }
}

// The third CreateHandle argument is a whole handle value; its slot and check id are what is asked
// for.
struct WantedCase {
  const char* name;
  int maximum;
  int liveBefore;     // handles created first, in slots 0..liveBefore-1
  int wantedType;
  int wantedCheckId;
  int wantedIndex;
  int expectedIndex;
};

TEST_F(HandleManagerTest, WantedHandleGivesItsSlotAndCheckId) {
  // Example, "taken slot falls back": slots 0-2 are live and slot 1 is asked for, so the usual
  // choice gives slot 3, yet the expected value still carries check id 500. For "slot beyond the
  // maximum", 0xFFFF is past the 8 slots, so slot 2 is taken.
  const std::vector<WantedCase> cases = {
      {"free slot in range", 8, 1, kType, 77, 5, 5},
      {"free slot below the lowest", 8, 0, kType, 3, 6, 6},
      {"taken slot falls back to the usual choice", 8, 3, kType, 500, 1, 3},
      {"slot beyond the maximum falls back", 8, 2, kType, 9, 0xFFFF, 2},
      {"foreign type bits become the manager's", 8, 1, kOtherType, 12, 4, 4},
  };
  for (const WantedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Register(c.maximum);
    for (int i = 0; i < c.liveBefore; ++i) Create();
    const int sequenceBefore = Manager().nextCheckId;
    const Handle h = CreateHandle(kType, 0, MakeHandle(c.wantedType, c.wantedCheckId, c.wantedIndex));
    EXPECT_EQ(h, MakeHandle(kType, c.wantedCheckId, c.expectedIndex));
    ASSERT_NE(LookupHandle(h), nullptr);
    EXPECT_EQ(LookupHandle(h)->checkId, c.wantedCheckId);
    // A wanted check id does not move the sequence.
    EXPECT_EQ(Manager().nextCheckId, sequenceBefore);
    // Taking a wanted slot can only raise the highest index: for "free slot in range" it moves
    // from 0 to 5.
    EXPECT_EQ(Manager().highestIndex, std::max(c.liveBefore - 1, c.expectedIndex));
    // The next ordinary handle goes above the highest slot.
    const Handle next = Create();
    // Create has already run when highestIndex is read, so the new slot equals the new highest,
    // one above the old one. The check id being NextCheckId(sequenceBefore) shows that the wanted
    // id skipped the sequence.
    EXPECT_EQ(IndexOf(next), Manager().highestIndex);
    EXPECT_EQ(CheckOf(next), NextCheckId(sequenceBefore));
    ASSERT_EQ(UnregisterHandleType(kType), 0);
  }
}

// The table is empty after each delete, so every handle uses slot 0. After 1023 steps the sequence
// is back at its starting value, so the next id, and with it the whole handle, equals the first.
TEST_F(HandleManagerTest, CheckIdsCycleThrough1023ValuesAndNever1023) {
  Register(4);
  std::set<int> seen;
  int previous = Manager().nextCheckId;
  Handle first = -1;
  for (int i = 0; i < 1023; ++i) {
    const Handle h = CreateHandle(kType, 0, -1);
    ASSERT_GE(h, 0);
    ASSERT_EQ(CheckOf(h), NextCheckId(previous));
    ASSERT_NE(CheckOf(h), 1023);
    if (i == 0) first = h;
    seen.insert(CheckOf(h));
    previous = CheckOf(h);
    ASSERT_EQ(DeleteHandle(h), 0);
  }
  EXPECT_EQ(seen.size(), 1023u);
  EXPECT_EQ(*seen.begin(), 0);
  EXPECT_EQ(*seen.rbegin(), 1022);
  // Back at the start: the same slot and check id, so the very first value comes back.
  EXPECT_EQ(CreateHandle(kType, 0, -1), first);
}

// Even after reregistering, the slot is reused with the next check id, which keeps the old copy
// invalid.
TEST_F(HandleManagerTest, CheckIdSequenceSurvivesUnregisterAndRegister) {
  Register(8);
  const Handle before = Create();
  ASSERT_EQ(UnregisterHandleType(kType), 0);
  EXPECT_EQ(LookupHandle(before), nullptr);
  Register(8);
  const Handle after = Create();
  EXPECT_EQ(IndexOf(after), IndexOf(before));
  EXPECT_EQ(CheckOf(after), NextCheckId(CheckOf(before)));
  EXPECT_EQ(LookupHandle(before), nullptr);
  // IsHandleLoading gives -1 for an invalid handle, not 0 or 1.
  EXPECT_EQ(IsHandleLoading(before), -1);
}

struct InvalidCase {
  const char* name;
  // Makes the invalid handle; may create and delete handles of kType.
  std::function<Handle()> make;
};

struct Operation {
  const char* name;
  std::function<int(Handle)> run;
};

// For each invalid handle, every operation must return -1 and leave the count and the list as they
// were. Slot 0 holds a bystander with tag 41, which is the live slot in the check-id-1023 case.
TEST_F(HandleManagerTest, InvalidHandlesAreRefusedByEveryOperationWithoutSideEffects) {
  const std::vector<InvalidCase> cases = {
      {"no handle", [] { return Handle{-1}; }},
      {"negative with valid-looking bits", [] { return Handle{INT_MIN | MakeHandle(kType, 1, 0)}; }},
      {"copy of a deleted handle",
       [] {
         // The deleted handle's slot is now free and the copy keeps the old check id.
         const Handle h = Create();
         DeleteHandle(h);
         return h;
       }},
      {"copy of a deleted handle whose slot was reused",
       [] {
         // The slot now has a new owner, so only the check id tells the stale copy apart from the
         // new handle.
         const Handle h = Create();
         DeleteHandle(h);
         EXPECT_EQ(IndexOf(Create()), IndexOf(h));
         return h;
       }},
      {"type never registered", [] { return MakeHandle(kOtherType, 1, 0); }},
      {"index beyond the maximum", [] { return MakeHandle(kType, Manager().nextCheckId, 8); }},
      {"check id 1023 on a live slot", [] { return MakeHandle(kType, 1023, 0); }},
  };
  int lost = 0;
  const std::vector<Operation> operations = {
      {"LookupHandle", [](Handle h) { return LookupHandle(h) != nullptr ? 0 : -1; }},
      {"LookupHandleOfType",
       [](Handle h) { return LookupHandleOfType(h, kType) != nullptr ? 0 : -1; }},
      {"IsHandleLoading", [](Handle h) { return IsHandleLoading(h); }},
      {"BeginHandleLoading", [](Handle h) { return BeginHandleLoading(h, 3); }},
      {"EndHandleLoading", [](Handle h) { return EndHandleLoading(h); }},
      {"WaitHandleLoaded", [](Handle h) { return WaitHandleLoaded(h); }},
      {"ResizeHandleEntry", [](Handle h) { return ResizeHandleEntry(h, 256); }},
      {"SetHandleLostFlag", [&lost](Handle h) { return SetHandleLostFlag(h, &lost); }},
      {"DeleteHandle", [](Handle h) { return DeleteHandle(h); }},
  };
  for (const InvalidCase& c : cases) {
    SCOPED_TRACE(c.name);
    Register(8);
    const Handle bystander = Create(41);
    const Handle invalid = c.make();
    // The snapshot is taken after make(), because make may create and delete handles.
    const int count = Manager().count;
    const std::vector<Handle> list = ListHandles(Manager());
    for (const Operation& op : operations) {
      SCOPED_TRACE(op.name);
      EXPECT_EQ(op.run(invalid), -1);
      EXPECT_EQ(Manager().count, count);
      EXPECT_EQ(ListHandles(Manager()), list);
    }
    // Every live handle is untouched, the reused slot's new owner included.
    for (Handle h : list) {
      ASSERT_NE(LookupHandle(h), nullptr);
      // These checks show that BeginHandleLoading, ResizeHandleEntry and SetHandleLostFlag did not
      // fall through to a live entry in the same slot.
      EXPECT_EQ(IsHandleLoading(h), 0);
      EXPECT_EQ(LookupHandle(h)->dataSize, static_cast<int>(sizeof(TestEntry)));
      EXPECT_EQ(LookupHandle(h)->lostFlag, nullptr);
    }
    EXPECT_EQ(Entry(bystander)->tag, 41);
    ASSERT_EQ(UnregisterHandleType(kType), 0);
  }
}

// Both types have a handle in slot 0, so only the type bits can tell them apart.
TEST_F(HandleManagerTest, LookupOfTypeRefusesAnotherTypesHandle) {
  Register(8);
  ASSERT_EQ(RegisterHandleType(kOtherType, sizeof(TestEntry), 8, nullptr, nullptr, "Other"), 0);
  const Handle mine = Create();
  const Handle other = CreateHandle(kOtherType, 0, -1);
  ASSERT_GE(other, 0);
  EXPECT_NE(LookupHandleOfType(mine, kType), nullptr);
  EXPECT_EQ(LookupHandleOfType(other, kType), nullptr);
  EXPECT_NE(LookupHandleOfType(other, kOtherType), nullptr);
  EXPECT_EQ(UnregisterHandleType(kOtherType), 0);
}

// Valid types are 0..31, entries at least the header size, and maximum 1..0x10000. After a refused
// registration the type stays unregistered, so create, delete-all and unregister also refuse.
TEST_F(HandleManagerTest, RegistrationRefusesBadArgumentsAndTwice) {
  struct Bad {
    const char* name;
    int type;
    int entrySize;
    int maximum;
  };
  const std::vector<Bad> cases = {
      {"type below 0", -1, static_cast<int>(sizeof(TestEntry)), 8},
      {"type 32", 32, static_cast<int>(sizeof(TestEntry)), 8},
      {"entry smaller than the header", kType, static_cast<int>(sizeof(HandleEntry)) - 1, 8},
      {"maximum 0", kType, static_cast<int>(sizeof(TestEntry)), 0},
      {"negative maximum", kType, static_cast<int>(sizeof(TestEntry)), -5},
      {"maximum past the 16-bit index", kType, static_cast<int>(sizeof(TestEntry)), 0x10001},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RegisterHandleType(c.type, c.entrySize, c.maximum, nullptr, nullptr, "Bad"), -1);
    EXPECT_EQ(CreateHandle(c.type, 0, -1), -1);
    EXPECT_EQ(DeleteAllHandles(c.type, nullptr), -1);
    EXPECT_EQ(UnregisterHandleType(c.type), -1);
  }
  // The full 16-bit index range is allowed, and a registered type cannot be registered again.
  ASSERT_EQ(RegisterHandleType(kType, sizeof(TestEntry), 0x10000, nullptr, nullptr, "Big"), 0);
  EXPECT_EQ(RegisterHandleType(kType, sizeof(TestEntry), 8, nullptr, nullptr, "Again"), -1);
  EXPECT_EQ(Manager().maximum, 0x10000);
  EXPECT_EQ(UnregisterHandleType(kType), 0);
  EXPECT_EQ(UnregisterHandleType(kType), -1);
}

// The name is kept as UTF-16 in nameWide. A multi-byte Shift_JIS name must come out as the given
// text, a 70-character name keeps 63 units, and a null name gives an empty string.
TEST_F(HandleManagerTest, TypeNameIsKeptInUtf16CutTo63Units) {
  struct NameCase {
    const char* name;
    const char* given;
    std::u16string expected;
  };
  const std::string longName(70, 'N');
  const std::vector<NameCase> cases = {
      {"ASCII", "Graph", u"Graph"},
      {"cut to 63 units", longName.c_str(), std::u16string(63, u'N')},
      {"Shift_JIS", "\x83\x65\x83\x58\x83\x67", u"テスト"},
      {"no name", nullptr, u""},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(RegisterHandleType(kType, sizeof(TestEntry), 4, nullptr, nullptr, c.given), 0);
    EXPECT_EQ(std::u16string(Manager().nameWide), c.expected);
    ASSERT_EQ(UnregisterHandleType(kType), 0);
  }
}

// The whole log file as UTF-16 text.
std::u16string ReadLog(const kumipaz_test::ScopedTempDir& dir) {
  // Joins each pair of bytes into one UTF-16 unit, low byte first; a trailing odd byte is dropped.
  const std::string bytes = kumipaz_test::ReadFileBytes(dir.path() / "Log.txt");
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return text;
}

size_t CountOf(const std::u16string& text, const std::u16string& part) {
  size_t found = 0;
  // Searching again from at + 1 counts overlapping matches too; an empty text gives 0.
  for (size_t at = text.find(part); at != std::u16string::npos; at = text.find(part, at + 1)) {
    ++found;
  }
  return found;
}

// Four live handles fill the table. Three creates are then refused: an ordinary one, one asking
// for the live slot 2, and a loading one asking for slot 7 beyond the maximum. Each refusal writes
// the limit message once, naming the type and its limit, and none moves the sequence or touches
// the entries.
TEST_F(HandleManagerTest, FullTableRefusesEvenAWantedHandleAndLogsTheLimit) {
  kumipaz_test::ScopedTempDir dir;
  SetLogOutputFlag(1);
  Register(4, nullptr, nullptr, "Test");
  std::vector<Handle> handles;
  for (int i = 0; i < 4; ++i) handles.push_back(Create(i));
  const std::vector<Handle> list = ListHandles(Manager());
  const int sequence = Manager().nextCheckId;

  EXPECT_EQ(CreateHandle(kType, 0, -1), -1);
  EXPECT_EQ(CreateHandle(kType, 0, MakeHandle(kType, 900, 2)), -1);
  EXPECT_EQ(CreateHandle(kType, 1, MakeHandle(kType, 900, 7)), -1);
  SetLogOutputFlag(0);

  EXPECT_EQ(Manager().count, 4);
  EXPECT_EQ(Manager().nextCheckId, sequence);
  EXPECT_EQ(ListHandles(Manager()), list);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Entry(handles[i])->tag, i);
  EXPECT_EQ(CountOf(ReadLog(dir),
                    u"Testハンドルの数が限界数( 4 )に達していて新たなハンドルを作成できません\r\n"),
            3u);
}

// A handle created with a loading count of one has no request (-1). Ending past zero gives -1 and
// leaves the count at 0, and waiting on a handle that is not loading gives 0 at once.
TEST_F(HandleManagerTest, LoadingCountRisesAndFallsWithoutGoingBelowZero) {
  Register(8);
  const Handle fromLoader = CreateHandle(kType, 1, -1);
  ASSERT_GE(fromLoader, 0);
  EXPECT_EQ(IsHandleLoading(fromLoader), 1);
  EXPECT_EQ(LookupHandle(fromLoader)->loadRequest, -1);
  EXPECT_EQ(EndHandleLoading(fromLoader), 0);
  EXPECT_EQ(IsHandleLoading(fromLoader), 0);
  EXPECT_EQ(EndHandleLoading(fromLoader), -1);
  EXPECT_EQ(LookupHandle(fromLoader)->loadingCount, 0);
  EXPECT_EQ(WaitHandleLoaded(fromLoader), 0);

  const Handle queued = Create();
  EXPECT_EQ(LookupHandle(queued)->loadRequest, -1);
  // Each begin adds one to the count; request 9 is remembered until the count falls back to 0.
  EXPECT_EQ(BeginHandleLoading(queued, 9), 0);
  EXPECT_EQ(BeginHandleLoading(queued, 9), 0);
  EXPECT_EQ(LookupHandle(queued)->loadingCount, 2);
  EXPECT_EQ(EndHandleLoading(queued), 0);
  EXPECT_EQ(IsHandleLoading(queued), 1);
  EXPECT_EQ(LookupHandle(queued)->loadRequest, 9);
  EXPECT_EQ(EndHandleLoading(queued), 0);
  EXPECT_EQ(IsHandleLoading(queued), 0);
  // A finished request's slot may be reused by another request: it is forgotten.
  EXPECT_EQ(LookupHandle(queued)->loadRequest, -1);
  EXPECT_EQ(IsHandleLoading(-1), -1);
}

// While a load is pending, deleting calls the cancel hook once with the request index and the
// handle. Request 0 counts as pending, so -1 is the only "no request" value. The entry is freed at
// once, the serve hook is never called, and the lost flag is set to -1.
TEST_F(HandleManagerTest, DeletionCancelsAQueuedRequestAndDeletesAtOnce) {
  struct CancelCase {
    const char* name;
    int requestIndex;   // -2: no load pending
    int expectedCancelCalls;
  };
  const std::vector<CancelCase> cases = {
      {"queued request", 42, 1},
      {"request in slot 0", 0, 1},
      {"nothing pending: the loader is not asked", -2, 0},
  };
  const HandleLoaderHooks hooks = {CancelHook, ServeHook};
  SetHandleLoaderHooks(&hooks);
  for (const CancelCase& c : cases) {
    SCOPED_TRACE(c.name);
    // g_log is reset per case because each case adds to it. The cancel hook returns the value of
    // cancelResult.
    g_log = CallbackLog();
    g_log.cancelResult = 1;
    Register(8, nullptr, RecordDelete);
    const Handle h = Create();
    int lost = 0;
    ASSERT_EQ(SetHandleLostFlag(h, &lost), 0);
    if (c.requestIndex != -2) {
      ASSERT_EQ(BeginHandleLoading(h, c.requestIndex), 0);
    }

    EXPECT_EQ(DeleteHandle(h), 0);
    EXPECT_EQ(g_log.cancelCalls, c.expectedCancelCalls);
    if (c.expectedCancelCalls > 0) {
      EXPECT_EQ(g_log.lastCancelledRequest, c.requestIndex);
      EXPECT_EQ(g_log.lastCancelledHandle, h);
    }
    EXPECT_EQ(g_log.serveCalls, 0);
    EXPECT_EQ(g_log.deleted, std::vector<Handle>{h});
    EXPECT_EQ(IsHandleLoading(h), -1);
    EXPECT_EQ(lost, -1);
    EXPECT_EQ(Manager().count, 0);
    ASSERT_EQ(UnregisterHandleType(kType), 0);
  }
}

// The create callback runs once per handle, in creation order, and can already look its entry up.
// A kept entry stays in the list and count and its lost flag is not written; after keepTag is
// cleared, the same DeleteHandle frees it.
TEST_F(HandleManagerTest, CallbacksSeeTheEntryAndTheDeleteCallbackCanKeepIt) {
  Register(8, RecordCreate, RecordDelete);
  const Handle kept = Create(1);
  const Handle freed = Create(2);
  EXPECT_EQ(g_log.created, (std::vector<Handle>{kept, freed}));
  EXPECT_TRUE(g_log.createdEntryLooksUp);
  int lostKept = 0;
  int lostFreed = 0;
  SetHandleLostFlag(kept, &lostKept);
  SetHandleLostFlag(freed, &lostFreed);

  g_log.keepTag = 1;
  EXPECT_EQ(DeleteHandle(kept), 0);
  EXPECT_EQ(DeleteHandle(freed), 0);
  EXPECT_EQ(g_log.deleted, (std::vector<Handle>{kept, freed}));
  EXPECT_NE(LookupHandle(kept), nullptr);
  EXPECT_EQ(lostKept, 0);
  EXPECT_EQ(LookupHandle(freed), nullptr);
  EXPECT_EQ(lostFreed, -1);
  EXPECT_EQ(Manager().count, 1);
  EXPECT_EQ(ListHandles(Manager()), std::vector<Handle>{kept});

  // Later the type lets it go.
  g_log.keepTag = -1;
  EXPECT_EQ(DeleteHandle(kept), 0);
  EXPECT_EQ(LookupHandle(kept), nullptr);
  EXPECT_EQ(lostKept, -1);
  EXPECT_EQ(Manager().count, 0);
}

// The lost flag set to null is no longer written: clearedLost keeps its 5. The extra
// UnregisterHandleType also removes the type when DeleteHandle or DeleteAllHandles is the way
// tested; where unregistering is the way, it returns -1 and the result is ignored.
TEST_F(HandleManagerTest, EveryWayOfDeletingSetsTheLostFlag) {
  const std::vector<Operation> ways = {
      {"DeleteHandle", [](Handle h) { return DeleteHandle(h); }},
      {"DeleteAllHandles", [](Handle) { return DeleteAllHandles(kType, nullptr); }},
      {"UnregisterHandleType", [](Handle) { return UnregisterHandleType(kType); }},
  };
  for (const Operation& way : ways) {
    SCOPED_TRACE(way.name);
    Register(8);
    const Handle flagged = Create();
    const Handle cleared = Create();
    int lost = 5;
    int clearedLost = 5;
    ASSERT_EQ(SetHandleLostFlag(flagged, &lost), 0);
    ASSERT_EQ(SetHandleLostFlag(cleared, &clearedLost), 0);
    ASSERT_EQ(SetHandleLostFlag(cleared, nullptr), 0);
    EXPECT_EQ(way.run(flagged), 0);
    EXPECT_EQ(lost, -1);
    UnregisterHandleType(kType);
    EXPECT_EQ(LookupHandle(cleared), nullptr);
    EXPECT_EQ(clearedLost, 5);
  }
}

// Six handles have tags 0..5, and handle 0's child is handle 3. With the filter keeping 1, 3 and 5
// and the callback keeping 4, the survivors are 1, 3, 4 and 5. In the last case, deleting tag 0
// also deletes handle 3, yet each handle that is gone must appear only once in deleted.
TEST_F(HandleManagerTest, DeleteAllHandlesHonoursTheFilterAndTheDeleteCallback) {
  struct DeleteAllCase {
    const char* name;
    HandleKeepFilter keep;
    int keepTag;           // tag the delete callback keeps
    int deleteChildTag;    // tag whose delete callback deletes its child handle
    std::vector<int> survivingTags;
  };
  const std::vector<DeleteAllCase> cases = {
      {"no filter", nullptr, -1, -1, {}},
      {"filter keeps odd tags", KeepOddTags, -1, -1, {1, 3, 5}},
      {"delete callback keeps one entry", nullptr, 2, -1, {2}},
      {"filter and callback together", KeepOddTags, 4, -1, {1, 3, 4, 5}},
      {"a deletion deletes a later handle", nullptr, -1, 0, {}},
  };
  for (const DeleteAllCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_log = CallbackLog();
    g_log.keepTag = c.keepTag;
    g_log.deleteChildTag = c.deleteChildTag;
    Register(8, nullptr, RecordDelete);
    std::vector<Handle> handles;
    for (int tag = 0; tag < 6; ++tag) handles.push_back(Create(tag));
    Entry(handles[0])->child = handles[3];

    EXPECT_EQ(DeleteAllHandles(kType, c.keep), 0);
    std::vector<Handle> expectedList;
    // Going from tag 5 down to 0 follows creation order newest first, the order ListHandles
    // reports.
    for (int tag = 5; tag >= 0; --tag) {
      const bool survives = std::count(c.survivingTags.begin(), c.survivingTags.end(), tag) > 0;
      EXPECT_EQ(LookupHandle(handles[tag]) != nullptr, survives) << "tag " << tag;
      if (survives) expectedList.push_back(handles[tag]);
    }
    EXPECT_EQ(ListHandles(Manager()), expectedList);
    EXPECT_EQ(Manager().count, static_cast<int>(c.survivingTags.size()));
    // Each handle gone was offered to the delete callback once.
    for (int tag = 0; tag < 6; ++tag) {
      if (LookupHandle(handles[tag]) == nullptr) {
        EXPECT_EQ(std::count(g_log.deleted.begin(), g_log.deleted.end(), handles[tag]), 1);
      }
    }
    // Tearing the type down frees even what the delete callback keeps.
    int lost = 0;
    // All survivors share one flag, so any one of them being freed sets it to -1.
    for (Handle h : expectedList) SetHandleLostFlag(h, &lost);
    ASSERT_EQ(UnregisterHandleType(kType), 0);
    if (!expectedList.empty()) {
      EXPECT_EQ(lost, -1);
    }
    for (Handle h : handles) EXPECT_EQ(LookupHandle(h), nullptr);
  }
  EXPECT_EQ(DeleteAllHandles(kType, nullptr), -1);
}

// Handle b, in the middle of the list, is resized to each size. A refused size (-1) leaves
// dataSize as it was. Everything after the header is compared with the saved bytes up to the
// smaller of the two sizes, and grown bytes must read 0.
TEST_F(HandleManagerTest, ResizeKeepsTheDataAndRepairsTheList) {
  struct ResizeCase {
    const char* name;
    int newSize;
    int result;
  };
  const int entrySize = static_cast<int>(sizeof(TestEntry));
  const int headerSize = static_cast<int>(sizeof(HandleEntry));
  const std::vector<ResizeCase> cases = {
      {"grow far (the entry moves)", entrySize + 100000, 0},
      {"grow a little", entrySize + 8, 0},
      {"shrink to the header", headerSize, 0},
      {"same size", entrySize, 0},
      {"smaller than the header", headerSize - 1, -1},
      {"negative", -16, -1},
  };
  for (const ResizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Register(8);
    const Handle a = Create(1);
    const Handle b = Create(2);
    const Handle d = Create(3);
    TestEntry* before = Entry(b);
    for (int i = 0; i < 40; ++i) before->payload[i] = static_cast<unsigned char>(i * 7 + 1);
    std::vector<unsigned char> original(reinterpret_cast<unsigned char*>(before),
                                        reinterpret_cast<unsigned char*>(before) + entrySize);

    ASSERT_EQ(ResizeHandleEntry(b, c.newSize), c.result);
    HandleEntry* after = LookupHandle(b);
    ASSERT_NE(after, nullptr);
    const int size = c.result == 0 ? c.newSize : entrySize;
    EXPECT_EQ(after->dataSize, size);
    EXPECT_EQ(after->handle, b);
    const auto* bytes = reinterpret_cast<const unsigned char*>(after);
    // Everything after the list node is the type's data: kept up to the smaller size.
    const int keptFrom = static_cast<int>(offsetof(TestEntry, tag));
    const int keptTo = std::min(size, entrySize);
    for (int i = keptFrom; i < keptTo; ++i) ASSERT_EQ(bytes[i], original[i]) << "byte " << i;
    for (int i = entrySize; i < size; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
    EXPECT_EQ(ListHandles(Manager()), (std::vector<Handle>{d, b, a}));

    // The list stays sound when its neighbours go and when it goes itself.
    EXPECT_EQ(DeleteHandle(d), 0);
    // Deleting b's neighbour and then b itself checks that the list links through b were kept
    // right after the resize.
    EXPECT_EQ(ListHandles(Manager()), (std::vector<Handle>{b, a}));
    EXPECT_EQ(DeleteHandle(b), 0);
    EXPECT_EQ(ListHandles(Manager()), std::vector<Handle>{a});
    EXPECT_EQ(Entry(a)->tag, 1);
    ASSERT_EQ(UnregisterHandleType(kType), 0);
  }
}

}  // namespace
