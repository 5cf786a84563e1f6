// The OpenGL backend (kind 1): an OpenGL 3.3 core context on the main window made through SDL2.
// The screen target (-2) is an off-screen framebuffer of the screen size whose row 0 is the
// screen's top row, so window coordinates, scissor and read-back need no flipping; presenting
// blits it into the window scaled by the window scale, centred, with black borders, and swaps.
// While the window shows the screen 1:1, drawing goes straight into the window's back buffer
// instead (the direct path: no copy per frame), with the projection, scissor and read-back
// flipped, since the window's row 0 is its bottom. That path needs a back buffer that keeps its
// pixels through a swap, which a probe at start-up checks; a scaled or fitted window, a 16-bit
// screen or a failed probe keep the off-screen target.
// Batches arrive whole from the portable layer and go out in one draw call each; the backend
// keeps a cache of the GL state it has set (program, texture, filter, blending, scissor)
// and changes only what differs. The blend table maps onto blend functions and equations, and
// small shader variants compute the colour kinds. Glyph-cache textures keep one channel (the
// alpha of their white texels), swizzled back to white when sampled. Main thread only.
// Depends on SDL2, the GL functions of gl_functions.h, the render backend seam, the log, the
// tracked allocator and the precise wait.
#include <SDL.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "ViZav/Log.h"
#include "ViZav/Memory.h"
#include "graphics/render_backend.h"
#include "platform/gl_functions.h"
#include "platform/platform.h"
#include "time/time_internal.h"

namespace ViZav {

namespace {

constexpr GLenum kDxt1 = 0x83F1, kDxt3 = 0x83F2, kDxt5 = 0x83F3;

// A simulated vertical blank comes at the display's refresh rate, or this one when the display
// does not say.
constexpr int kDefaultRefreshHz = 60;

const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aTexCoord;
layout(location = 2) in vec4 aColor;
uniform vec2 uScreen;
uniform float uFlipY;
out vec2 vTexCoord;
out vec4 vColor;
void main() {
  vec2 p = aPosition / uScreen * 2.0 - 1.0;
  gl_Position = vec4(p.x, p.y * uFlipY, 0.0, 1.0);
  vTexCoord = aTexCoord;
  vColor = aColor;
}
)";

// The fragment shader, specialised by the defines put in front of it for each combination of
// state (textured, texture alpha honoured, colour modulated, alpha test, colour kind), so that
// no variant carries branches it does not need. The final clamp changes nothing on an 8-bit
// target (outputs are clamped there anyway), but it keeps Mesa's llvmpipe off its fast path for
// shaders that only multiply the texture by the vertex colour: that path reads the wrong
// inputs when both the texture and the target are BGRA, from the second frame on.
const char* const kFragmentShader = R"(
in vec2 vTexCoord;
in vec4 vColor;
uniform sampler2D uTexture;
out vec4 outColor;
void main() {
#if TEXTURED
  vec4 t = texture(uTexture, vTexCoord);
#else
  vec4 t = vec4(1.0);
#endif
#if TEXTURE_ALPHA
  float a = t.a * vColor.a;
#else
  float a = vColor.a;
#endif
#if ALPHA_TEST
  if (a * 255.0 < 0.5) discard;
#endif
#if KIND == 2 || KIND == 5
  vec3 tc = vec3(1.0) - t.rgb;
#else
  vec3 tc = t.rgb;
#endif
#if KIND == 3 || KIND == 6
  vec3 c = min(tc * vColor.rgb * 4.0, vec3(1.0));
#elif (MODULATE || !TEXTURED) && KIND != 5
  vec3 c = tc * vColor.rgb;
#else
  vec3 c = tc;
#endif
#if KIND == 1
  c = c * a + vec3(1.0 - a);
#elif KIND >= 4
  c *= vColor.a;
#endif
  outColor = clamp(vec4(c, a), 0.0, 1.0);
}
)";

// Program variants by key: 1 textured, 2 texture alpha, 4 modulated, 8 alpha test, kind << 4.
constexpr int kProgramVariants = 7 << 4;

// A texture of this backend; BackendTexture is only ever a pointer to one of these.
struct GlTexture {
  GLuint name;
  int formatIndex;
  int width;
  int height;
  int levels;
  int compressed;
  int whiteAlpha;  // kTextureFormatWhiteAlpha: one channel, the alpha, read as white with it
  int linear;   // the filter set on it now
};
GlTexture* AsGl(BackendTexture* texture) { return reinterpret_cast<GlTexture*>(texture); }

// What the backend has set on the context, so that unchanged state is not set again.
struct StateCache {
  GlTexture* texture;
  int blendEnabled;
  GLenum blendSource;
  GLenum blendDest;
  GLenum blendEquation;
  ImageRect scissor;
  int program;  // key of the program in use
};

