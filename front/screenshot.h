// Screenshots of the PC: the card's scan-out as it is now, at 1x, as a PNG of exact
// colours in the current directory (or a folder named), in a new file lightning-NNNN.png
// (the next free number; an existing file is never written over). Left out without libpng.
#pragma once

#include <string>

#include "pc/video_card.h"

namespace front {

bool screenshots_built_in();

// Writes `scanout` (graphics, not the console) to the first lightning-NNNN.png from number
// `next` on that does not exist yet in `folder` (empty: the current directory), and moves
// `next` past it. The file's name (with the folder), or empty with `error` (nothing is
// left behind then).
std::string write_screenshot(const pc::Scanout& scanout, int& next, std::string& error,
                             const std::string& folder = "");

// The screenshot key: takes the card's picture into `folder` and says in one line on
// standard error where it went, or why there is none (text mode, no libpng, a failed
// write).
void take_screenshot(const pc::VideoCard& card, int& next, const std::string& folder = "");

}  // namespace front
