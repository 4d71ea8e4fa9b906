/* The display module: reads the controller information once at open, asks the BIOS for
   mode information at every query, switches modes and holds the frame buffer mapping. */
#include "vbe/vbe.h"

#include <string.h>

#include "dos/dos.h"
#include "vbe/realmode.h"

/* The context at program start and at every open: no blocks, no mapping, no bank set. */
static const VbeContext VBE_CLOSED_CONTEXT = {{0, 0}, {0, 0}, 0, 0, 0, -1, 0, 0};

VbeContext vbe_context = VBE_CLOSED_CONTEXT;

/* 1 from an open that found a VBE BIOS until close: only then do the controller
   information and the pointers in it lead anywhere. */
static int vbe_is_open = 0;

static const uint32_t VBE_OK = 0x004F;
static const uint16_t VBE_MODE_13H = 0x13;
/* Where a BIOS keeps what its far pointers lead to: conventional memory above the
   interrupt vectors and BIOS data, the video window and the ROM area. */
static const uint32_t VBE_BIOS_MEMORY_START = 0x10000;
static const uint32_t VBE_BIOS_MEMORY_END = 0x100000;

static uint32_t vbe_sign_extend(int16_t value) { return (uint32_t)(int32_t)value; }

static int vbe_call_succeeded(void) { return (uint16_t)rm_call.EAX == VBE_OK; }

/* One VBE function through the host, with the given registers and all others zero. */
static void vbe_call(uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx) {
  rm_clear_regs();
  rm_call.EAX = eax;
  rm_call.EBX = ebx;
  rm_call.ECX = ecx;
  rm_call.EDX = edx;
  rm_simulate_interrupt(0x10);
}

/* One VBE function that fills the block at `segment`:0. */
static void vbe_block_call(uint32_t eax, uint32_t ecx, uint16_t segment) {
  rm_clear_regs();
  rm_call.EAX = eax;
  rm_call.ECX = ecx;
  rm_call.ES = segment;
  rm_call.EDI = 0;
  rm_simulate_interrupt(0x10);
}

static VbeInfoBlock* vbe_info(void) { return (VbeInfoBlock*)dos_flat(vbe_context.controller_info); }

static uint32_t vbe_far_to_flat(uint32_t far_pointer) {
  return (far_pointer >> 16) * 16 + (far_pointer & 0xFFFF);
}

int vbe_open(void) {
  /* Nothing of an earlier open carries over: no bank is taken as set, no pitch as known. */
  vbe_context = VBE_CLOSED_CONTEXT;
  vbe_is_open = 0;
  rm_alloc_block(32, &vbe_context.controller_block);
  rm_alloc_block(16, &vbe_context.mode_block);
  vbe_context.mode_info = (uint32_t)vbe_context.mode_block.segment * 16;
  vbe_context.controller_info = (uint32_t)vbe_context.controller_block.segment * 16;
  if (vbe_context.controller_block.selector == 0 || vbe_context.mode_block.selector == 0) {
    return 0;
  }

  VbeInfoBlock* info = vbe_info();
  memset(info, 0, sizeof *info);
  memcpy(info->VbeSignature, "VBE2", 4);
  vbe_block_call(0x4F00, 0, vbe_context.controller_block.segment);
  int answered = vbe_call_succeeded() && memcmp(info->VbeSignature, "VESA", 4) == 0;

  info->OemStringPtr = vbe_far_to_flat(info->OemStringPtr);
  info->VideoModePtr = vbe_far_to_flat(info->VideoModePtr);
  info->OemVendorNamePtr = vbe_far_to_flat(info->OemVendorNamePtr);
  info->OemProductNamePtr = vbe_far_to_flat(info->OemProductNamePtr);
  info->OemProductRevPtr = vbe_far_to_flat(info->OemProductRevPtr);
  vbe_is_open = answered;
  return answered;
}

void vbe_copy_controller_info(VbeInfoBlock* destination) {
  if (vbe_is_open) {
    memcpy(destination, vbe_info(), sizeof *destination);
  } else {
    memset(destination, 0, sizeof *destination);
  }
}

void vbe_get_mode_info(uint16_t mode, ModeInfoBlock* destination) {
  if (!vbe_is_open) {
    memset(destination, 0, sizeof *destination);
    return;
  }
  /* Cleared first, so a mode the BIOS refuses to describe reads as zeros, not as the
     previous mode's block. */
  memset(dos_flat(vbe_context.mode_info), 0, sizeof *destination);
  vbe_block_call(0x4F01, vbe_sign_extend((int16_t)mode), vbe_context.mode_block.segment);
  memcpy(destination, dos_flat(vbe_context.mode_info), sizeof *destination);
}

int vbe_mode_has_lfb(uint16_t mode) {
  if (mode == VBE_MODE_13H) return 1;
  ModeInfoBlock info;
  vbe_get_mode_info(mode, &info);
  return (info.ModeAttributes & 0x80) != 0;
}

int vbe_bios_memory(uint32_t linear, uint32_t length) {
  return linear >= VBE_BIOS_MEMORY_START && linear <= VBE_BIOS_MEMORY_END &&
         length <= VBE_BIOS_MEMORY_END - linear;
}

void vbe_copy_bios_string(uint32_t linear, char* destination, uint32_t size) {
  if (size == 0) return;
  uint32_t length = 0;
  while (length + 1 < size && vbe_bios_memory(linear + length, 1)) {
    char c = *(const char*)dos_flat(linear + length);
    if (c == 0) break;
    destination[length++] = c;
  }
  destination[length] = 0;
}

