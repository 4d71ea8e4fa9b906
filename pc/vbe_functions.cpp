// The built-in BIOS's VBE 2.0 functions, 4F00h-4F08h but 4F04h (vbe_state.cpp): the
// controller's and a mode's blocks, written into the caller's buffer, the mode set through
// the card's VBE registers, the window, the scan line, the display start and the DAC width.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "pc/video_bios.h"
#include "pc/video_bios_parts.h"

namespace pc {

using builtin_bios::bytes_per_pixel;
using builtin_bios::rom_pointer;

namespace {

// The major version is in the high byte and the minor in the low one: 0200h is 2.0.
constexpr uint16_t kVbeVersion = 0x0200;
constexpr uint16_t kOemSoftwareRev = 0x0100;
constexpr uint32_t kCapabilityDac8Bit = 0x00000001;

// The low nine bits of a mode word are the mode, and bits 14 and 15 are requests: 4101h is mode
// 101h with the linear frame buffer.
constexpr uint16_t kModeNumberMask = 0x01FF;
constexpr uint16_t kModeLinear = 0x4000;
constexpr uint16_t kModeKeepMemory = 0x8000;

// Common to the modes mode_info describes. The supported and linear bits are added there for each
// mode.
constexpr uint8_t kAttributes = 0x1A;  // extended information, colour, graphics
constexpr uint8_t kModeSupported = 0x01;
constexpr uint8_t kModeLinearFrameBuffer = 0x80;
constexpr uint8_t kWindowReadWrite = 0x07;  // exists, readable, writable
constexpr uint16_t kWindowKiB = 64;
constexpr uint16_t kWindowSegment = 0xA000;
constexpr uint8_t kMemoryModelPacked = 4;
constexpr uint8_t kMemoryModelDirect = 6;
constexpr uint8_t kDirectReservedUsable = 0x02;

// The blocks of the VBE 2.0 standard, as this BIOS writes them into the caller's buffer:
// little-endian, packed, at the offsets the standard gives.
#pragma pack(push, 1)
// A direct-colour mode's fields: the size and position of each colour's bits.
struct ColourFields {
  // The order of these eight bytes is that of the mode block from offset 31, so mode_info can
  // assign the whole set at once.
  uint8_t red_size, red_position, green_size, green_position;
  uint8_t blue_size, blue_position, reserved_size, reserved_position;
};

// Function 4F00h: the controller. Its far pointers lead into this BIOS's ROM.
struct VbeInfoBlock {
  char signature[4];  // "VESA"
  uint16_t version;
  uint32_t oem_string;
  uint32_t capabilities;
  uint32_t mode_list;
  uint16_t total_memory;  // in 64 KiB
  // VBE 2.0, for a caller that asks with "VBE2":
  uint16_t oem_software_revision;
  uint32_t vendor_name;
  uint32_t product_name;
  uint32_t product_revision;
  // Fills bytes 34 to 255, so that the OEM data starts the second half of the block, which only a
  // "VBE2" caller has room for.
  uint8_t reserved[222];
  uint8_t oem_data[256];
};

// Function 4F01h: one mode.
struct ModeInfoBlock {
  uint16_t attributes;
  uint8_t window_a_attributes, window_b_attributes;
  uint16_t window_granularity;  // in KiB
  uint16_t window_size;         // in KiB
  uint16_t window_a_segment, window_b_segment;
  uint32_t window_function;  // far pointer to the bank switch
  uint16_t bytes_per_scan_line;
  uint16_t width, height;
  uint8_t char_width, char_height;
  uint8_t planes, bits_per_pixel, banks, memory_model, bank_size;
  uint8_t image_pages;  // beyond the first
  uint8_t reserved1;    // 1 by the standard
  ColourFields colours;
  uint8_t direct_colour_info;
  // VBE 2.0:
  uint32_t physical_base;
  uint32_t off_screen_offset;
  uint16_t off_screen_kib;
  uint8_t reserved2[206];
};
#pragma pack(pop)
// The structs are copied to the caller byte for byte, with no swapping of fields, so the host's
// byte order has to be the one the caller reads.
static_assert(std::endian::native == std::endian::little, "the blocks are little-endian");
// Callers read these blocks by fixed offsets. A field added, resized or moved stops the build here
// and does not shift the ones after it unnoticed.
static_assert(sizeof(VbeInfoBlock) == 512);
static_assert(offsetof(VbeInfoBlock, version) == 4);
static_assert(offsetof(VbeInfoBlock, oem_string) == 6);
static_assert(offsetof(VbeInfoBlock, capabilities) == 10);
static_assert(offsetof(VbeInfoBlock, mode_list) == 14);
static_assert(offsetof(VbeInfoBlock, total_memory) == 18);
static_assert(offsetof(VbeInfoBlock, oem_software_revision) == 20);
static_assert(offsetof(VbeInfoBlock, vendor_name) == 22);
static_assert(offsetof(VbeInfoBlock, product_name) == 26);
static_assert(offsetof(VbeInfoBlock, product_revision) == 30);
static_assert(offsetof(VbeInfoBlock, oem_data) == 256);
static_assert(sizeof(ModeInfoBlock) == 256);
static_assert(offsetof(ModeInfoBlock, window_a_attributes) == 2);
static_assert(offsetof(ModeInfoBlock, window_granularity) == 4);
static_assert(offsetof(ModeInfoBlock, window_size) == 6);
static_assert(offsetof(ModeInfoBlock, window_a_segment) == 8);
static_assert(offsetof(ModeInfoBlock, window_function) == 12);
static_assert(offsetof(ModeInfoBlock, bytes_per_scan_line) == 16);
static_assert(offsetof(ModeInfoBlock, width) == 18);
static_assert(offsetof(ModeInfoBlock, height) == 20);
static_assert(offsetof(ModeInfoBlock, char_width) == 22);
static_assert(offsetof(ModeInfoBlock, planes) == 24);
static_assert(offsetof(ModeInfoBlock, bits_per_pixel) == 25);
static_assert(offsetof(ModeInfoBlock, memory_model) == 27);
static_assert(offsetof(ModeInfoBlock, image_pages) == 29);
static_assert(offsetof(ModeInfoBlock, reserved1) == 30);
static_assert(offsetof(ModeInfoBlock, colours) == 31);
static_assert(offsetof(ModeInfoBlock, direct_colour_info) == 39);
static_assert(offsetof(ModeInfoBlock, physical_base) == 40);
static_assert(offsetof(ModeInfoBlock, off_screen_offset) == 44);
static_assert(offsetof(ModeInfoBlock, off_screen_kib) == 48);

// The direct-colour modes' fields: 15-bit, with its top bit reserved; 16-bit; 32-bit.
constexpr ColourFields kFields15 = {5, 10, 5, 5, 5, 0, 1, 15};
// Red is 5 bits from bit 11, green 6 from bit 5 and blue 5 from bit 0. That uses all 16, so
// nothing is reserved.
constexpr ColourFields kFields16 = {5, 11, 6, 5, 5, 0, 0, 0};
constexpr ColourFields kFields32 = {8, 16, 8, 8, 8, 0, 8, 24};

}  // namespace

// The buffer is asked for twice: first the four signature bytes, which tell how large a block the
// caller has, then that whole size. The signature must be compared before the block is written, as
// "VESA" goes over it.
void BuiltinVideoBios::controller_info(CpuRegisters& regs) {
  const uint8_t* signature = caller_buffer(regs.es, regs.di(), 4);
  if (!signature) {
    regs.set_ax(vbe_status::kFailed);
    return;
  }
  const bool v2 = std::memcmp(signature, "VBE2", 4) == 0;
  // 512 bytes for a caller that wrote "VBE2", otherwise 256, so that nothing past an older
  // caller's buffer is written.
  const uint32_t size = v2 ? sizeof(VbeInfoBlock) : sizeof(VbeInfoBlock) / 2;
  uint8_t* block = caller_buffer(regs.es, regs.di(), size);
  if (!block) {
    regs.set_ax(vbe_status::kFailed);
    return;
  }
  // Zeroed first, so the reserved bytes and, for an older caller, the 2.0 fields go out as 0.
  VbeInfoBlock info{};
  std::memcpy(info.signature, "VESA", 4);
  info.version = kVbeVersion;
  info.oem_string = rom_pointer(oem_string_);
  info.capabilities = kCapabilityDac8Bit;
  info.mode_list = rom_pointer(mode_list_offset_);
  info.total_memory = dispi(dispi::kVideoMemory64K);
  if (v2) {
    info.oem_software_revision = kOemSoftwareRev;
    info.vendor_name = rom_pointer(vendor_);
    info.product_name = rom_pointer(product_);
    info.product_revision = rom_pointer(revision_);
  }
  std::memcpy(block, &info, size);  // a VBE 1.2 caller's block is its first half
  regs.set_ax(vbe_status::kSuccess);
}

// A known mode that does not fit in display memory is still described and answered with success.
// Its supported bit is then clear, and its page count and off-screen fields stay 0.
void BuiltinVideoBios::mode_info(CpuRegisters& regs) {
  const VideoMode* mode = find_mode(regs.cx() & kModeNumberMask);
  uint8_t* block = caller_buffer(regs.es, regs.di(), sizeof(ModeInfoBlock));
  if (!mode || !block) {
    regs.set_ax(vbe_status::kFailed);
    return;
  }
  const int bits = mode->bits_per_pixel;
  // The pitch of an unpadded line: 640 pixels of 2 bytes make 1280 bytes, and 480 such lines a
  // page of 614400.
  const uint32_t pitch = uint32_t{mode->width} * bytes_per_pixel(bits);
  const uint32_t page = pitch * mode->height;
  const uint32_t memory = memory_bytes();
  const bool supported = fits(*mode);

  ModeInfoBlock info{};
  info.attributes =
      kAttributes | (supported ? kModeSupported : 0) | (mode->linear ? kModeLinearFrameBuffer : 0);
  info.window_a_attributes = kWindowReadWrite;  // there is no window B
  info.window_granularity = kWindowKiB;
  info.window_size = kWindowKiB;
  info.window_a_segment = kWindowSegment;
  info.window_function = rom_pointer(window_function_);
  info.bytes_per_scan_line = static_cast<uint16_t>(pitch);
  info.width = mode->width;
  info.height = mode->height;
  info.char_width = 8;
  info.char_height = mode->height >= 400 ? 16 : 8;
  info.planes = 1;
  info.bits_per_pixel = static_cast<uint8_t>(bits);
  info.banks = 1;
  info.memory_model = bits == 8 ? kMemoryModelPacked : kMemoryModelDirect;
  // Pages after the first, held to the byte the field has: 16 MiB over a page of 614400 bytes
  // holds 27, so 26 is given. The subtraction would wrap for a page larger than memory, hence the
  // test of supported.
  info.image_pages =
      supported ? static_cast<uint8_t>(std::min<uint32_t>(memory / page - 1, 255)) : 0;
  info.reserved1 = 1;
  // Any other depth, 8 bits among them, gets no fields, and the zeroes of the block stand.
  const ColourFields* fields = bits == 15   ? &kFields15
                               : bits == 16 ? &kFields16
                               : bits == 32 ? &kFields32
                                            : nullptr;
  if (fields) {
    info.colours = *fields;
    info.direct_colour_info = fields->reserved_size ? kDirectReservedUsable : 0;
  }
  info.physical_base = mode->linear ? config_.physical_base : 0;
  if (supported) {
    info.off_screen_offset = page;
    // Whole KiB left after the first page, capped at what 16 bits hold: 16 MiB less 614400 bytes
    // gives 15784.
    info.off_screen_kib = static_cast<uint16_t>(std::min<uint32_t>((memory - page) / 1024, 0xFFFF));
  }
  std::memcpy(block, &info, sizeof info);
  regs.set_ax(vbe_status::kSuccess);
}

// Everything that can be refused beforehand is checked before the first register write, so those
// failures leave the present mode as it was. Only a card that does not enable the mode is found
// out afterwards.
void BuiltinVideoBios::set_vbe_mode(CpuRegisters& regs) {
  const uint16_t number = regs.bx() & kModeNumberMask;
  const bool linear = (regs.bx() & kModeLinear) != 0;
  const bool keep = (regs.bx() & kModeKeepMemory) != 0;
  // These two are plain VGA modes without a linear frame buffer, so they skip the mode table and
  // the card's VBE registers.
  if (number == 0x03 || number == 0x13) {
    if (linear) {
      regs.set_ax(vbe_status::kFailed);
      return;
    }
    set_standard_mode(static_cast<uint8_t>(number), keep);
    regs.set_ax(vbe_status::kSuccess);
    return;
  }
  const VideoMode* mode = find_mode(number);
  if (!mode || !fits(*mode) || (linear && !mode->linear)) {
    regs.set_ax(vbe_status::kFailed);
    return;
  }
  // The VGA side in 256-colour graphics, so the display never passes through the console.
  program_standard_mode(0x13);
  // The extension is off while size and depth are written, and the last write turns it on with all
  // three in place.
  set_dispi(dispi::kEnable, 0);
  set_dispi(dispi::kXres, mode->width);
  set_dispi(dispi::kYres, mode->height);
  set_dispi(dispi::kBpp, mode->bits_per_pixel);
  set_dispi(dispi::kEnable, dispi::kEnabled | (linear ? dispi::kLinearFrameBuffer : 0) |
                                (keep ? dispi::kNoClearMemory : 0));
  // The card is asked whether it took the mode. If not, the display is in the mode 13h programmed
  // above, and the state is set to say so, for current_vbe_mode to report.
  if (!vbe_enabled()) {
    mode_ = 0x13;
    linear_ = kept_memory_ = false;
    regs.set_ax(vbe_status::kFailed);
    return;
  }
  if (mode->bits_per_pixel == 8) load_default_palette();
  // Recorded only once the card has accepted the mode.
  mode_ = number;
  linear_ = linear;
  kept_memory_ = keep;
  regs.set_ax(vbe_status::kSuccess);
}

// Puts BX together again as set_vbe_mode was given it: mode 101h, linear and with memory kept,
// reads back as C101h.
void BuiltinVideoBios::current_vbe_mode(CpuRegisters& regs) {
  regs.set_bx(static_cast<uint16_t>(mode_ | (linear_ ? kModeLinear : 0) |
                                    (kept_memory_ ? kModeKeepMemory : 0)));
  regs.set_ax(vbe_status::kSuccess);
}

void BuiltinVideoBios::window_control(CpuRegisters& regs) {
  // Banks matter only in a VBE mode without the linear frame buffer. The card's enable register is
  // asked, not linear_.
  if (!vbe_enabled() || (dispi(dispi::kEnable) & dispi::kLinearFrameBuffer)) {
    regs.set_ax(vbe_status::kInvalidInMode);
    return;
  }
  if (regs.bl() != 0x00) {  // window A is the only one
    regs.set_ax(vbe_status::kFailed);
    return;
  }
  switch (regs.bh()) {
    case 0x00:
      // The card keeps its bank when asked for one beyond its memory.
      set_dispi(dispi::kBank, regs.dx());
      // Reading the bank back shows whether it was taken: after a refusal the old number is still
      // there and differs from DX.
      regs.set_ax(dispi(dispi::kBank) == regs.dx() ? vbe_status::kSuccess : vbe_status::kFailed);
      break;
    case 0x01:
      regs.set_dx(dispi(dispi::kBank));
      regs.set_ax(vbe_status::kSuccess);
      break;
    default:
      regs.set_ax(vbe_status::kFailed);
      break;
  }
}

// Subfunctions 00h and 02h set the length, in pixels and in bytes, and 01h only reads it. These
// three share the answer at the end, while 03h reports the limits and returns early.
void BuiltinVideoBios::scan_line_length(CpuRegisters& regs) {
  if (!vbe_enabled()) {
    regs.set_ax(vbe_status::kInvalidInMode);
    return;
  }
  const uint32_t bytes = bytes_per_pixel(dispi(dispi::kBpp));
  const uint32_t width = dispi(dispi::kXres);
  const uint32_t height = dispi(dispi::kYres);
  // The limit is cut to whole pixels: 16 MiB over 600 lines is 27962 bytes, which at 4 bytes a
  // pixel becomes 27960.
  const uint32_t memory = memory_bytes();
  // The longest line BX can state whose screenful fits in display memory.
  const uint32_t max_bytes = std::min<uint32_t>(memory / height, 0xFFFF) / bytes * bytes;
  uint32_t pixels = 0;
  switch (regs.bl()) {
    case 0x00:
      pixels = regs.cx();
      break;
    case 0x01:
      // A read: the zero in pixels is never used, as the setting block below is skipped.
      break;
    case 0x02:
      // Rounded up, so the line holds at least the bytes asked for: 1001 bytes at 2 a pixel become
      // 501 pixels.
      pixels = (regs.cx() + bytes - 1) / bytes;
      break;
    case 0x03:
      // Nothing is programmed here. DX is the number of lines that memory holds at the longest
      // length, not at the current one.
      regs.set_bx(static_cast<uint16_t>(max_bytes));
      regs.set_cx(static_cast<uint16_t>(max_bytes / bytes));
      regs.set_dx(static_cast<uint16_t>(memory / max_bytes));
      regs.set_ax(vbe_status::kSuccess);
      return;
    default:
      regs.set_ax(vbe_status::kFailed);
      return;
  }
  if (regs.bl() != 0x01) {
    // A line never shorter than the screen; one that does not fit is refused.
    pixels = std::max(pixels, width);
    // Tested before the write, so a refused request leaves the current length in force.
    if (pixels * bytes > max_bytes) {
      regs.set_ax(vbe_status::kNotSupported);
      return;
    }
    set_dispi(dispi::kVirtWidth, static_cast<uint16_t>(pixels));
  }
  // The answer comes from the card's registers and not from the request, so a width raised to that
  // of the screen is reported as it now is.
  const uint16_t actual = dispi(dispi::kVirtWidth);
  regs.set_bx(static_cast<uint16_t>(actual * bytes));
  regs.set_cx(actual);
  regs.set_dx(dispi(dispi::kVirtHeight));
  regs.set_ax(vbe_status::kSuccess);
}

// The start is given as a pixel in CX and a line in DX, and counts along the virtual line, which
// may be longer than the screen is wide.
void BuiltinVideoBios::display_start(CpuRegisters& regs) {
  if (!vbe_enabled()) {
    regs.set_ax(vbe_status::kInvalidInMode);
    return;
  }
  switch (regs.bl()) {
    case 0x00:
    case 0x80: {  // at once, or at the next retrace: the same to this card
      // 64 bits wide, because a start line near 65535 times a long pitch, with the rest added, can
      // pass 32 bits.
      const uint64_t bytes = bytes_per_pixel(dispi(dispi::kBpp));
      const uint64_t pitch = dispi(dispi::kVirtWidth) * bytes;
      const uint64_t last = uint64_t{regs.dx()} * pitch + regs.cx() * bytes +
                            (dispi(dispi::kYres) - 1u) * pitch + dispi(dispi::kXres) * bytes;
      if (last > memory_bytes()) {  // the screen would run past display memory
        regs.set_ax(vbe_status::kFailed);
        return;
      }
      // Both offsets are written only after the check, so a refused start moves neither.
      set_dispi(dispi::kXOffset, regs.cx());
      set_dispi(dispi::kYOffset, regs.dx());
      regs.set_ax(vbe_status::kSuccess);
      break;
    }
    case 0x01:
      regs.set_bh(0);
      regs.set_cx(dispi(dispi::kXOffset));
      regs.set_dx(dispi(dispi::kYOffset));
      regs.set_ax(vbe_status::kSuccess);
      break;
    default:
      regs.set_ax(vbe_status::kFailed);
      break;
  }
}

// Allowed outside VBE modes as well as in 8-bit ones.
void BuiltinVideoBios::dac_palette_format(CpuRegisters& regs) {
  if (vbe_enabled() && dispi(dispi::kBpp) != 8) {  // direct colour has no palette
    regs.set_ax(vbe_status::kInvalidInMode);
    return;
  }
  // The whole register is read first, so that the write below changes the DAC bit and carries the
  // mode's other bits over.
  const uint16_t enable = dispi(dispi::kEnable);
  switch (regs.bl()) {
    case 0x00:
      // Only two widths exist: a request of 8 or more gives 8 bits, and anything less, such as 7,
      // gives 6.
      set_dispi(dispi::kEnable,
                regs.bh() >= 8 ? enable | dispi::kDac8Bit : enable & ~dispi::kDac8Bit);
      [[fallthrough]];
    case 0x01:
      // Read from the card again, so a set answers with the width now in force, just as a get
      // does.
      regs.set_bh((dispi(dispi::kEnable) & dispi::kDac8Bit) ? 8 : 6);
      regs.set_ax(vbe_status::kSuccess);
      break;
    default:
      regs.set_ax(vbe_status::kFailed);
      break;
  }
}

}  // namespace pc
