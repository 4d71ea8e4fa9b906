// The demo's pseudo-random source: a 32-bit linear congruential state with 15-bit results.
// Every frame of the effect is fixed by the seed.
#pragma once

#include <stdint.h>

struct DemoRandom {
  uint32_t state;
};

// The source's state, 1 before any seeding. Only demo_seed and demo_random touch it; it is
// here so that a draw compiles into its caller (the bolt generator draws 484 a frame).
extern DemoRandom demo_random_source;

// The state becomes `seed`. Before any seeding it is 1.
void demo_seed(uint32_t seed);

// Advances the state and returns a value from 0 to 32767, taken from the new state.
inline int32_t demo_random() {
  // Unsigned arithmetic wraps modulo 2^32, which is the generator's modulus.
  demo_random_source.state = demo_random_source.state * 1103515245u + 12345u;
  return static_cast<int32_t>((demo_random_source.state >> 16) & 0x7FFFu);
}
