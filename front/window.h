// The window front-end (SDL2, when it is built in): the card's picture in a window of
// 960x720 at first (or as the PC's options say), scaled by a whole number and letterboxed
// in whatever size it is given; keys from the window and from the terminal it was started
// in. The window is open while
// the display shows graphics and closes when text mode 3 gives the screen back. Some keys
// pressed in the window are the PC's own and never reach the program: Alt+Enter and F11
// (full screen), Ctrl+F5 and Print Screen (a screenshot), Pause and Alt+P (pause).
#pragma once

#include <memory>
#include <string>

#include "pc/front_end.h"

namespace front {

// The window's first size is a whole number of times the demo's 320x240 picture.
inline constexpr int kWindowUnitWidth = 320, kWindowUnitHeight = 240;
inline constexpr int kWindowDefaultScale = 3;
inline constexpr int kWindowStartWidth = kWindowDefaultScale * kWindowUnitWidth;
inline constexpr int kWindowStartHeight = kWindowDefaultScale * kWindowUnitHeight;

// How a window starts: `title` is the program's name, optionally followed by " — " and how
// it ends (the window's title adds the PC's keys); its first size `scale` times 320x240,
// or the largest whole scale below that which the display's usable area holds; and in full
// screen or not.
struct WindowStart {
  std::string title;
  int scale = kWindowDefaultScale;
  bool full_screen = false;
  std::string screenshots{};  // the folder screenshots go to; empty: the current directory
};

bool window_built_in();

// A window front-end on a real display (X11 or Wayland, never an invisible stand-in),
// started as `start` says; null, with `why`, when none starts. The window and what it
// needs (SDL2 and the libraries beneath it, Xlib, libpng for screenshots) are a module the
// program loads here, the first time, so a run without a window never loads them. It lies
// where it is installed beside the program, ../lib/lightning/lightning-window.so from the
// program's own folder (in the build tree too).
std::unique_ptr<pc::FrontEnd> open_window(const WindowStart& start, std::string& why);

// Tests and tools of the build tree, whose programs lie elsewhere: the module to load.
void set_window_module(const std::string& path);

}  // namespace front
