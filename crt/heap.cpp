// The heap's blocks lie one after the other, each behind a 16-byte header that gives its
// size and the distance back to the header before it, so a freed block finds both
// neighbours at once. A header whose check word is wrong ends the walk: nothing past
// memory that the program overwrote is handed out.
#include "crt/heap.h"

namespace {

struct BlockHeader {
  uint32_t size;      // bytes after the header, a multiple of 16
  uint32_t previous;  // bytes back to the header before; 0 for the first
  uint32_t in_use;
  uint32_t check;  // size ^ kCheck
};
static_assert(sizeof(BlockHeader) == 16);

constexpr uint32_t kHeader = sizeof(BlockHeader);
constexpr uint32_t kCheck = 0x4C475448;

uintptr_t align_up(uintptr_t v) { return (v + 15) & ~uintptr_t{15}; }

void set_size(BlockHeader* h, uint32_t size) {
  h->size = size;
  h->check = size ^ kCheck;
}

BlockHeader* first(const CrtHeap* heap) {
  return heap->start < heap->end ? reinterpret_cast<BlockHeader*>(heap->start) : nullptr;
}

// The header after `h`, or null at the end or at a header the heap did not write.
BlockHeader* next(const CrtHeap* heap, const BlockHeader* h) {
  const uint8_t* after = reinterpret_cast<const uint8_t*>(h) + kHeader + h->size;
  if (after >= heap->end) return nullptr;
  BlockHeader* n = reinterpret_cast<BlockHeader*>(const_cast<uint8_t*>(after));
  return n->check == (n->size ^ kCheck) ? n : nullptr;
}

// Tells the header after `h` (if any) how far back `h` lies.
void link_next(const CrtHeap* heap, BlockHeader* h) {
  if (BlockHeader* n = next(heap, h)) {
    n->previous =
        static_cast<uint32_t>(reinterpret_cast<uint8_t*>(n) - reinterpret_cast<uint8_t*>(h));
  }
}

// Joins the free block after `h` to `h`.
void absorb_next(const CrtHeap* heap, BlockHeader* h) {
  BlockHeader* n = next(heap, h);
  if (n == nullptr || n->in_use) return;
  set_size(h, h->size + kHeader + n->size);
  link_next(heap, h);
}

}  // namespace

void crt_heap_init(CrtHeap* heap, void* region, uint32_t size) {
  const uintptr_t start = align_up(reinterpret_cast<uintptr_t>(region));
  const uintptr_t end = (reinterpret_cast<uintptr_t>(region) + size) & ~uintptr_t{15};
  heap->start = heap->end = reinterpret_cast<uint8_t*>(start);
  if (end <= start || end - start < 2 * kHeader) return;
  heap->end = reinterpret_cast<uint8_t*>(end);
  BlockHeader* h = first(heap);
  set_size(h, static_cast<uint32_t>(end - start - kHeader));
  h->previous = 0;
  h->in_use = 0;
}

void* crt_heap_allocate(CrtHeap* heap, uint32_t size) {
  if (size > 0xFFFFFFFFu - 15) return nullptr;
  const uint32_t need = size == 0 ? 16 : (size + 15) & ~15u;
  for (BlockHeader* h = first(heap); h != nullptr; h = next(heap, h)) {
    if (h->in_use || h->size < need) continue;
    if (h->size - need >= 2 * kHeader) {  // the rest stays free, behind a header of its own
      BlockHeader* rest =
          reinterpret_cast<BlockHeader*>(reinterpret_cast<uint8_t*>(h) + kHeader + need);
      set_size(rest, h->size - need - kHeader);
      rest->previous = kHeader + need;
      rest->in_use = 0;
      set_size(h, need);
      link_next(heap, rest);
    }
    h->in_use = 1;
    return reinterpret_cast<uint8_t*>(h) + kHeader;
  }
  return nullptr;
}

bool crt_heap_release(CrtHeap* heap, void* block) {
  BlockHeader* h = first(heap);
  while (h != nullptr && reinterpret_cast<uint8_t*>(h) + kHeader != block) h = next(heap, h);
  if (h == nullptr || !h->in_use) return false;
  h->in_use = 0;
  absorb_next(heap, h);
  if (h->previous != 0) {
    BlockHeader* before =
        reinterpret_cast<BlockHeader*>(reinterpret_cast<uint8_t*>(h) - h->previous);
    if (!before->in_use) absorb_next(heap, before);
  }
  return true;
}

uint32_t crt_heap_blocks_in_use(const CrtHeap* heap) {
  uint32_t n = 0;
  for (const BlockHeader* h = first(heap); h != nullptr; h = next(heap, h)) n += h->in_use;
  return n;
}

uint32_t crt_heap_largest_free(const CrtHeap* heap) {
  uint32_t largest = 0;
  for (const BlockHeader* h = first(heap); h != nullptr; h = next(heap, h)) {
    if (!h->in_use && h->size > largest) largest = h->size;
  }
  return largest;
}