struct GlDevice {
  int started;
  SDL_Window* window;
  SDL_GLContext context;
  GLFunctions gl;
  GLuint programs[kProgramVariants];  // made when first needed; 0: not yet
  int programFlip[kProgramVariants];  // the uFlipY each program has: 1, -1, or 0 before it is made
  GLuint vertexShader;
  GLuint vertexArray;
  GLuint vertexBuffer;
  GLuint screenTexture;
  GLuint screenFramebuffer;
  int screenWidth;
  int screenHeight;
  StateCache cache;
  int cacheValid;
  PresentLayout lastLayout;  // where the last present put the screen
  int presented;
  // 1 when the window's back buffer keeps its pixels through a swap and matches the screen
  // target's format: the direct path may be taken.
  int directCapable;
  // 1 while drawing goes into the window's back buffer (the direct path), 0 while it goes into
  // the screen target.
  int direct;
  // Presentation should wait for the vertical blank but the driver refused the swap interval
  // (no blank to wait for, as under a virtual X server): presenting then waits for a simulated
  // blank, one refresh period after the last one.
  int simulateVSync;
  std::uint64_t blankPeriod;  // nanoseconds of one refresh period
  std::uint64_t lastBlank;    // monotonic time of the last simulated blank; 0: none yet
  // Room for the alphas of an upload to (or a read of) a white-alpha texture.
  std::uint8_t* alphas;
  std::size_t alphaBytes;
};
GlDevice gDevice;

const GLFunctions& GL() { return gDevice.gl; }

// Our context current on the window (another context of the process may have been in use).
void Activate() {
  if (SDL_GL_GetCurrentContext() != gDevice.context) {
    SDL_GL_MakeCurrent(gDevice.window, gDevice.context);
  }
}

GLuint CompileShader(GLenum kind, const char* const* sources, int count) {
  const GLuint shader = GL().CreateShader(kind);
  GL().ShaderSource(shader, count, sources, nullptr);
  GL().CompileShader(shader);
  GLint ok = 0;
  GL().GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    GL().GetShaderInfoLog(shader, sizeof(log) - 1, nullptr, log);
    LogAddNarrow("シェーダーのコンパイルに失敗しました\n");
    LogAddNarrow(log);
    GL().DeleteShader(shader);
    return 0;
  }
  return shader;
}

// The program of a state key, made on first use. 0 on failure.
GLuint ProgramFor(int key) {
  if (key < 0 || key >= kProgramVariants) return 0;
  GLuint& program = gDevice.programs[key];
  if (program != 0) return program;
  char defines[160];
  std::snprintf(defines, sizeof(defines),
                "#version 330 core\n#define TEXTURED %d\n#define TEXTURE_ALPHA %d\n"
                "#define MODULATE %d\n#define ALPHA_TEST %d\n#define KIND %d\n",
                key & 1, (key >> 1) & 1, (key >> 2) & 1, (key >> 3) & 1, key >> 4);
  const char* sources[2] = {defines, kFragmentShader};
  const GLuint fs = CompileShader(GL_FRAGMENT_SHADER, sources, 2);
  if (fs == 0) return 0;
  const GLuint made = GL().CreateProgram();
  GL().AttachShader(made, gDevice.vertexShader);
  GL().AttachShader(made, fs);
  GL().LinkProgram(made);
  GL().DeleteShader(fs);
  GLint ok = 0;
  GL().GetProgramiv(made, GL_LINK_STATUS, &ok);
  if (!ok) {
    GL().DeleteProgram(made);
    return 0;
  }
  GL().UseProgram(made);
  GL().Uniform1i(GL().GetUniformLocation(made, "uTexture"), 0);
  GL().Uniform2f(GL().GetUniformLocation(made, "uScreen"),
                 static_cast<float>(gDevice.screenWidth), static_cast<float>(gDevice.screenHeight));
  program = made;
  return program;
}

// Uses the program of `key` (made beforehand) with the projection of the path drawn on: the
// direct path turns the picture upside down, into the window's bottom-up rows.
void UseProgramOf(int key) {
  GL().UseProgram(gDevice.programs[key]);
  const int flip = gDevice.direct ? -1 : 1;
  if (gDevice.programFlip[key] != flip) {
    GL().Uniform1f(GL().GetUniformLocation(gDevice.programs[key], "uFlipY"),
                   static_cast<float>(flip));
    gDevice.programFlip[key] = flip;
  }
}

// The vertex shader shared by every variant, and the variant every start needs.
int BuildPrograms() {
  const char* vertex[1] = {kVertexShader};
  gDevice.vertexShader = CompileShader(GL_VERTEX_SHADER, vertex, 1);
  if (gDevice.vertexShader == 0) return -1;
  return ProgramFor(0) != 0 ? 0 : -1;
}

bool HasExtension(const char* name) {
  GLint count = 0;
  GL().GetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const char* e = reinterpret_cast<const char*>(GL().GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (e != nullptr && std::strcmp(e, name) == 0) return true;
  }
  return false;
}

