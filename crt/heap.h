/* The runtime's heap over one region of memory (on DOS, the extended memory above the
   program): first fit, blocks aligned to 16 bytes, a freed block merged with the free
   blocks on either side of it. Its bookkeeping is a header before each block, in the
   region itself. */
#ifndef CRT_HEAP_H
#define CRT_HEAP_H

#include <stdint.h>

struct CrtHeap {
  uint8_t* start;  // the first header; start == end: nothing to hand out
  uint8_t* end;
};

void crt_heap_init(CrtHeap* heap, void* region, uint32_t size);

/* A block of at least `size` bytes (a zero-byte block is a block too), or null. */
void* crt_heap_allocate(CrtHeap* heap, uint32_t size);

/* Gives `block` back; false when it is no block of this heap in use (freed twice, never
   allocated), and then nothing changes. */
bool crt_heap_release(CrtHeap* heap, void* block);

/* The heap's account: blocks in use, and the largest block it could hand out now. */
uint32_t crt_heap_blocks_in_use(const CrtHeap* heap);
uint32_t crt_heap_largest_free(const CrtHeap* heap);

#endif
