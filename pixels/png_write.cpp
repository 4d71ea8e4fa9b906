// The PNG writer over libpng's own interface, its errors taken by a long jump.
#include "pixels/png_write.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace pixels {

namespace {

// libpng reports errors by a long jump back to write_encoded(); the message is kept first.
void png_failed(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}
void png_warned(png_structp, png_const_charp) {}

// The memory libpng and zlib ask for, kept between pictures: every picture's encoder asks for
// the same few blocks, and a block handed back to the C library is handed back to the
// system, which then maps and clears fresh pages for the next picture's. One a thread.
class BlockPool {
 public:
  BlockPool() = default;
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;
  ~BlockPool() {
    for (const Kept& block : kept_) std::free(block.base);
  }

  // A block of `size` bytes, one kept of that size if there is one; null when there is no
  // memory.
  void* take(size_t size) {
    for (size_t i = 0; i < kept_.size(); ++i) {
      if (kept_[i].size == size) {
        void* base = kept_[i].base;
        kept_[i] = kept_.back();
        kept_.pop_back();
        return static_cast<std::byte*>(base) + kHeader;
      }
    }
    if (size > SIZE_MAX - kHeader) return nullptr;
    void* base = std::malloc(kHeader + size);
    if (base == nullptr) return nullptr;
    std::memcpy(base, &size, sizeof size);
    return static_cast<std::byte*>(base) + kHeader;
  }

  // Keeps a block that take() gave, or frees it when enough are kept.
  void give(void* block) {
    if (block == nullptr) return;
    void* base = static_cast<std::byte*>(block) - kHeader;
    size_t size;
    std::memcpy(&size, base, sizeof size);
    if (kept_.size() < kMostKept && size <= kMostBytes) {
      kept_.push_back({base, size});
    } else {
      std::free(base);
    }
  }

 private:
  struct Kept {
    void* base;
    size_t size;
  };
  static constexpr size_t kHeader = alignof(std::max_align_t);  // the size, before the block
  static constexpr size_t kMostKept = 32;
  static constexpr size_t kMostBytes = size_t{1} << 20;  // a larger block is not kept
  std::vector<Kept> kept_;
};

thread_local BlockPool block_pool;

png_voidp png_take(png_structp png, png_alloc_size_t size) {
  return static_cast<BlockPool*>(png_get_mem_ptr(png))->take(size);
}
void png_give(png_structp png, png_voidp block) {
  static_cast<BlockPool*>(png_get_mem_ptr(png))->give(block);
}

// A picture's colours when there are at most 256 of them: the palette in the order the
// colours first appear, and the runs of its entries. The demo's frames hold a handful, in a
// few runs a row.
class FramePalette {
 public:
  // False when the picture has more colours than a palette holds.
  bool take(const uint32_t* pixels, int width, int height) {
    slots_.fill(kEmpty);
    colours_.clear();
    runs_.clear();
    for (int y = 0; y < height; ++y) {
      const uint32_t* row = pixels + static_cast<size_t>(y) * width;
      for (int x = 0; x < width;) {
        const int end = run_end(row, x, width, 0x00FFFFFFu);
        const int entry = entry_of(row[x] & 0x00FFFFFFu);
        if (entry < 0) return false;
        runs_.push_back({static_cast<uint32_t>(end - x), static_cast<uint8_t>(entry)});
        x = end;
      }
    }
    return true;
  }
  const std::vector<uint32_t>& colours() const { return colours_; }
  const std::vector<EntryRun>& runs() const { return runs_; }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;  // no colour has its high byte set
  static constexpr size_t kSlots = 512;           // open addressing, at most half full

  // The colour's entry, added if new; -1 when the palette is full.
  int entry_of(uint32_t colour) {
    for (size_t slot = (colour * 0x9E3779B1u) >> 23;; slot = (slot + 1) % kSlots) {
      if (slots_[slot] == kEmpty) {
        if (colours_.size() == 256) return -1;
        slots_[slot] = colour;
        entry_slots_[slot] = static_cast<uint8_t>(colours_.size());
        colours_.push_back(colour);
        return entry_slots_[slot];
      }
      if (slots_[slot] == colour) return entry_slots_[slot];
    }
  }

