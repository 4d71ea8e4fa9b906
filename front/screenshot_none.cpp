// Screenshots when libpng was not found: there are none, and the key says so.
#include <cstdio>

#include "front/screenshot.h"

namespace front {

bool screenshots_built_in() { return false; }

std::string write_screenshot(const pc::Scanout&, int&, std::string& error, const std::string&) {
  error = "built without libpng";
  return "";
}

void take_screenshot(const pc::VideoCard&, int&, const std::string&) {
  std::fputs("pc: no screenshot (built without libpng)\n", stderr);
}

}  // namespace front
