// The OpenGL 3.3 core functions the OpenGL backend (gl_backend.cpp) calls, loaded at run time
// through SDL's function lookup (no loader library); the loading is in gl_functions.cpp. Not a
// seam: platform code only, since it depends on the system's GL/glcorearb.h for the function
// types and constants.
#pragma once

#include <GL/glcorearb.h>

namespace ViZav {

// X(type, name): every required function, called through GL().name.
#define VZ_GL_REQUIRED_FUNCTIONS(X)                                  \
  X(PFNGLGETSTRINGPROC, GetString)                                   \
  X(PFNGLGETSTRINGIPROC, GetStringi)                                 \
  X(PFNGLGETINTEGERVPROC, GetIntegerv)                               \
  X(PFNGLGETERRORPROC, GetError)                                     \
  X(PFNGLENABLEPROC, Enable)                                         \
  X(PFNGLDISABLEPROC, Disable)                                       \
  X(PFNGLBLENDFUNCPROC, BlendFunc)                                   \
  X(PFNGLBLENDEQUATIONPROC, BlendEquation)                           \
  X(PFNGLCOLORMASKPROC, ColorMask)                                   \
  X(PFNGLSCISSORPROC, Scissor)                                       \
  X(PFNGLVIEWPORTPROC, Viewport)                                     \
  X(PFNGLCLEARCOLORPROC, ClearColor)                                 \
  X(PFNGLCLEARPROC, Clear)                                           \
  X(PFNGLGENTEXTURESPROC, GenTextures)                               \
  X(PFNGLDELETETEXTURESPROC, DeleteTextures)                         \
  X(PFNGLBINDTEXTUREPROC, BindTexture)                               \
  X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                 \
  X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                           \
  X(PFNGLCOMPRESSEDTEXIMAGE2DPROC, CompressedTexImage2D)             \
  X(PFNGLTEXPARAMETERIPROC, TexParameteri)                           \
  X(PFNGLPIXELSTOREIPROC, PixelStorei)                               \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                           \
  X(PFNGLGETTEXIMAGEPROC, GetTexImage)                               \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                       \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                 \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                       \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)             \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)         \
  X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                       \
  X(PFNGLGENBUFFERSPROC, GenBuffers)                                 \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                           \
  X(PFNGLBINDBUFFERPROC, BindBuffer)                                 \
  X(PFNGLBUFFERDATAPROC, BufferData)                                 \
  X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                       \
  X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                 \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                       \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)               \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)       \
  X(PFNGLDRAWARRAYSPROC, DrawArrays)                                 \
  X(PFNGLCREATESHADERPROC, CreateShader)                             \
  X(PFNGLSHADERSOURCEPROC, ShaderSource)                             \
  X(PFNGLCOMPILESHADERPROC, CompileShader)                           \
  X(PFNGLGETSHADERIVPROC, GetShaderiv)                               \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                     \
  X(PFNGLDELETESHADERPROC, DeleteShader)                             \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram)                           \
  X(PFNGLATTACHSHADERPROC, AttachShader)                             \
  X(PFNGLLINKPROGRAMPROC, LinkProgram)                               \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                             \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                   \
  X(PFNGLUSEPROGRAMPROC, UseProgram)                                 \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                           \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                 \
  X(PFNGLUNIFORM1IPROC, Uniform1i)                                   \
  X(PFNGLUNIFORM1FPROC, Uniform1f)                                   \
  X(PFNGLUNIFORM2FPROC, Uniform2f)                                   \
  X(PFNGLREADPIXELSPROC, ReadPixels)                                 \
  X(PFNGLFINISHPROC, Finish)

// Holds one function pointer per entry of VZ_GL_REQUIRED_FUNCTIONS plus the optional
// GetGraphicsResetStatus. LoadGLFunctions first resets the whole struct to zero and then fills
// each member by looking up "gl" followed by the member name; for example, GetString is looked up
// as "glGetString". A member whose lookup fails stays null and adds one to the missing count,
// which makes the load return -1. A null GetGraphicsResetStatus is not counted, so the load still
// returns 0 without it.
struct GLFunctions {
#define VZ_GL_MEMBER(type, name) type name;
  // The members are declared in the list's order, and they come before GetGraphicsResetStatus,
  // which is declared by hand below rather than through the list.
  VZ_GL_REQUIRED_FUNCTIONS(VZ_GL_MEMBER)
#undef VZ_GL_MEMBER
  // Present only with robustness support; null otherwise.
  PFNGLGETGRAPHICSRESETSTATUSPROC GetGraphicsResetStatus;
};

// Looks every function up with `lookup` (SDL_GL_GetProcAddress). 0, or -1 when a required one
// is missing. Needs a current context.
int LoadGLFunctions(GLFunctions* out, void* (*lookup)(const char* name));

}  // namespace ViZav
