// The demo's pseudo-random source: a 32-bit linear congruential state with 15-bit results.
// Every frame of the effect is fixed by the seed.
#pragma once

#include <stdint.h>

// The state becomes `seed`. Before any seeding it is 1.
void demo_seed(uint32_t seed);

// Advances the state and returns a value from 0 to 32767, taken from the new state.
int32_t demo_random();