int CreateScreenTarget(int colorDepth) {
  GL().GenTextures(1, &gDevice.screenTexture);
  GL().BindTexture(GL_TEXTURE_2D, gDevice.screenTexture);
  GL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  GL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  GL().GenFramebuffers(1, &gDevice.screenFramebuffer);
  GL().BindFramebuffer(GL_FRAMEBUFFER, gDevice.screenFramebuffer);
  // A 16-bit screen draws into a 16-bit target when the driver can render to one. A 32-bit
  // one asks for the format the window's pixels have (BGRA), so that presenting is a plain
  // copy rather than a converting draw (with Mesa's llvmpipe, 0.7 ms instead of 5 ms a frame).
  // Its alpha is never read: no blend factor uses the target's alpha, reads mask it off and
  // the window has none.
  const GLenum formats[2] = {colorDepth == 16 ? static_cast<GLenum>(GL_RGB565)
                                              : static_cast<GLenum>(GL_RGBA),
                             GL_RGBA8};
  for (GLenum format : formats) {
    GL().TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), gDevice.screenWidth,
                    gDevice.screenHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    GL().FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                              gDevice.screenTexture, 0);
    if (GL().CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) return 0;
  }
  LogAddNarrow("サブバックバッファの作成に失敗しました\n");
  return -1;
}

void ResetStateCache() {
  gDevice.cacheValid = 0;
  gDevice.cache = StateCache{};
}

// The framebuffer the screen is drawn into: the window's (0) on the direct path.
GLuint ScreenFramebuffer() { return gDevice.direct ? 0 : gDevice.screenFramebuffer; }

// `r` in screen rows; on the direct path the window's rows count from the bottom.
void SetScissor(const ImageRect& r) {
  const GLsizei w = r.right > r.left ? r.right - r.left : 0;
  const GLsizei h = r.bottom > r.top ? r.bottom - r.top : 0;
  GL().Scissor(r.left, gDevice.direct ? gDevice.screenHeight - r.top - h : r.top, w, h);
}

// Binds the screen target with the viewport, scissor test and vertex arrays drawing expects.
void BindScreenTarget() {
  GL().BindFramebuffer(GL_FRAMEBUFFER, ScreenFramebuffer());
  GL().Viewport(0, 0, gDevice.screenWidth, gDevice.screenHeight);
  GL().Enable(GL_SCISSOR_TEST);
  GL().BindVertexArray(gDevice.vertexArray);
  GL().BindBuffer(GL_ARRAY_BUFFER, gDevice.vertexBuffer);
  GL().ActiveTexture(GL_TEXTURE0);
}

GLenum GlFactor(int factor) {
  switch (factor) {
    case kBlendZero: return GL_ZERO;
    case kBlendOne: return GL_ONE;
    case kBlendSrcAlpha: return GL_SRC_ALPHA;
    case kBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case kBlendSrcColor: return GL_SRC_COLOR;
    case kBlendInvDestColor: return GL_ONE_MINUS_DST_COLOR;
    default: return GL_ONE;
  }
}

void BindTextureCached(GlTexture* texture) {
  if (gDevice.cache.texture == texture) return;
  GL().BindTexture(GL_TEXTURE_2D, texture != nullptr ? texture->name : 0);
  gDevice.cache.texture = texture;
}

// Pushes `state` to the context, touching only what differs from the cache.
void ApplyState(const BatchState& state) {
  StateCache& c = gDevice.cache;
  const bool all = !gDevice.cacheValid;
  if (all) BindScreenTarget();
  GlTexture* texture = AsGl(state.texture);
  if (texture != nullptr) {
    if (all) c.texture = nullptr;
    BindTextureCached(texture);
    if (texture->linear != state.linear) {
      const GLint mag = state.linear ? GL_LINEAR : GL_NEAREST;
      const GLint min = state.linear ? (texture->levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR)
                                     : GL_NEAREST;
      GL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
      GL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
      texture->linear = state.linear;
    }
  }
  const BlendRow& row = GetBlendRow(state.blendMode);
  if (all || c.blendEnabled != row.enabled) {
    if (row.enabled) {
      GL().Enable(GL_BLEND);
    } else {
      GL().Disable(GL_BLEND);
    }
    c.blendEnabled = row.enabled;
  }
  if (row.enabled) {
    const GLenum source = GlFactor(row.source), dest = GlFactor(row.dest);
    if (all || c.blendSource != source || c.blendDest != dest) {
      GL().BlendFunc(source, dest);
      c.blendSource = source;
      c.blendDest = dest;
    }
    const GLenum equation = row.operation == kBlendRevSubtract ? GL_FUNC_REVERSE_SUBTRACT : GL_FUNC_ADD;
    if (all || c.blendEquation != equation) {
      GL().BlendEquation(equation);
      c.blendEquation = equation;
    }
  }
  if (all || c.scissor.left != state.scissor.left || c.scissor.top != state.scissor.top ||
      c.scissor.right != state.scissor.right || c.scissor.bottom != state.scissor.bottom) {
    SetScissor(state.scissor);
    c.scissor = state.scissor;
  }
  // Where a fragment of alpha 0 leaves the target as it is anyway, the alpha test is left out.
  const bool alphaZeroKeepsTarget = row.enabled && row.source == kBlendSrcAlpha &&
                                    (row.dest == kBlendInvSrcAlpha || row.dest == kBlendOne);
  const int key = (texture != nullptr ? 1 : 0) | (state.textureAlpha ? 2 : 0) |
                  (state.modulate ? 4 : 0) | (state.alphaTest && !alphaZeroKeepsTarget ? 8 : 0) |
                  (state.colorKind << 4);
  if (all || c.program != key) {
    UseProgramOf(ProgramFor(key) != 0 ? key : 0);
    c.program = key;
  }
  gDevice.cacheValid = 1;
}

