// HandleList: the doubly linked list between two sentinel nodes that each handle manager keeps
// of its live entries (and the sound layer of its playing sounds). Depends on nothing else; the
// owner of a list guards it with its own lock.
#include "core/handle_manager.h"

namespace ViZav {

int InitHandleList(HandleListNode* head, HandleListNode* tail) {
  head->handle = -1;
  head->data = nullptr;
  head->prev = nullptr;
  head->next = tail;
  tail->handle = -1;
  tail->data = nullptr;
  tail->prev = head;
  tail->next = nullptr;
  return 0;
}

int InitHandleList(HandleList* list) { return InitHandleList(&list->head, &list->tail); }

int InsertHandleListNode(HandleListNode* after, HandleListNode* node) {
  // Nothing can follow the tail sentinel.
  if (after->next == nullptr) return -1;
  node->prev = after;
  node->next = after->next;
  after->next->prev = node;
  after->next = node;
  return 0;
}

int RemoveHandleListNode(HandleListNode* node) {
  // A node that is not linked (or a sentinel) is left alone.
  if (node->prev == nullptr || node->next == nullptr) return -1;
  node->prev->next = node->next;
  node->next->prev = node->prev;
  node->prev = nullptr;
  node->next = nullptr;
  return 0;
}

}  // namespace ViZav
