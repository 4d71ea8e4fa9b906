// The demo's pseudo-random source.
#include "demo/random.h"

struct DemoRandom {
  uint32_t state;
};

static DemoRandom demo_random_source = {1};

void demo_seed(uint32_t seed) { demo_random_source.state = seed; }

int32_t demo_random() {
  // Unsigned arithmetic wraps modulo 2^32, which is the generator's modulus.
  demo_random_source.state = demo_random_source.state * 1103515245u + 12345u;
  return static_cast<int32_t>((demo_random_source.state >> 16) & 0x7FFFu);
}