// --- The direct path.

// 1 when `layout` shows the screen 1:1 over the whole window.
bool ShowsScreenAsIs(const PresentLayout& l) {
  const int w = gDevice.screenWidth, h = gDevice.screenHeight;
  return l.windowWidth == w && l.windowHeight == h && l.dest.left == 0 && l.dest.top == 0 &&
         l.dest.right == w && l.dest.bottom == h;
}

bool WindowMatchesScreen() {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(gDevice.window, &w, &h);
  return w == gDevice.screenWidth && h == gDevice.screenHeight;
}

// Moves the picture drawn so far from the window's back buffer into the screen target, which
// drawing uses from now on.
void LeaveDirectPath() {
  const int w = gDevice.screenWidth, h = gDevice.screenHeight;
  GL().BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  GL().BindFramebuffer(GL_DRAW_FRAMEBUFFER, gDevice.screenFramebuffer);
  GL().Disable(GL_SCISSOR_TEST);
  GL().BlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gDevice.direct = 0;
  ResetStateCache();
}

// Before drawing or reading: a window resized since the last present ends the direct path
// (the layout is no longer 1:1). What the frame held so far moves with it as far as the driver
// kept it: a back buffer that the driver has already resized to the window has lost it, which
// a program that draws whole frames never sees.
void CheckDirectPath() {
  if (gDevice.direct && !WindowMatchesScreen()) LeaveDirectPath();
}

// Whether the window's back buffer keeps its pixels through a swap, with 8 bits a channel, as
// the direct path needs: each frame is drawn over the last. Clears the window to a near-black
// colour nobody can see, swaps, reads it back, then leaves the window black again.
bool BackBufferKeepsFrames() {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(gDevice.window, &w, &h);
  if (w < 1 || h < 1) return false;
  GL().BindFramebuffer(GL_FRAMEBUFFER, 0);
  GL().Disable(GL_SCISSOR_TEST);
  GL().Viewport(0, 0, w, h);
  GL().ClearColor(1.0f / 255.0f, 3.0f / 255.0f, 5.0f / 255.0f, 1.0f);
  GL().Clear(GL_COLOR_BUFFER_BIT);
  SDL_GL_SwapWindow(gDevice.window);
  std::uint32_t corners[2] = {};
  GL().PixelStorei(GL_PACK_ALIGNMENT, 4);
  GL().PixelStorei(GL_PACK_ROW_LENGTH, 0);
  GL().ReadPixels(0, 0, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &corners[0]);
  GL().ReadPixels(w - 1, h - 1, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &corners[1]);
  GL().ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  GL().Clear(GL_COLOR_BUFFER_BIT);
  SDL_GL_SwapWindow(gDevice.window);
  return GL().GetError() == GL_NO_ERROR && (corners[0] & 0xFFFFFFu) == 0x010305u &&
         (corners[1] & 0xFFFFFFu) == 0x010305u;
}

// --- The backend table.

void GlStop();

