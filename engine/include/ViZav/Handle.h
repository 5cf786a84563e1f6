/// \file
/// ViZav handles: every engine object is named by a 32-bit Handle, never by a pointer.
/// Bit 31 clear for a valid handle, bits 26-30 the type, 16-25 a check id, 0-15 the slot index.
#pragma once

#include <cstdint>

#include "ViZav/Export.h"

VIZAV_API_BEGIN
namespace ViZav {

/// Names an engine object: bit 31 clear for a valid handle, bits 26-30 the type (HandleType),
/// 16-25 a check id, 0-15 the slot index.
using Handle = std::int32_t;
/// No object: what a failed creation returns.
inline constexpr Handle kNoHandle = -1;

/// The type numbers in bits 26-30 of a handle.
enum HandleType : int {
  kHandleGraph = 1,                  ///< A drawable picture (ViZav/Graphics.h).
  kHandleSoftImage = 2,              ///< A picture in main memory.
  kHandleSound = 3,                  ///< A sound (ViZav/Sound.h).
  kHandleSoftSound = 4,              ///< Sound data in main memory.
  kHandleMusic = 5,                  ///< MIDI music.
  kHandleMovie = 6,                  ///< A movie.
  kHandleMask = 7,                   ///< A mask.
  kHandleFont = 8,                   ///< A font (ViZav/Font.h).
  kHandleShader = 12,                ///< A shader.
  kHandleModelBase = 13,             ///< The shared data of a 3D model.
  kHandleModel = 14,                 ///< A 3D model.
  kHandleVertexBuffer = 15,          ///< A vertex buffer.
  kHandleIndexBuffer = 16,           ///< An index buffer.
  kHandleFile = 17,                  ///< A file open for reading (ViZav/File.h).
  kHandleShadowMap = 18,             ///< A shadow map.
  kHandleShaderConstantBuffer = 19,  ///< A shader constant buffer.
};

/// Whether asynchronous work on a handle is still pending.
/// \return 1 while asynchronous work on the handle is pending, 0 when ready, -1 when not valid.
int IsHandleLoading(Handle handle);

}  // namespace ViZav
VIZAV_API_END
