/* The display module: VBE controller and mode information, mode switching, the linear
   frame buffer mapping and the other VBE controls, all through the real-mode bridge. */
#ifndef VBE_VBE_H
#define VBE_VBE_H

#include <stddef.h>
#include <stdint.h>

#include "vbe/realmode.h"

/* VBE 2.0 controller information block (function 4F00h), 512 bytes, little-endian. After
   vbe_open the five pointer fields hold flat addresses instead of far pointers. */
#pragma pack(push, 1)
struct VbeInfoBlock {
  uint8_t VbeSignature[4];
  uint16_t VbeVersion;
  uint32_t OemStringPtr;
  uint32_t Capabilities;
  uint32_t VideoModePtr;
  uint16_t TotalMemory;
  uint16_t OemSoftwareRev;
  uint32_t OemVendorNamePtr;
  uint32_t OemProductNamePtr;
  uint32_t OemProductRevPtr;
  uint8_t Reserved[222];
  uint8_t OemData[256];
};

/* VBE 2.0 mode information block (function 4F01h), 256 bytes. */
struct ModeInfoBlock {
  uint16_t ModeAttributes;
  uint8_t WinAAttributes;
  uint8_t WinBAttributes;
  uint16_t WinGranularity;
  uint16_t WinSize;
  uint16_t WinASegment;
  uint16_t WinBSegment;
  uint32_t WinFuncPtr;
  uint16_t BytesPerScanLine;
  uint16_t XResolution;
  uint16_t YResolution;
  uint8_t XCharSize;
  uint8_t YCharSize;
  uint8_t NumberOfPlanes;
  uint8_t BitsPerPixel;
  uint8_t NumberOfBanks;
  uint8_t MemoryModel;
  uint8_t BankSize;
  uint8_t NumberOfImagePages;
  uint8_t Reserved1;
  uint8_t RedMaskSize;
  uint8_t RedFieldPosition;
  uint8_t GreenMaskSize;
  uint8_t GreenFieldPosition;
  uint8_t BlueMaskSize;
  uint8_t BlueFieldPosition;
  uint8_t RsvdMaskSize;
  uint8_t RsvdFieldPosition;
  uint8_t DirectColorModeInfo;
  uint32_t PhysBasePtr;
  uint32_t OffScreenMemOffset;
  uint16_t OffScreenMemSize;
  uint8_t Reserved2[206];
};
#pragma pack(pop)

static_assert(sizeof(VbeInfoBlock) == 512, "VbeInfoBlock is 512 bytes");
static_assert(offsetof(VbeInfoBlock, VbeVersion) == 4, "VbeVersion");
static_assert(offsetof(VbeInfoBlock, OemStringPtr) == 6, "OemStringPtr");
static_assert(offsetof(VbeInfoBlock, Capabilities) == 10, "Capabilities");
static_assert(offsetof(VbeInfoBlock, VideoModePtr) == 14, "VideoModePtr");
static_assert(offsetof(VbeInfoBlock, TotalMemory) == 18, "TotalMemory");
static_assert(offsetof(VbeInfoBlock, OemVendorNamePtr) == 22, "OemVendorNamePtr");
static_assert(offsetof(VbeInfoBlock, OemProductNamePtr) == 26, "OemProductNamePtr");
static_assert(offsetof(VbeInfoBlock, OemProductRevPtr) == 30, "OemProductRevPtr");
static_assert(sizeof(ModeInfoBlock) == 256, "ModeInfoBlock is 256 bytes");
static_assert(offsetof(ModeInfoBlock, BytesPerScanLine) == 16, "BytesPerScanLine");
static_assert(offsetof(ModeInfoBlock, XResolution) == 18, "XResolution");
static_assert(offsetof(ModeInfoBlock, YResolution) == 20, "YResolution");
static_assert(offsetof(ModeInfoBlock, BitsPerPixel) == 25, "BitsPerPixel");
static_assert(offsetof(ModeInfoBlock, MemoryModel) == 27, "MemoryModel");
static_assert(offsetof(ModeInfoBlock, PhysBasePtr) == 40, "PhysBasePtr");

/* The module's state. */
struct VbeContext {
  LowBlock controller_block;     /* 32 paragraphs: the VbeInfoBlock */
  LowBlock mode_block;           /* 16 paragraphs: every mode query's ModeInfoBlock */
  uint32_t controller_info;      /* flat address of controller_block */
  uint32_t mode_info;            /* flat address of mode_block */
  uint32_t frame_buffer_mapping; /* the mapping held; 0: none */
  int16_t current_bank;          /* window A position last set; -1: none yet */
  uint32_t bytes_per_scan_line;  /* pitch of the current mode */
  uint8_t bits_per_pixel;        /* depth of the current mode */
};
extern VbeContext vbe_context;

static const uint16_t VBE_NO_MODE = 0xFFFF;
static const uint32_t VBE_MAX_MODE_ENTRIES = 1024; /* a list without its end marker ends here */

/* Answers 1 when a VBE BIOS answered; 0 without one or when the host refused a block. */
int vbe_open(void);
void vbe_copy_controller_info(VbeInfoBlock* destination);
void vbe_get_mode_info(uint16_t mode, ModeInfoBlock* destination);
int vbe_mode_has_lfb(uint16_t mode);
uint16_t vbe_find_mode(int32_t width, int32_t height, uint8_t bits_per_pixel);
int vbe_is_version2(void);
uint32_t vbe_total_memory(void);
int vbe_dac_switchable(void);

/* 1 when [linear, linear + length) lies in [10000h, 100000h), where a BIOS keeps what
   its far pointers lead to (its ROM, the video window, the caller's buffers); the module
   follows a pointer from the BIOS only where everything it reads lies there. */
int vbe_bios_memory(uint32_t linear, uint32_t length);
/* Copies the NUL-terminated string at flat address `linear` into `destination`, at most
   size - 1 characters and only those in BIOS memory, and terminates it. */
void vbe_copy_bios_string(uint32_t linear, char* destination, uint32_t size);

/* Entry `index` of the mode list at flat address `list`: VBE_NO_MODE at its end marker,
   past VBE_MAX_MODE_ENTRIES, or where the entry would leave BIOS memory (a list at 0
   among them). */
uint16_t vbe_mode_list_entry(uint32_t list, uint32_t index);

/* Answers 0 when the BIOS refused a VBE mode set. */
int vbe_set_mode(uint16_t mode, int linear, int clear);
/* 0: nothing mapped, also when the mode's visible frame does not fit the display memory
   the BIOS reports (vbe_total_memory, the size of every mapping). */
uint32_t vbe_map_frame_buffer(uint16_t mode);
void vbe_set_bank(int16_t position);
void vbe_set_display_start(int16_t pixel, int16_t line);
void vbe_set_scan_line(int16_t pixels);
uint16_t vbe_get_scan_line_max(void);
void vbe_set_dac_width(uint8_t bits);
void vbe_close(void);

#endif
