// Loading of the OpenGL functions the backend calls. Platform code. Depends on gl_functions.h.
#include "platform/gl_functions.h"

namespace ViZav {

int LoadGLFunctions(GLFunctions* out, void* (*lookup)(const char* name)) {
  if (out == nullptr || lookup == nullptr) return -1;
  *out = GLFunctions{};
  int missing = 0;
#define VZ_GL_LOAD(type, name)                                   \
  out->name = reinterpret_cast<type>(lookup("gl" #name));        \
  if (out->name == nullptr) missing += 1;
  VZ_GL_REQUIRED_FUNCTIONS(VZ_GL_LOAD)
#undef VZ_GL_LOAD
  out->GetGraphicsResetStatus =
      reinterpret_cast<PFNGLGETGRAPHICSRESETSTATUSPROC>(lookup("glGetGraphicsResetStatus"));
  return missing == 0 ? 0 : -1;
}

}  // namespace ViZav
