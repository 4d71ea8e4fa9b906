// The PNG writer over libpng's own interface, its errors taken by a long jump.
#include "pixels/png_write.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>

namespace pixels {

namespace {

// libpng reports errors by a long jump back to write_encoded(); the message is kept first.
void png_failed(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}
void png_warned(png_structp, png_const_charp) {}

// A picture's colours when there are at most 256 of them: the palette in the order the
// colours first appear, and each pixel's entry. The demo's frames hold a handful.
class FramePalette {
 public:
  // False when the frame has more colours than a palette holds.
  bool take(const uint32_t* pixels, size_t count) {
    slots_.fill(kEmpty);
    colours_.clear();
    entries_.resize(count);
    uint32_t last = 0;
    uint8_t last_entry = 0;
    for (size_t i = 0; i < count; ++i) {
      const uint32_t colour = pixels[i] & 0x00FFFFFFu;
      if (i == 0 || colour != last) {
        const int entry = entry_of(colour);
        if (entry < 0) return false;
        last = colour, last_entry = static_cast<uint8_t>(entry);
      }
      entries_[i] = last_entry;
    }
    return true;
  }
  const std::vector<uint32_t>& colours() const { return colours_; }
  const std::vector<uint8_t>& entries() const { return entries_; }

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
  std::vector<uint8_t> entries_;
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

// A picture in a palette: its colours and each pixel's entry.
struct Indexed {
  std::span<const uint32_t> colours;
  const uint8_t* entries;
};

// One row of palette entries, each repeated `scale` times, packed from the high bits of
// each byte down at `depth` bits an entry.
void pack_entries(const uint8_t* entries, int width, int scale, int depth, png_byte* row) {
  const int per_byte = 8 / depth;
  unsigned byte = 0;
  int filled = 0;
  for (int x = 0; x < width; ++x) {
    for (int k = 0; k < scale; ++k) {
      byte = (byte << depth) | entries[x];
      if (++filled == per_byte) {
        *row++ = static_cast<png_byte>(byte);
        byte = 0, filled = 0;
      }
    }
  }
  if (filled != 0) *row = static_cast<png_byte>(byte << (depth * (per_byte - filled)));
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
  for (int y = 0; y < height; ++y) {
    const size_t first = static_cast<size_t>(y) * width;
    const png_byte* written = row.data();
    if (palette != nullptr && depth == 8 && scale == 1) {
      written = palette->entries + first;  // the entries are the row
    } else if (palette != nullptr) {
      pack_entries(palette->entries + first, width, scale, depth, row.data());
    } else {
      png_byte* to = row.data();
      for (const uint32_t* p = pixels + first; p != pixels + first + width; ++p) {
        for (int k = 0; k < scale; ++k) {
          *to++ = static_cast<png_byte>(*p >> 16);
          *to++ = static_cast<png_byte>(*p >> 8);
          *to++ = static_cast<png_byte>(*p);
        }
      }
    }
    for (int k = 0; k < scale; ++k) png_write_row(png, written);
  }
  png_write_end(png, nullptr);
}

// The picture as a PNG: in `palette` when it is given, else as 8-bit RGB. Between setjmp
// and the long jump only trivially destructible values live here.
bool write_encoded(FILE* out, int width, int height, const uint32_t* pixels, int scale,
                   const Indexed* palette, std::vector<uint8_t>& row, std::string& message) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, png_failed, png_warned);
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
  const bool few_colours = palette.take(pixels, static_cast<size_t>(width) * height);
  const Indexed indexed{palette.colours(), palette.entries().data()};
  return write_encoded(out, width, height, pixels, scale, few_colours ? &indexed : nullptr, row,
                       message);
}

bool write_indexed_png(FILE* out, int width, int height, const uint8_t* entries,
                       std::span<const uint32_t> colours, int scale, std::vector<uint8_t>& row,
                       std::string& message) {
  const Indexed indexed{colours, entries};
  return write_encoded(out, width, height, nullptr, scale, &indexed, row, message);
}

}  // namespace pixels