int GlStart(const BackendStartConfig* config, RenderCaps* caps) {
  if (config == nullptr || config->window == nullptr || gDevice.started) return -1;
  SDL_Window* window = static_cast<SDL_Window*>(config->window);
  if ((SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0) return -1;
  gDevice = GlDevice{};
  gDevice.window = window;
  gDevice.screenWidth = config->screenWidth;
  gDevice.screenHeight = config->screenHeight;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  gDevice.context = SDL_GL_CreateContext(window);
  if (gDevice.context == nullptr) {
    LogAddNarrow("OpenGL 3.3 core コンテキストの作成に失敗しました\n");
    return -1;
  }
  SDL_GL_MakeCurrent(window, gDevice.context);
  gDevice.started = 1;
  if (LoadGLFunctions(&gDevice.gl, SDL_GL_GetProcAddress) != 0) {
    LogAddNarrow("OpenGL 関数の取得に失敗しました\n");
    GlStop();
    return -1;
  }
  GLint major = 0, minor = 0;
  GL().GetIntegerv(GL_MAJOR_VERSION, &major);
  GL().GetIntegerv(GL_MINOR_VERSION, &minor);
  if (major < 3 || (major == 3 && minor < 3)) {
    GlStop();
    return -1;
  }
  LogFormatNarrow("Driver:%s  Description:%s",
                  reinterpret_cast<const char*>(GL().GetString(GL_VENDOR)),
                  reinterpret_cast<const char*>(GL().GetString(GL_RENDERER)));
  LogFormatNarrow("OpenGL %s", reinterpret_cast<const char*>(GL().GetString(GL_VERSION)));

  if (BuildPrograms() != 0) {
    LogAddNarrow("シェーダーの作成に失敗しました\n");
    GlStop();
    return -1;
  }
  GL().GenVertexArrays(1, &gDevice.vertexArray);
  GL().BindVertexArray(gDevice.vertexArray);
  GL().GenBuffers(1, &gDevice.vertexBuffer);
  GL().BindBuffer(GL_ARRAY_BUFFER, gDevice.vertexBuffer);
  GL().BufferData(GL_ARRAY_BUFFER, sizeof(DrawVertex) * kBatchCapacity[0], nullptr, GL_STREAM_DRAW);
  const GLsizei stride = sizeof(DrawVertex);
  GL().VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(DrawVertex, x)));
  GL().VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(DrawVertex, u)));
  GL().VertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                           reinterpret_cast<void*>(offsetof(DrawVertex, color)));
  for (GLuint i = 0; i < 3; ++i) GL().EnableVertexAttribArray(i);
  if (CreateScreenTarget(config->colorDepth) != 0) {
    GlStop();
    return -1;
  }

  if (caps != nullptr) {
    *caps = RenderCaps{};
    GLint maxSize = 0, drawBuffers = 0;
    GL().GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    GL().GetIntegerv(GL_MAX_DRAW_BUFFERS, &drawBuffers);
    // No picture is wider or taller than kMaxImageDimension, so no texture needs to be.
    caps->maxTextureSize = maxSize <= 0 ? 256 : std::min<int>(maxSize, kMaxImageDimension);
    caps->conditionalNonPowerOfTwo = 1;
    caps->blendOperations = 1;
    caps->blockCompression = HasExtension("GL_EXT_texture_compression_s3tc") ? 1 : 0;
    caps->renderTargetCount = drawBuffers < 8 ? drawBuffers : 8;
  }
  const bool intervalRefused = SDL_GL_SetSwapInterval(config->waitVSync ? 1 : 0) != 0;
  gDevice.simulateVSync = config->waitVSync && intervalRefused ? 1 : 0;
  SDL_DisplayMode mode{};
  const int refreshHz = SDL_GetWindowDisplayMode(window, &mode) == 0 && mode.refresh_rate > 0
                            ? mode.refresh_rate
                            : kDefaultRefreshHz;
  gDevice.blankPeriod = 1000000000u / static_cast<std::uint64_t>(refreshHz);
  gDevice.lastBlank = 0;

  // Nothing stale shows: the target and the window start black.
  ResetStateCache();
  BindScreenTarget();
  GL().ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  GL().Disable(GL_SCISSOR_TEST);
  GL().ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  GL().Clear(GL_COLOR_BUFFER_BIT);
  GL().BindFramebuffer(GL_FRAMEBUFFER, 0);
  GL().Viewport(0, 0, gDevice.screenWidth, gDevice.screenHeight);
  GL().Clear(GL_COLOR_BUFFER_BIT);
  SDL_GL_SwapWindow(window);
  // The direct path starts with the first present that shows the screen 1:1.
  gDevice.directCapable = config->colorDepth != 16 && BackBufferKeepsFrames() ? 1 : 0;
  ResetStateCache();
  return GL().GetError() == GL_NO_ERROR ? 0 : (GlStop(), -1);
}

void GlStop() {
  if (!gDevice.started) return;
  Activate();
  if (GL().DeleteProgram != nullptr) {
    for (GLuint program : gDevice.programs) {
      if (program != 0) GL().DeleteProgram(program);
    }
    if (gDevice.vertexShader != 0) GL().DeleteShader(gDevice.vertexShader);
    if (gDevice.vertexBuffer != 0) GL().DeleteBuffers(1, &gDevice.vertexBuffer);
    if (gDevice.vertexArray != 0) GL().DeleteVertexArrays(1, &gDevice.vertexArray);
    if (gDevice.screenFramebuffer != 0) GL().DeleteFramebuffers(1, &gDevice.screenFramebuffer);
    if (gDevice.screenTexture != 0) GL().DeleteTextures(1, &gDevice.screenTexture);
  }
  VZ_FREE(gDevice.alphas);
  SDL_GL_MakeCurrent(gDevice.window, nullptr);
  SDL_GL_DeleteContext(gDevice.context);
  gDevice = GlDevice{};
}

