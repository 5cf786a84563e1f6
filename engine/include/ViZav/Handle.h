// ViZav handles: every engine object is named by a 32-bit Handle, never by a pointer.
// Bit 31 clear for a valid handle, bits 26-30 the type, 16-25 a check id, 0-15 the slot index.
#pragma once

#include <cstdint>

#include "ViZav/Export.h"

VIZAV_API_BEGIN
namespace ViZav {

using Handle = std::int32_t;
inline constexpr Handle kNoHandle = -1;

enum HandleType : int {
  kHandleGraph = 1,
  kHandleSoftImage = 2,
  kHandleSound = 3,
  kHandleSoftSound = 4,
  kHandleMusic = 5,
  kHandleMovie = 6,
  kHandleMask = 7,
  kHandleFont = 8,
  kHandleShader = 12,
  kHandleModelBase = 13,
  kHandleModel = 14,
  kHandleVertexBuffer = 15,
  kHandleIndexBuffer = 16,
  kHandleFile = 17,
  kHandleShadowMap = 18,
  kHandleShaderConstantBuffer = 19,
};

// 1 while asynchronous work on the handle is pending, 0 when ready, -1 when not valid.
int IsHandleLoading(Handle handle);

}  // namespace ViZav
VIZAV_API_END
