// The platform seam of the virtual pad feed (virtual_pad_feed_sdl.cpp), a test aid declared
// without any platform header so that the input area can use it. When the environment variable
// VIZAV_VIRTUAL_PAD_FEED names a file or a FIFO, a process outside the engine's plugs in, drives
// and pulls out game controllers of the engine's own process by writing text lines to it; each
// one is an SDL virtual joystick with the standard controller layout, so it goes the way a real
// controller goes (plugged-in events, the controller mapping, the dead zone, the pad-to-key
// assignment). The feed notes what it does, and when the controllers take a pad of its up and let
// it go, in the log and on standard error. Without the variable none of this does anything.
// Main thread.
//
// One command per line (LF or CR LF, at most 256 bytes); words are separated by spaces:
//   plug [name]          attaches a new pad, named "Virtual Pad" unless a name follows (it runs
//                        to the end of the line); the other commands drive the newest pad that
//                        is still plugged in
//   press <button>       holds a button, release <button> lets it go: south east west north
//   release <button>     back guide start leftstick rightstick leftshoulder rightshoulder, and
//                        the d-pad's up down left right
//   axis <axis> <value>  puts a raw axis at -32768 to 32767: leftx lefty rightx righty (0 is
//                        the middle), lefttrigger righttrigger (-32768 is released, where
//                        they rest after plug)
//   unplug               detaches the newest pad that is still plugged in
// Any other line, or one that names no plugged-in pad to drive, is noted once and skipped.
#pragma once

namespace ViZav {

// Opens the feed the environment names, if any (non-blocking; a FIFO needs no writer yet). `log`
// receives the feed's notes (UTF-8, no line feed): that the feed was opened, or why it could not
// be, and later each pad plugged in, taken up, pulled out and let go, and each line skipped.
// Without the variable it does nothing and notes nothing.
void PlatformOpenVirtualPadFeed(void (*log)(const char* textUtf8));
// Notes the pads the controllers took up or let go of since the last call, then reads what has
// come in without waiting and carries out its complete lines. Once per frame, before the
// controllers' update so that what the lines set is seen in the same frame.
void PlatformServiceVirtualPadFeed();
// Pulls out the pads the feed plugged in and closes it. Before the controllers are closed.
void PlatformCloseVirtualPadFeed();

}  // namespace ViZav
