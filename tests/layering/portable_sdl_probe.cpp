// A portable engine source that reaches for SDL. Compiled with the engine library's own settings
// by the test Layering.PortableSourceCannotIncludeSdl, which passes only when <SDL.h> is not
// found: SDL's include directory belongs to the platform objects alone.
#include <SDL.h>
