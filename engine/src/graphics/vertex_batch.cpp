// The vertex batch shared by every 2D draw, and the blend table. A draw appends its quads; the
// batch goes to the backend only when a quad needs another state, another vertex kind, or no
// longer fits, and before anything that must see the drawn pixels (clears, presents, target
// changes). So many pictures of one texture and blend mode leave in one submission.
// Main thread. Depends on the render backend seam and the graphics system record.
#include <cstring>

#include "graphics/graphics_internal.h"

namespace ViZav {

namespace {

constexpr int kMaxBatchVertices = 3225;

struct VertexBatch {
  DrawVertex vertices[kMaxBatchVertices];
  int count;
  int kind;
  int stateValid;
  BatchState state;
  std::uint64_t flushes;
};
VertexBatch gBatch;

// mode: enabled, source, dest, operation, colour kind.
constexpr BlendRow kBlendTable[kBlendModeCount] = {
    {0, kBlendOne, kBlendZero, kBlendAdd, 0},                 // 0
    {1, kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendAdd, 0},     // 1
    {1, kBlendSrcAlpha, kBlendOne, kBlendAdd, 0},             // 2
    {1, kBlendInvDestColor, kBlendZero, kBlendAdd, 0},        // 3
    {1, kBlendZero, kBlendSrcColor, kBlendAdd, 0},            // 4
    {1, kBlendSrcAlpha, kBlendOne, kBlendAdd, 0},             // 5
    {0, kBlendOne, kBlendZero, kBlendAdd, 0},                 // 6
    {0, kBlendOne, kBlendZero, kBlendAdd, 0},                 // 7
    {1, kBlendZero, kBlendOne, kBlendAdd, 0},                 // 8
    {1, kBlendInvDestColor, kBlendZero, kBlendAdd, 0},        // 9
    {1, kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendAdd, 2},     // 10
    {1, kBlendZero, kBlendSrcColor, kBlendAdd, 1},            // 11
    {1, kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendAdd, 3},     // 12
    {1, kBlendSrcAlpha, kBlendOne, kBlendAdd, 3},             // 13
    {1, kBlendOne, kBlendZero, kBlendAdd, 0},                 // 14
    {1, kBlendOne, kBlendInvSrcAlpha, kBlendAdd, 0},          // 15
    {1, kBlendSrcAlpha, kBlendOne, kBlendRevSubtract, 0},     // 16
    {1, kBlendOne, kBlendInvSrcAlpha, kBlendAdd, 4},          // 17
    {1, kBlendOne, kBlendOne, kBlendAdd, 4},                  // 18
    {1, kBlendOne, kBlendOne, kBlendRevSubtract, 4},          // 19
    {1, kBlendOne, kBlendInvSrcAlpha, kBlendAdd, 5},          // 20
    {1, kBlendOne, kBlendInvSrcAlpha, kBlendAdd, 6},          // 21
    {1, kBlendOne, kBlendOne, kBlendAdd, 6},                  // 22
};

}  // namespace

const BlendRow& GetBlendRow(int mode) {
  if (mode < 0 || mode >= kBlendModeCount) mode = 0;
  return kBlendTable[mode];
}

bool operator==(const BatchState& a, const BatchState& b) {
  return a.texture == b.texture && a.blendMode == b.blendMode && a.colorKind == b.colorKind &&
         a.alphaTest == b.alphaTest && a.textureAlpha == b.textureAlpha &&
         a.modulate == b.modulate && a.linear == b.linear &&
         a.scissor.left == b.scissor.left && a.scissor.top == b.scissor.top &&
         a.scissor.right == b.scissor.right && a.scissor.bottom == b.scissor.bottom;
}

void FlushBatch() {
  VertexBatch& b = gBatch;
  if (b.count == 0) return;
  const GraphicsSystem& g = Gfx();
  if (g.started && g.backend != nullptr) {
    g.backend->flush(&b.state, b.kind, b.vertices, b.count);
  }
  b.flushes += 1;
  b.count = 0;
}

void AppendQuad(const BatchState& state, int kind, const DrawVertex vertices[6]) {
  VertexBatch& b = gBatch;
  if (!b.stateValid || !(b.state == state)) {
    FlushBatch();
    b.state = state;
    b.stateValid = 1;
  }
  if (b.count > 0 && b.kind != kind) FlushBatch();
  b.kind = kind;
  if (b.count + 6 >= kBatchCapacity[kind]) FlushBatch();
  std::memcpy(&b.vertices[b.count], vertices, sizeof(DrawVertex) * 6);
  b.count += 6;
}

void ResetBatch() {
  gBatch.count = 0;
  gBatch.stateValid = 0;
}

std::uint64_t GetBatchFlushCount() { return gBatch.flushes; }
int GetBatchVertexCount() { return gBatch.count; }

}  // namespace ViZav