  std::array<uint32_t, kSlots> slots_;
  std::array<uint8_t, kSlots> entry_slots_;
  std::vector<uint32_t> colours_;
  std::vector<EntryRun> runs_;
};

// How a picture is compressed, chosen by measuring the demo's frames (a handful of colours
// each, mostly black): as palette entries without row filters, which makes them a third of
// the bytes of 8-bit RGB with libpng's adaptive filters, in a fifth of the time (row filters
// only add bytes to them). zlib's level 6 makes them a quarter smaller than level 1 for
// a tenth more time; 9 another eighth smaller for nearly twice the time. A picture of more
// than 256 colours is RGB with libpng's own filters, which suit pictures of many colours.
constexpr int kCompressionLevel = 6;

// The fewest bits a pixel of `colours` colours needs: 1, 2, 4 or 8.
int depth_for(size_t colours) {
  int bits = 1;
  while ((size_t{1} << bits) < colours) bits *= 2;
  return bits;
}

// A picture in a palette: its colours and the runs of its entries.
struct Indexed {
  std::span<const uint32_t> colours;
  std::span<const EntryRun> runs;
};

// Whether the runs cover `height` rows of `width` pixels exactly, none past its row's end.
bool runs_cover(std::span<const EntryRun> runs, int width, int height) {
  int rows = 0;
  uint64_t x = 0;
  for (const EntryRun& run : runs) {
    if (run.length == 0) return false;
    x += run.length;
    if (x > static_cast<uint64_t>(width)) return false;
    if (x == static_cast<uint64_t>(width)) ++rows, x = 0;
  }
  return rows == height && x == 0;
}

// A byte of entries `entry`, at `depth` bits each.
unsigned repeated_entry(unsigned entry, int depth) {
  unsigned byte = entry;
  for (int bits = depth; bits < 8; bits *= 2) byte |= byte << bits;
  return byte & 0xFF;
}

// One row of palette entries from `run` on (left at the next row's first run), each entry
// repeated `scale` times, packed from the high bits of each byte down at `depth` bits an
// entry: the whole bytes of a run set at once, its ends bit by bit.
void pack_runs(const EntryRun*& run, int width, int scale, int depth, png_byte* row,
               size_t row_bytes) {
  const size_t per_byte = 8 / depth;
  std::memset(row, 0, row_bytes);
  const auto put = [&](size_t at, unsigned entry) {
    row[at / per_byte] |= static_cast<png_byte>(entry << (8 - depth * (at % per_byte + 1)));
  };
  size_t at = 0;  // entries written
  for (int x = 0; x < width; ++run) {
    x += static_cast<int>(run->length);
    size_t count = size_t{run->length} * scale;
    const unsigned entry = run->entry;
    for (; count > 0 && at % per_byte != 0; --count) put(at++, entry);
    if (count >= per_byte) {
      std::memset(row + at / per_byte, static_cast<int>(repeated_entry(entry, depth)),
                  count / per_byte);
      at += count / per_byte * per_byte;
      count %= per_byte;
    }
    for (; count > 0; --count) put(at++, entry);
  }
}

// The picture's header, palette and rows; libpng's errors jump out of it.
[[gnu::noinline]] void write_picture(png_structp png, png_infop info, int width, int height,
                                     const uint32_t* pixels, int scale, const Indexed* palette,
                                     std::vector<uint8_t>& row) {
  const size_t row_pixels = static_cast<size_t>(width) * scale;
  const int depth = palette != nullptr ? depth_for(palette->colours.size()) : 8;
  row.assign(palette != nullptr ? (row_pixels * depth + 7) / 8 : row_pixels * 3, 0);
  png_set_compression_level(png, kCompressionLevel);
  png_set_IHDR(png, info, static_cast<png_uint_32>(row_pixels),
               static_cast<png_uint_32>(height) * scale, depth,
               palette != nullptr ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palette != nullptr) {
    png_color colours[256];
    int count = 0;
    for (const uint32_t c : palette->colours) {
      colours[count++] = {static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8),
                          static_cast<png_byte>(c)};
    }
    png_set_PLTE(png, info, colours, count);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  }
  png_write_info(png, info);
  const EntryRun* run = palette != nullptr ? palette->runs.data() : nullptr;
  for (int y = 0; y < height; ++y) {
    if (palette != nullptr) {
      pack_runs(run, width, scale, depth, row.data(), row.size());
    } else {
      const uint32_t* from = pixels + static_cast<size_t>(y) * width;
      png_byte* to = row.data();
      for (const uint32_t* p = from; p != from + width; ++p) {
        const png_byte rgb[3] = {static_cast<png_byte>(*p >> 16), static_cast<png_byte>(*p >> 8),
                                 static_cast<png_byte>(*p)};
        for (int k = 0; k < scale; ++k, to += 3) std::memcpy(to, rgb, 3);
      }
    }
    for (int k = 0; k < scale; ++k) png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
}

// The picture as a PNG: in `palette` when it is given, else as 8-bit RGB. Between setjmp
// and the long jump only trivially destructible values live here.
bool write_encoded(FILE* out, int width, int height, const uint32_t* pixels, int scale,
                   const Indexed* palette, std::vector<uint8_t>& row, std::string& message) {
  png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &message, png_failed,
                                              png_warned, &block_pool, png_take, png_give);
  if (png == nullptr) {
    message = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    if (info == nullptr) message = "out of memory";
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, out);
  write_picture(png, info, width, height, pixels, scale, palette, row);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool write_png(FILE* out, int width, int height, const uint32_t* pixels, int scale,
               std::vector<uint8_t>& row, std::string& message) {
  FramePalette palette;
  const bool few_colours = palette.take(pixels, width, height);
  const Indexed indexed{palette.colours(), palette.runs()};
  return write_encoded(out, width, height, pixels, scale, few_colours ? &indexed : nullptr, row,
                       message);
}

bool write_indexed_png(FILE* out, int width, int height, std::span<const EntryRun> runs,
                       std::span<const uint32_t> colours, int scale, std::vector<uint8_t>& row,
                       std::string& message) {
  if (!runs_cover(runs, width, height)) {
    message = "the runs of palette entries do not cover the picture's rows";
    return false;
  }
  const Indexed indexed{colours, runs};
  return write_encoded(out, width, height, nullptr, scale, &indexed, row, message);
}

}  // namespace pixels
