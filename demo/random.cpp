// The demo's pseudo-random source.
#include "demo/random.h"

DemoRandom demo_random_source = {1};

void demo_seed(uint32_t seed) { demo_random_source.state = seed; }
