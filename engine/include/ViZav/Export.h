/// \file
/// ViZav's public symbols: every declaration between VIZAV_API_BEGIN and VIZAV_API_END is part of
/// the engine's interface. The engine is compiled with hidden visibility, so in a shared build
/// the library exports these declarations and nothing of its insides. Depends on nothing.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
/// Opens a run of declarations that are part of the engine's interface (default visibility).
#define VIZAV_API_BEGIN _Pragma("GCC visibility push(default)")
/// Closes the run that VIZAV_API_BEGIN opened.
#define VIZAV_API_END _Pragma("GCC visibility pop")
#else
#define VIZAV_API_BEGIN
#define VIZAV_API_END
#endif
