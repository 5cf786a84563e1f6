// Tests of HandleList: sentinel nodes, insertion after a node, removal, and refusal of misuse.
// Depends on the handle manager unit only.
#include <gtest/gtest.h>

#include <vector>

#include "core/handle_manager.h"

namespace {

using ViZav::HandleList;
using ViZav::HandleListNode;

// Handle values from head to tail, checking every back link on the way.
std::vector<int> Walk(const HandleList& list) {
  // Walks from the head sentinel to the tail and checks each node's prev against the node visited
  // before it, so a broken forward or backward link fails the test. The values come out in
  // head-to-tail order.
  std::vector<int> values;
  const HandleListNode* previous = &list.head;
  for (const HandleListNode* node = list.head.next; node != &list.tail; node = node->next) {
    EXPECT_EQ(node->prev, previous);
    // Stopping at a bad back link or a null next keeps a corrupted list from sending the walk
    // round in a loop or through a null pointer.
    if (node->prev != previous || node->next == nullptr) break;
    values.push_back(node->handle);
    previous = node;
  }
  // Checks the last backward link as well; for an empty list this requires tail.prev to be the
  // head itself.
  EXPECT_EQ(list.tail.prev, previous);
  return values;
}

struct ListStep {
  char op;     // 'i': insert node `node` after node `after` (-1 = head); 'r': remove node `node`
  int node;
  int after;
  // result is the return expected from the insert or remove call: 0 for success, -1 for a refusal.
  // A remove step leaves `after` unused.
  int result;
};

struct ListCase {
  const char* name;
  std::vector<ListStep> steps;
  // expected holds node indices from head to tail; they are turned into handle values (100 +
  // index) before the comparison.
  std::vector<int> expected;
};

TEST(HandleListTest, InsertAndRemoveKeepBothDirectionsConsistent) {
  const std::vector<ListCase> cases = {
      {"empty list", {}, {}},
      {"insert after head puts newest first", {{'i', 0, -1, 0}, {'i', 1, -1, 0}, {'i', 2, -1, 0}},
       {2, 1, 0}},
      {"insert after a middle node", {{'i', 0, -1, 0}, {'i', 1, -1, 0}, {'i', 2, 1, 0}},
       {1, 2, 0}},
      {"remove the middle node", {{'i', 0, -1, 0}, {'i', 1, -1, 0}, {'i', 2, -1, 0},
                                  {'r', 1, 0, 0}}, {2, 0}},
      {"remove first and last", {{'i', 0, -1, 0}, {'i', 1, -1, 0}, {'i', 2, -1, 0},
                                 {'r', 2, 0, 0}, {'r', 0, 0, 0}}, {1}},
      {"remove everything then insert again", {{'i', 0, -1, 0}, {'r', 0, 0, 0}, {'i', 3, -1, 0}},
       {3}},
      {"removing an unlinked node is refused", {{'i', 0, -1, 0}, {'r', 1, 0, -1}}, {0}},
      {"removing a node twice is refused", {{'i', 0, -1, 0}, {'i', 1, -1, 0}, {'r', 0, 0, 0},
                                            {'r', 0, 0, -1}}, {1}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    HandleList list;
    ASSERT_EQ(ViZav::InitHandleList(&list), 0);
    EXPECT_EQ(list.head.handle, -1);
    EXPECT_EQ(list.tail.handle, -1);
    // Zero-initialised nodes start with null links, which is how a never-inserted node looks.
    // Handles 100..103 cannot be confused with the sentinels' -1. Example, "insert after a middle
    // node": 0 after head gives [0], 1 after head gives [1, 0], 2 after node 1 gives [1, 2, 0],
    // compared as {101, 102, 100}.
    HandleListNode nodes[4] = {};
    for (int i = 0; i < 4; ++i) nodes[i].handle = 100 + i;
    for (const ListStep& step : c.steps) {
      if (step.op == 'i') {
        HandleListNode* after = step.after < 0 ? &list.head : &nodes[step.after];
        EXPECT_EQ(ViZav::InsertHandleListNode(after, &nodes[step.node]), step.result);
      } else {
        // The two refusal cases require RemoveHandleListNode to tell an unlinked node apart, both
        // one that was never inserted and one it has already removed, and to leave the list
        // unchanged in that case.
        EXPECT_EQ(ViZav::RemoveHandleListNode(&nodes[step.node]), step.result);
      }
    }
    std::vector<int> expected;
    for (int node : c.expected) expected.push_back(100 + node);
    EXPECT_EQ(Walk(list), expected);
  }
}

TEST(HandleListTest, SentinelsRefuseMisuse) {
  HandleList list;
  ViZav::InitHandleList(&list);
  HandleListNode node = {};
  node.handle = 7;
  // Nothing may follow the tail, and a sentinel cannot be unlinked.
  EXPECT_EQ(ViZav::InsertHandleListNode(&list.tail, &node), -1);
  // Unlinking either sentinel must fail; afterwards the walk still finds an empty list and a
  // normal insert after the head still works.
  EXPECT_EQ(ViZav::RemoveHandleListNode(&list.head), -1);
  EXPECT_EQ(ViZav::RemoveHandleListNode(&list.tail), -1);
  EXPECT_EQ(Walk(list), std::vector<int>{});
  EXPECT_EQ(ViZav::InsertHandleListNode(&list.head, &node), 0);
  EXPECT_EQ(Walk(list), std::vector<int>{7});
}

}  // namespace