uint16_t vbe_mode_list_entry(uint32_t list, uint32_t index) {
  if (index >= VBE_MAX_MODE_ENTRIES) return VBE_NO_MODE;
  uint32_t entry = list + index * 2;
  if (!vbe_bios_memory(entry, 2)) return VBE_NO_MODE;
  uint16_t mode;
  memcpy(&mode, dos_flat(entry), sizeof mode);
  return mode;
}

uint16_t vbe_find_mode(int32_t width, int32_t height, uint8_t bits_per_pixel) {
  if (!vbe_is_open) return VBE_NO_MODE;
  uint32_t list = vbe_info()->VideoModePtr;
  for (uint32_t i = 0;; ++i) {
    uint16_t mode = vbe_mode_list_entry(list, i);
    if (mode == VBE_NO_MODE) return VBE_NO_MODE;
    ModeInfoBlock info;
    vbe_get_mode_info(mode, &info);
    if (info.XResolution == width && info.YResolution == height &&
        info.BitsPerPixel == bits_per_pixel) {
      return mode;
    }
  }
}

int vbe_is_version2(void) { return vbe_is_open && (vbe_info()->VbeVersion >> 8) >= 2; }

uint32_t vbe_total_memory(void) {
  return vbe_is_open ? (uint32_t)vbe_info()->TotalMemory * 65536 : 0;
}

int vbe_dac_switchable(void) { return vbe_is_open && (vbe_info()->Capabilities & 1) != 0; }

int vbe_set_mode(uint16_t mode, int linear, int clear) {
  if (mode == 3 || mode == VBE_MODE_13H) {
    HostRegisters regs;
    HostSegments segs;
    memset(&regs, 0, sizeof regs);
    memset(&segs, 0, sizeof segs);
    regs.eax = mode; /* AH = 00h: Set Video Mode; AL = the mode */
    dos_int386x(0x10, &regs, &segs);
    return 1;
  }

  uint32_t number = mode & 0x01FF;
  int succeeded;
  if (linear && clear) {
    /* Cleared while windowed, then switched to the linear frame buffer without clearing. */
    vbe_call(0x4F02, number, 0, 0);
    succeeded = vbe_call_succeeded();
    vbe_call(0x4F02, number | 0xC000, 0, 0);
    succeeded = succeeded && vbe_call_succeeded();
  } else {
    uint32_t word = number | (linear ? 0x4000 : 0) | (clear ? 0 : 0x8000);
    vbe_call(0x4F02, word, 0, 0);
    succeeded = vbe_call_succeeded();
  }

  ModeInfoBlock info;
  vbe_get_mode_info(mode, &info);
  vbe_context.bytes_per_scan_line = info.BytesPerScanLine;
  vbe_context.bits_per_pixel = info.BitsPerPixel;
  return succeeded;
}

static void vbe_release_mapping(void) {
  if (vbe_context.frame_buffer_mapping != 0) {
    rm_unmap_physical(vbe_context.frame_buffer_mapping);
    vbe_context.frame_buffer_mapping = 0;
  }
}

/* Bytes of the mode's visible frame: its rows, each as long as the pitch and at least as
   long as its pixels. */
static uint64_t vbe_visible_frame(const ModeInfoBlock* info) {
  uint64_t pixels = ((uint64_t)info->XResolution * info->BitsPerPixel + 7) / 8;
  uint64_t row = info->BytesPerScanLine > pixels ? info->BytesPerScanLine : pixels;
  return row * info->YResolution;
}

uint32_t vbe_map_frame_buffer(uint16_t mode) {
  if (mode == VBE_MODE_13H) return 0xA0000;
  ModeInfoBlock info;
  vbe_get_mode_info(mode, &info);
  if (info.PhysBasePtr == 0) return 0;
  /* A frame larger than the display memory the BIOS reports would run past the mapping. */
  if (vbe_visible_frame(&info) > vbe_total_memory()) return 0;
  vbe_release_mapping();
  vbe_context.frame_buffer_mapping = rm_map_physical(info.PhysBasePtr, vbe_total_memory());
  return vbe_context.frame_buffer_mapping;
}

void vbe_set_bank(int16_t position) {
  if (position == vbe_context.current_bank) return;
  vbe_call(0x4F05, 0, 0, vbe_sign_extend(position)); /* BH = 0: set; BL = 0: window A */
  vbe_context.current_bank = position;
}

void vbe_set_display_start(int16_t pixel, int16_t line) {
  vbe_call(0x4F07, 0, vbe_sign_extend(pixel), vbe_sign_extend(line)); /* BL = 0: at once */
}

void vbe_set_scan_line(int16_t pixels) {
  vbe_call(0x4F06, 0, vbe_sign_extend(pixels), 0); /* BL = 0: set the length in pixels */
  vbe_context.bytes_per_scan_line = (uint32_t)((int32_t)pixels * vbe_context.bits_per_pixel / 8);
}

uint16_t vbe_get_scan_line_max(void) {
  vbe_call(0x4F06, 3, 0, 0); /* BL = 3: get the maximum length */
  return (uint16_t)rm_call.EBX;
}

void vbe_set_dac_width(uint8_t bits) {
  vbe_call(0x4F08, (uint32_t)bits << 8, 0, 0); /* BH = bits; BL = 0: set the format */
}

static void vbe_free_block(LowBlock* block) {
  if (block->selector != 0) rm_free_block(*block);
  block->segment = 0;
  block->selector = 0;
}

void vbe_close(void) {
  vbe_release_mapping();
  vbe_free_block(&vbe_context.mode_block);
  vbe_free_block(&vbe_context.controller_block);
  vbe_context.mode_info = 0;
  vbe_context.controller_info = 0;
  vbe_is_open = 0;
}