BackendTexture* GlCreateTexture(int formatIndex, int width, int height, int mipLevels) {
  if (!gDevice.started || width > kMaxImageDimension || height > kMaxImageDimension ||
      CheckImageSize(width, height) != 0) {
    return nullptr;
  }
  Activate();
  auto* texture = static_cast<GlTexture*>(VZ_ALLOC_ZEROED(sizeof(GlTexture)));
  if (texture == nullptr) return nullptr;
  texture->formatIndex = formatIndex;
  texture->width = width;
  texture->height = height;
  texture->levels = mipLevels > 1 ? mipLevels : 1;
  texture->compressed = formatIndex >= 12 && formatIndex <= 16;
  texture->whiteAlpha = formatIndex == kTextureFormatWhiteAlpha;
  GL().GetError();
  GL().GenTextures(1, &texture->name);
  BindTextureCached(texture);
  GL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  GL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  GL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  GL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  GL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, texture->levels - 1);
  if (texture->whiteAlpha) {
    // One byte a texel, sampled as (1, 1, 1, alpha): what the shaders read is the same as
    // from white BGRA texels, in a quarter of the memory that the driver clears and maps.
    GL().TexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    GL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_ONE);
    GL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ONE);
    GL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_ONE);
    GL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_RED);
  } else if (!texture->compressed) {
    // Blocks fill compressed textures level by level when they are uploaded. The unsized
    // format lets the driver store the texels in the BGRA order the engine uploads, so that
    // an upload is a copy: with GL_RGBA8, Mesa swizzles every texel (about 6x slower).
    int w = width, h = height;
    for (int level = 0; level < texture->levels; ++level) {
      GL().TexImage2D(GL_TEXTURE_2D, level, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
      w = w > 1 ? w / 2 : 1;
      h = h > 1 ? h / 2 : 1;
    }
  }
  if (GL().GetError() != GL_NO_ERROR) {
    LogAddNarrow("テクスチャの作成に失敗しました\n");
    BindTextureCached(nullptr);
    GL().DeleteTextures(1, &texture->name);
    VZ_FREE(texture);
    return nullptr;
  }
  return reinterpret_cast<BackendTexture*>(texture);
}

void GlReleaseTexture(BackendTexture* handle) {
  GlTexture* texture = AsGl(handle);
  if (texture == nullptr) return;
  if (gDevice.started) {
    Activate();
    if (gDevice.cache.texture == texture) gDevice.cache.texture = nullptr;
    GL().DeleteTextures(1, &texture->name);
  }
  VZ_FREE(texture);
}

// `bytes` of room in the device's alpha buffer, or null.
std::uint8_t* AlphaRoom(std::size_t bytes) {
  if (bytes > gDevice.alphaBytes) {
    VZ_FREE(gDevice.alphas);
    gDevice.alphas = static_cast<std::uint8_t*>(VZ_ALLOC(bytes));
    gDevice.alphaBytes = gDevice.alphas != nullptr ? bytes : 0;
  }
  return gDevice.alphas;
}

// A white-alpha texture takes the alphas of the pixels.
int UploadAlphas(GlTexture* texture, int level, int x, int y, int width, int height,
                 const void* pixels, int pitch) {
  const std::size_t w = static_cast<std::size_t>(width);
  std::uint8_t* alphas = AlphaRoom(w * static_cast<std::size_t>(height));
  if (alphas == nullptr) return -1;
  for (int row = 0; row < height; ++row) {
    const auto* in = reinterpret_cast<const std::uint32_t*>(
        static_cast<const std::uint8_t*>(pixels) + static_cast<std::ptrdiff_t>(row) * pitch);
    std::uint8_t* out = alphas + static_cast<std::size_t>(row) * w;
    for (std::size_t i = 0; i < w; ++i) out[i] = static_cast<std::uint8_t>(in[i] >> 24);
  }
  GL().GetError();
  BindTextureCached(texture);
  GL().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  GL().PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  GL().TexSubImage2D(GL_TEXTURE_2D, level, x, y, width, height, GL_RED, GL_UNSIGNED_BYTE, alphas);
  GL().PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  return GL().GetError() == GL_NO_ERROR ? 0 : -1;
}

int GlUploadTexture(BackendTexture* handle, int level, int x, int y, int width, int height,
                    const void* pixels, int pitch) {
  GlTexture* texture = AsGl(handle);
  if (!gDevice.started || texture == nullptr || pixels == nullptr || texture->compressed) return -1;
  if (level < 0 || level >= texture->levels || x < 0 || y < 0 || width < 1 || height < 1 ||
      pitch < width * 4) {
    return -1;
  }
  Activate();
  if (texture->whiteAlpha) return UploadAlphas(texture, level, x, y, width, height, pixels, pitch);
  GL().GetError();
  BindTextureCached(texture);
  GL().PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  GL().PixelStorei(GL_UNPACK_ROW_LENGTH, pitch / 4);
  GL().TexSubImage2D(GL_TEXTURE_2D, level, x, y, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  GL().PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  return GL().GetError() == GL_NO_ERROR ? 0 : -1;
}

int GlUploadCompressed(BackendTexture* handle, int level, int width, int height,
                       const void* blocks, int bytes) {
  GlTexture* texture = AsGl(handle);
  if (!gDevice.started || texture == nullptr || blocks == nullptr || !texture->compressed ||
      level < 0 || level >= texture->levels) {
    return -1;
  }
  Activate();
  GL().GetError();
  BindTextureCached(texture);
  const int kind = texture->formatIndex - 12;  // 0 DXT1 ... 4 DXT5
  const GLenum format = kind == 0 ? kDxt1 : (kind <= 2 ? kDxt3 : kDxt5);
  GL().CompressedTexImage2D(GL_TEXTURE_2D, level, format, width, height, 0, bytes, blocks);
  return GL().GetError() == GL_NO_ERROR ? 0 : -1;
}

void GlFlush(const BatchState* state, int kind, const DrawVertex* vertices, int count) {
  (void)kind;
  if (!gDevice.started || state == nullptr || count <= 0) return;
  Activate();
  CheckDirectPath();
  ApplyState(*state);
  GL().BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(DrawVertex)) * count, vertices,
                  GL_STREAM_DRAW);
  GL().DrawArrays(GL_TRIANGLES, 0, count);
}

