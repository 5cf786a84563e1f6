// Engine-internal side of the graphics layer: the graphics system record (backend, device
// limits, screen), graphic handle records with their shared texture sets, tiles and draw quads,
// the draw state, the vertex batch, and the operations the font layer and the runtime use.
// Depends on the handle manager, the render backend seam and ViZav/Image.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "ViZav/Graphics.h"
#include "ViZav/Image.h"
#include "core/engine_lock.h"
#include "core/handle_manager.h"
#include "graphics/render_backend.h"

namespace ViZav {

// --- The graphics system (graphics_system.cpp).

// How graphics start: the screen, the backend wanted and the window to show it in.
struct GraphicsConfig {
  int screenWidth;
  int screenHeight;
  int colorDepth;     // 8, 16 or 32
  int hardware;       // 1: try the OpenGL device first; 0: software only
  int waitVSync;
  void* window;       // the platform window, or null (nothing is shown)
  // Asked by presentation, supplied by the runtime that owns the window; null: scale 1 and
  // never ending.
  void (*presentScale)(double* x, double* y);  // the window's scale of the screen (0: 1)
  int (*endRequested)();                        // 1 once the program ends: ScreenFlip refuses
};

// The engine-wide graphics record. Written by the main thread while starting and stopping;
// read by loader threads only while graphics run (loads are finished before they stop).
struct GraphicsSystem {
  int started;
  int backendKind;          // kBackendSoftware or kBackendOpenGL
  int hardwareActive;       // 1 with the OpenGL device
  const RenderBackend* backend;
  RenderCaps deviceCaps;    // what the device reported
  RenderCaps caps;          // the limits in use (tests may narrow them)
  GraphicsConfig config;
  int screenWidth;
  int screenHeight;
  int screenDepth;          // 16 or 32 for formats; 8 is kept as asked
  ColorData screenColorData;  // the colour codes' layout without a hardware device
  // Graphic settings read when a graphic is created. Main thread.
  std::uint32_t transparentColor;  // 0x00RRGGBB
  int useTransparentColor;
  int presenting;           // 1 while a frame is being presented
  std::uint64_t presentCount;
};
GraphicsSystem& Gfx();

// Starts the handle types, the backend (falling back to software when the device cannot
// start) and the draw state. 0 or -1. Main thread.
int StartGraphicsSystem(const GraphicsConfig& config);
// Deletes every graphic and stops the backend. 0. Main thread.
int StopGraphicsSystem();
// The per-frame upkeep: deferred texture releases and a lost device. 0.
int GraphicsFrameService();
// Shows the last presented frame again (the window was exposed). 0 or -1.
int PresentLastFrame();
// 1 while a frame is being presented.
int IsGraphicsPresenting();
// Re-creates a lost device (the window came back to the front). 0 or -1.
int CheckGraphicsDevice();
// The screen mode asked for before graphics start, and the one in effect (the asked one until
// graphics start).
void SetScreenModeSetting(int width, int height, int colorDepth);
void GetScreenModeSetting(int* width, int* height, int* colorDepth);
// Restarts graphics for a new screen mode. 0 in effect, -2 ended at 640 x 480, -1 otherwise;
// `fellBack` is set to 1 when the mode could not be had and another was started instead.
int ChangeGraphicsScreenMode(int width, int height, int colorDepth, int* fellBack);
// Releases every device resource, starts the backend again and restores every graphic from its
// source (what a lost device needs). 0 or -1. Main thread.
int RecreateGraphicsDevice();
// Flushes and shows the screen target in the window (`again`: the last frame once more). 0 or
// -1. Main thread.
int PresentFrame(int again);
// The destination of the screen in a window of the given size for the window scale. With
// `fitWindow` the scale is ignored: the screen is scaled as large as the window allows, keeping
// its aspect ratio. Centred either way; the rest of the window is border.
PresentLayout ComputePresentLayout(int screenWidth, int screenHeight, double scaleX,
                                   double scaleY, int windowWidth, int windowHeight,
                                   int fitWindow = 0);
// 1: presenting fits the screen to the window (a full-screen window of any size); 0: it follows
// the window scale. Kept across graphics restarts. Main thread.
void SetPresentFitsWindow(int fit);
// Limits the texture size and shape for graphics created from now on (tests of tiling).
void OverrideTextureLimits(int maxTextureSize, int powerOfTwoOnly, int squareOnly);
// The device's texture size limit (the font cache sizes itself by it).
int GetTextureSizeLimit();
// 1 with a hardware device.
int IsHardwareActive();
// 1 on a thread that may make device calls directly (any thread but a loader thread).
int IsOutsideLoaderThreads();
// Runs `function(argument)` where device calls are allowed: directly, or through the main
// thread when called on a loader thread and the backend is bound to the main thread.
int RunBackendCall(int (*function)(void* argument), void* argument);

// --- Graphic handles (graph_create.cpp, graph_api.cpp).

// Texture settings of one creation.
struct TextureSettings {
  int hardware;
  int alpha;                 // the image has alpha, or an alpha-mask image
  int channelKind;           // 0 integer colour, 1 integer channels, 2 float channels
  int colorDepth;            // 16 or 32
  int useTransparentColor;   // cleared when the image has alpha
  int blockFormat;           // 0, or 1-5 for DXT1-DXT5
  int mipLevels;
  int cubeMap;               // 6 faces (only the first is drawn)
};

// One texture of a texture set and the part of the image it holds.
struct Tile {
  BackendTexture* texture;
  int x;              // position of the tile in the image
  int y;
  int usedWidth;      // min(texture width, image width - x)
  int usedHeight;
  int textureWidth;
  int textureHeight;
};

// What the texels of one alpha cell (a square of kAlphaCellSize pixels of a texture set's image)
// hold: all alpha 0, all alpha 255, or anything (also: not known).
inline constexpr int kAlphaCellSize = 32;
inline constexpr std::uint8_t kAlphaCellClear = 0;
inline constexpr std::uint8_t kAlphaCellOpaque = 1;
inline constexpr std::uint8_t kAlphaCellMixed = 2;

// The textures of one image, shared by every graphic cut from it. Freed with its textures when
// the last reference goes.
struct TextureSet {
  std::atomic<int> refCount;
  TextureSettings settings;
  int formatIndex;
  int width;
  int height;
  int hasAlpha;       // the textures carry alpha to honour (alpha or transparent colour)
  std::uint32_t transparentColor;  // 0x00RRGGBB made transparent when uploading
  int mark;           // scratch for walks over every set
  TextureSet* nextDeferred;  // in the list of sets whose release waits for the main thread
  // The alpha cells of the image, row after row (in the same allocation, after the tiles), so
  // that drawing can leave out what is clear and draw what is opaque without blending. Cells
  // start mixed; a transfer classifies the cells it writes whole and makes the others it
  // touches mixed, so the map never claims more than the textures hold.
  int alphaCellColumns;
  int alphaCellRows;
  std::uint8_t* alphaCells;
  int tileCount;
  Tile tiles[1];      // tileCount tiles, row after row
};

// The part of one tile that a graphic shows.
struct TileQuad {
  int destX;          // visible part relative to the graphic's top-left
  int destY;
  int sourceX;        // its offset inside the tile
  int sourceY;
  int width;
  int height;
  float x[4];         // corners relative to the graphic: top-left, top-right, bottom-left,
  float y[4];         // bottom-right
  float u[4];
  float v[4];
  Tile* tile;
};

// Where a graphic's pixels came from, for restoring them after the device was re-created.
// Shared by the graphics cut from one load.
struct GraphSource {
  std::atomic<int> refCount;
  int kind;          // kGraphSourceFile
  char16_t* path;    // the full path of the image file
};

inline constexpr int kGraphSourceFile = 1;
inline constexpr int kGraphInlineQuads = 4;

// The record of a "Graph" handle. Fields of a graphic whose load is still running are written
// by its loader; its width and height only under the Graph manager's lock.
struct GraphRecord {
  HandleEntry header;
  Handle movieHandle;        // -1: none (movies are not part of this engine)
  GraphSource* source;
  TextureSet* textureSet;
  int x;                     // position inside the texture set
  int y;
  int width;
  int height;
  int quadCount;
  TileQuad quads[kGraphInlineQuads];  // more follow when the entry was enlarged
};

// Divides `size` into texture sizes for the limit `maxSize`. Writes at most `capacity` sizes
// into `out`; the number of tiles (which may exceed `capacity`), or -1 for a size below 1.
int SplitTextureSize(int size, int maxSize, int powerOfTwoOnly, int conditionalNonPowerOfTwo,
                     int* out, int capacity);
// The graphic settings a creation reads (snapshot of the engine-wide ones).
struct GraphSettings {
  std::uint32_t transparentColor;
  int useTransparentColor;
};
GraphSettings CurrentGraphSettings();
// Sets a new graphic up for `image`: texture set, textures, draw quads. The alpha image, when
// given, must have the image's size. 0 or -1. Main thread or the handle's loader.
int CreateGraphFromBaseImage(const BaseImage* image, const BaseImage* alphaImage, Handle graph);
int CreateGraphFromBaseImageWith(const BaseImage* image, const BaseImage* alphaImage,
                                 Handle graph, const GraphSettings& settings);
// Sets a new graphic up as a width x height surface of kTextureFormatWhiteAlpha textures whose
// pixels are undefined until written (WriteGraphPixels): the glyph caches. 0 or -1. Main thread
// or the handle's loader.
int CreateWhiteAlphaGraph(int width, int height, Handle graph);
// CreateGraphFromBaseImageWith followed by TransferBaseImageToGraph of the same images at
// (0, 0), with the same results and log lines, but with every device call of the two in one
// backend call: on a loader thread with a device bound to the main thread, the picture takes
// one main-thread request. 0 or -1. Main thread or the handle's loader.
int CreateGraphWithImage(const BaseImage* image, const BaseImage* alphaImage, Handle graph,
                         const GraphSettings& settings);
// Records the file a graphic was loaded from (restoring reads it again). 0 or -1.
int SetGraphFileSource(Handle graph, const char16_t* fullPath);
// Called after every graphic was restored, so that layers with graphics of their own (the font
// caches) rebuild them.
void SetGraphicsRestoredCallback(void (*callback)());
// Writes `image` into the graphic at (x, y), clipped to it. 0 or -1.
int TransferBaseImageToGraph(const BaseImage* image, const BaseImage* alphaImage, int x, int y,
                             Handle graph);
// A new graphic showing the rectangle of `parent`, sharing its texture set. -1 on failure.
Handle CreateSubGraph(Handle parent, int sx, int sy, int width, int height);
// Reloads every graphic with a source into its textures. Returns 0. Main thread.
int RestoreAllGraphs();
// The record of a graphic that is valid and not loading, else nullptr. Main thread.
GraphRecord* GetReadyGraph(Handle graph);
// Registers the "Graph" type and the further types the graphics layer owns. 0 or -1.
int RegisterGraphHandleTypes();
void UnregisterGraphHandleTypes();
// Texture sets whose release was left for the main thread. Main thread.
void ReleaseDeferredTextureSets();
// Releases every texture of every set, keeping the records (device re-creation), and makes them
// again. Main thread.
void ReleaseAllTextures();
int RecreateAllTextures();
// Drops one reference; the last frees the textures and the set.
void ReleaseTextureSet(TextureSet* set);
// Records that the rectangle (set coordinates, clipped to the image) now holds the A8R8G8B8
// texels at `pixels` (`pitch` bytes per row; null: texels not known), for the alpha cells.
void NoteAlphaCells(TextureSet* set, int left, int top, int right, int bottom,
                    const std::uint8_t* pixels, int pitch);

// --- For the font layer's glyph caches (graph_font_support.cpp).
// Writes A8R8G8B8 pixels (`pitch` bytes per row) as they are into the textures under the
// rectangle (x, y, width, height) of the graphic, clipped to it: no conversion and no edge
// extension, for graphics whose textures hold their image exactly (the font caches). Pending
// vertices are drawn first, since they may use the old pixels. 0 or -1.
int WriteGraphPixels(Handle graph, int x, int y, int width, int height,
                     const std::uint32_t* pixels, int pitch);

// --- Draw state (draw_state.cpp).

struct DrawState {
  int drawTarget;          // -2..-5
  ImageRect requestedClip;  // as last given to SetDrawClipRect
  ImageRect clip;          // ordered and clamped; the clip draws are cut to
  float clipF[4];
  int clipEmpty;
  ImageRect scissor;       // the clip the backend cuts to (DrawImageRect narrows `clip` only)
  int blendMode;
  int blendParam;
  std::uint8_t bright[3];
  int samplingMode;
  float depth2D;
  int stateDirty;
};
DrawState& GetDrawState();
// Back to the defaults: blend 0, bright white, sampling 0, target -4 with the whole screen.
void ResetDrawState();
// The current draw target (-2..-5).
int GetCurrentDrawTarget();
// The colour every vertex of a picture carries.
std::uint32_t PictureVertexColor();
// For the text layer: the brightness now.
void GetDrawBright(int* red, int* green, int* blue);

// --- The vertex batch (vertex_batch.cpp). Main thread.

// Adds one quad (six vertices) drawn with `state`, flushing first when the state differs from
// the batch's, the kind differs, or the batch is full.
void AppendQuad(const BatchState& state, int kind, const DrawVertex vertices[6]);
// Hands the pending vertices to the backend.
void FlushBatch();
// Forgets the pending vertices and the batch's state (backend stopping).
void ResetBatch();
// Submissions made so far (tests count them).
std::uint64_t GetBatchFlushCount();
// Vertices waiting in the batch.
int GetBatchVertexCount();

}  // namespace ViZav
