// The minimal frame program, the yardstick the game's benchmarks compare against: an SDL2 window
// of 1280 x 720 with an OpenGL 3.3 core context that draws one full-screen texture (a generated
// picture) each frame, swaps, and holds 60 frames per second: swap interval 1 when the driver
// grants it, otherwise an absolute sleep to the next 1/60 s deadline (as under Xvfb).
//   minimal_gl_frames [--frames N] [--warmup W] [--bare]
// --frames: frames measured (default 600), after W unmeasured warm-up frames (default 60: the
// driver compiles its shaders and uploads the texture in the first ones). --bare: only clear
// the window to one non-black colour (32, 96, 160) each frame, no texture (the bare window of
// the start-up benchmark). At the end it prints one line of figures for the measured frames:
//   minimal_gl_frames: frames=N cpu_s=C wall_s=S warmup=W startup_cpu_s=U vsync=0|1
// cpu_s is the process CPU time (getrusage RUSAGE_SELF: every thread, the driver's included),
// startup_cpu_s the same from the process start to the first measured frame.
// Depends on SDL2, OpenGL (linked directly) and POSIX.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <SDL.h>
#include <sys/resource.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr std::int64_t kFrameNs = 1000000000 / 60;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A full-screen triangle pair made from the vertex index: no vertex buffer needed.
const char* const kVertexShader = R"(#version 330 core
out vec2 vTexCoord;
void main() {
  vec2 corner = vec2(float((gl_VertexID & 1) != 0), float((gl_VertexID & 2) != 0));
  vTexCoord = vec2(corner.x, 1.0 - corner.y);
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
})";

const char* const kFragmentShader = R"(#version 330 core
in vec2 vTexCoord;
uniform sampler2D uPicture;
out vec4 fragColor;
void main() { fragColor = texture(uPicture, vTexCoord); })";

GLuint Compile(GLenum kind, const char* source) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  return shader;
}

// Program, texture and vertex array of the textured frame; returns false when the shaders fail.
bool SetUpPicture() {
  const GLuint program = glCreateProgram();
  glAttachShader(program, Compile(GL_VERTEX_SHADER, kVertexShader));
  glAttachShader(program, Compile(GL_FRAGMENT_SHADER, kFragmentShader));
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked) return false;
  glUseProgram(program);

  // Colour bands and a checker: a picture with detail everywhere.
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::uint32_t checker = ((x / 32 + y / 32) & 1) ? 0x30u : 0u;
      pixels[static_cast<std::size_t>(y) * kWidth + x] =
          0xFF000000u | (static_cast<std::uint32_t>(x * 255 / kWidth) << 16) |
          (static_cast<std::uint32_t>(y * 255 / kHeight) << 8) | (0x80u + checker);
    }
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE,
               pixels.data());
  GLuint vertexArray = 0;
  glGenVertexArrays(1, &vertexArray);
  glBindVertexArray(vertexArray);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 600;
  int warmup = 60;
  bool bare = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      frames = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--warmup") == 0 && i + 1 < argc) {
      warmup = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--bare") == 0) {
      bare = true;
    } else {
      std::fprintf(stderr, "usage: minimal_gl_frames [--frames N] [--warmup W] [--bare]\n");
      return 2;
    }
  }

  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "minimal_gl_frames: %s\n", SDL_GetError());
    return 1;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window* window =
      SDL_CreateWindow("minimal_gl_frames", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth,
                       kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
  if (context == nullptr) {
    std::fprintf(stderr, "minimal_gl_frames: %s\n", SDL_GetError());
    return 1;
  }
  const bool vsync = SDL_GL_SetSwapInterval(1) == 0;
  if (!bare && !SetUpPicture()) {
    std::fprintf(stderr, "minimal_gl_frames: the shaders did not build\n");
    return 1;
  }
  glViewport(0, 0, kWidth, kHeight);
  glClearColor(32 / 255.0f, 96 / 255.0f, 160 / 255.0f, 1.0f);

  double cpuStart = CpuSeconds();
  std::int64_t wallStart = NowNs();
  int measured = 0;
  std::int64_t deadline = NowNs() + kFrameNs;
  bool quit = false;
  for (int frame = 0; frame < warmup + frames && !quit; ++frame) {
    if (frame == warmup) {
      cpuStart = CpuSeconds();
      wallStart = NowNs();
    }
    SDL_Event event;
    while (SDL_PollEvent(&event)) quit = quit || event.type == SDL_QUIT;
    glClear(GL_COLOR_BUFFER_BIT);
    if (!bare) glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    SDL_GL_SwapWindow(window);
    measured += frame >= warmup ? 1 : 0;
    if (!vsync) {
      // A frame that ran more than a whole period late starts a new schedule instead of
      // rushing to catch up.
      if (NowNs() > deadline + kFrameNs) deadline = NowNs();
      const timespec until{static_cast<time_t>(deadline / 1000000000),
                           static_cast<long>(deadline % 1000000000)};
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
      }
      deadline += kFrameNs;
    }
  }
  const double cpu = CpuSeconds() - cpuStart;
  const double wall = static_cast<double>(NowNs() - wallStart) / 1e9;
  std::printf("minimal_gl_frames: frames=%d cpu_s=%.4f wall_s=%.4f warmup=%d startup_cpu_s=%.4f "
              "vsync=%d\n",
              measured, cpu, wall, warmup, cpuStart, vsync ? 1 : 0);
  std::fflush(stdout);
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