int GlClear(const ImageRect* rect) {
  if (!gDevice.started) return -1;
  Activate();
  CheckDirectPath();
  if (!gDevice.cacheValid) {
    BindScreenTarget();
    gDevice.cacheValid = 0;
  }
  GL().BindFramebuffer(GL_FRAMEBUFFER, ScreenFramebuffer());
  ImageRect r{0, 0, gDevice.screenWidth, gDevice.screenHeight};
  if (rect != nullptr) {
    r.left = rect->left > 0 ? rect->left : 0;
    r.top = rect->top > 0 ? rect->top : 0;
    r.right = rect->right < gDevice.screenWidth ? rect->right : gDevice.screenWidth;
    r.bottom = rect->bottom < gDevice.screenHeight ? rect->bottom : gDevice.screenHeight;
    if (r.left >= r.right || r.top >= r.bottom) return 0;
  }
  GL().Enable(GL_SCISSOR_TEST);
  SetScissor(r);
  GL().ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  GL().Clear(GL_COLOR_BUFFER_BIT);
  // The drawing scissor comes back with the next batch.
  if (gDevice.cacheValid) SetScissor(gDevice.cache.scissor);
  return 0;
}

// Paints the window's back buffer: black, with the screen target stretched into `layout->dest`.
void ComposeWindow(const PresentLayout& layout) {
  const ImageRect& d = layout.dest;
  GL().BindFramebuffer(GL_READ_FRAMEBUFFER, gDevice.screenFramebuffer);
  GL().BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  GL().Disable(GL_SCISSOR_TEST);
  GL().Viewport(0, 0, layout.windowWidth, layout.windowHeight);
  // Black borders, when the picture leaves any.
  if (d.left > 0 || d.top > 0 || d.right < layout.windowWidth || d.bottom < layout.windowHeight) {
    GL().ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    GL().Clear(GL_COLOR_BUFFER_BIT);
  }
  // The target's row 0 is the screen's top; the window's row 0 is its bottom.
  const bool sameSize =
      d.right - d.left == gDevice.screenWidth && d.bottom - d.top == gDevice.screenHeight;
  GL().BlitFramebuffer(0, 0, gDevice.screenWidth, gDevice.screenHeight, d.left,
                       layout.windowHeight - d.top, d.right, layout.windowHeight - d.bottom,
                       GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);
  gDevice.lastLayout = layout;
  gDevice.presented = 1;
}

// Waits for the simulated vertical blank: one refresh period after the last one, or none when
// the frame is late, which then starts the timeline again. The frame is finished first, so that
// it is shown right at the blank, as a real one would be.
void WaitForSimulatedBlank() {
  GL().Finish();
  const std::uint64_t now = PlatformMonotonicNs();
  const std::uint64_t target = gDevice.lastBlank + gDevice.blankPeriod;
  if (gDevice.lastBlank == 0 || now >= target) {
    gDevice.lastBlank = now;
    return;
  }
  WaitUntilNs(target);
  gDevice.lastBlank = target;
}

int GlPresent(const PresentLayout* layout, int again) {
  (void)again;  // the screen target (or the back buffer, which swaps keep) holds the last frame
  if (!gDevice.started || layout == nullptr) return -1;
  Activate();
  const bool asIs = gDevice.directCapable && ShowsScreenAsIs(*layout) && WindowMatchesScreen();
  if (gDevice.direct && !asIs) LeaveDirectPath();
  if (gDevice.direct) {
    // The back buffer already is the window's picture.
    gDevice.lastLayout = *layout;
    gDevice.presented = 1;
  } else {
    ComposeWindow(*layout);
  }
  if (gDevice.simulateVSync) WaitForSimulatedBlank();
  SDL_GL_SwapWindow(gDevice.window);
  if (asIs && !gDevice.direct) {
    // From a 1:1 present on, the next frames are drawn into the back buffer, which starts with
    // the frame shown. It is composed again after the swap: a window resized since the last
    // swap gets a new back buffer only now.
    ComposeWindow(*layout);
    gDevice.direct = 1;
  }
  ResetStateCache();
  BindScreenTarget();
  return GL().GetError() == GL_NO_ERROR ? 0 : -1;
}

void GlWindowSize(int* width, int* height) {
  int w = 0, h = 0;
  if (gDevice.window != nullptr) SDL_GL_GetDrawableSize(gDevice.window, &w, &h);
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
}

// Turns `height` rows of `width` pixels upside down: the window's row 0 is its bottom.
void FlipRows(std::uint32_t* pixels, int width, int height) {
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(pixels + static_cast<std::ptrdiff_t>(top) * width,
                     pixels + static_cast<std::ptrdiff_t>(top + 1) * width,
                     pixels + static_cast<std::ptrdiff_t>(bottom) * width);
  }
}

