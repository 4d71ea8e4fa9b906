// The page's figure of the demo's flashes, counted at build time from the demo's own frames
// in its first ten minutes (front/flashes.h), for the warning the page shows before
// anything moves: `node flash_figure.js` prints it as the script the page reads.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "demo/run.h"
#include "front/flashes.h"

int main() {
  constexpr uint32_t kSeconds = 600;
  // What the demo prints goes to a file of the module's own memory, not into the script.
  const int output = open("/screen", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  front::FlashCounter counter;
  if (output < 0 || front::count_flashes(demo_main, kSeconds, output, counter) != 0) {
    std::fprintf(stderr, "flash_figure: the demo ended before its first %u seconds\n", kSeconds);
    return 1;
  }
  std::printf("var lightningFlashes={most:%u,flashes:%llu,seconds:%u};\n",
              counter.most_in_a_second(), static_cast<unsigned long long>(counter.flashes()),
              kSeconds);
  return 0;
}