int GlDrawsIntoWindow() { return gDevice.started && gDevice.direct ? 1 : 0; }

int GlReadScreen(int x, int y, int width, int height, std::uint32_t* out) {
  if (!gDevice.started || out == nullptr || x < 0 || y < 0 || width < 0 || height < 0 ||
      width > gDevice.screenWidth - x || height > gDevice.screenHeight - y) {
    return -1;
  }
  Activate();
  CheckDirectPath();
  GL().BindFramebuffer(GL_READ_FRAMEBUFFER, ScreenFramebuffer());
  GL().PixelStorei(GL_PACK_ALIGNMENT, 4);
  GL().PixelStorei(GL_PACK_ROW_LENGTH, 0);
  if (gDevice.direct) {
    GL().ReadPixels(x, gDevice.screenHeight - y - height, width, height, GL_BGRA,
                    GL_UNSIGNED_BYTE, out);
    FlipRows(out, width, height);
  } else {
    GL().ReadPixels(x, y, width, height, GL_BGRA, GL_UNSIGNED_BYTE, out);
  }
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  for (std::size_t i = 0; i < n; ++i) out[i] &= 0x00FFFFFFu;
  return GL().GetError() == GL_NO_ERROR ? 0 : -1;
}

int GlDeviceLost() {
  if (!gDevice.started || GL().GetGraphicsResetStatus == nullptr) return 0;
  Activate();
  return GL().GetGraphicsResetStatus() != GL_NO_ERROR ? 1 : 0;
}

int GlReadTexture(BackendTexture* handle, std::uint32_t* out) {
  GlTexture* texture = AsGl(handle);
  if (!gDevice.started || texture == nullptr || out == nullptr || texture->compressed) return -1;
  Activate();
  BindTextureCached(texture);
  GL().PixelStorei(GL_PACK_ALIGNMENT, 4);
  GL().PixelStorei(GL_PACK_ROW_LENGTH, 0);
  if (texture->whiteAlpha) {
    const std::size_t n =
        static_cast<std::size_t>(texture->width) * static_cast<std::size_t>(texture->height);
    std::uint8_t* alphas = AlphaRoom(n);
    if (alphas == nullptr) return -1;
    GL().PixelStorei(GL_PACK_ALIGNMENT, 1);
    GL().GetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, alphas);
    GL().PixelStorei(GL_PACK_ALIGNMENT, 4);
    for (std::size_t i = 0; i < n; ++i) out[i] = std::uint32_t{alphas[i]} << 24 | 0x00FFFFFFu;
    return GL().GetError() == GL_NO_ERROR ? 0 : -1;
  }
  GL().GetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, out);
  return GL().GetError() == GL_NO_ERROR ? 0 : -1;
}

// What the window shows: the last present composed again into the back buffer and read there
// (the front buffer of a swapped window cannot be read back everywhere).
int GlReadWindow(int x, int y, int width, int height, std::uint32_t* out) {
  if (!gDevice.started || !gDevice.presented || out == nullptr) return -1;
  const PresentLayout& layout = gDevice.lastLayout;
  if (x < 0 || y < 0 || width < 1 || height < 1 || width > layout.windowWidth - x ||
      height > layout.windowHeight - y) {
    return -1;
  }
  Activate();
  GL().GetError();
  CheckDirectPath();
  // On the direct path the back buffer is the window's picture already.
  if (!gDevice.direct) ComposeWindow(layout);
  GL().BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  GL().PixelStorei(GL_PACK_ALIGNMENT, 4);
  GL().PixelStorei(GL_PACK_ROW_LENGTH, 0);
  GL().ReadPixels(x, layout.windowHeight - y - height, width, height, GL_BGRA, GL_UNSIGNED_BYTE,
                  out);
  ResetStateCache();
  BindScreenTarget();
  FlipRows(out, width, height);
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  for (std::size_t i = 0; i < n; ++i) out[i] &= 0x00FFFFFFu;
  return GL().GetError() == GL_NO_ERROR ? 0 : -1;
}

const RenderBackend kOpenGLBackend = {
    .kind = kBackendOpenGL,
    .name = u"OpenGL",
    .mainThreadOnly = 1,
    .start = GlStart,
    .stop = GlStop,
    .createTexture = GlCreateTexture,
    .releaseTexture = GlReleaseTexture,
    .uploadTexture = GlUploadTexture,
    .uploadCompressed = GlUploadCompressed,
    .flush = GlFlush,
    .clear = GlClear,
    .present = GlPresent,
    .windowSize = GlWindowSize,
    .readScreen = GlReadScreen,
    .deviceLost = GlDeviceLost,
    .readTexture = GlReadTexture,
    .readWindow = GlReadWindow,
    .drawsIntoWindow = GlDrawsIntoWindow,
};

}  // namespace

const RenderBackend* GetOpenGLRenderBackend() { return &kOpenGLBackend; }

}  // namespace ViZav
