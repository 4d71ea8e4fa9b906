/* The display diagnostics. Both leave the module open; the caller opened it and closes
   it. The fill test treats the screen as unbroken 640-byte rows. */
#include "vbe/diagnostics.h"

#include <stdint.h>
#include <string.h>

#include "dos/dos.h"
#include "vbe/vbe.h"

static const uint16_t TEST_PIXEL = 10000; /* RGB565: red 4, green 56, blue 16 */
static const uint32_t TEST_PIXELS = 320 * 240;
static const uint32_t TEST_BYTES = TEST_PIXELS * 2;
/* Longer than any OEM string a BIOS has: a string without its NUL is cut here. */
static const uint32_t OEM_STRING_MAX = 256;

void vbe_print_modes(void) {
  VbeInfoBlock controller;
  ModeInfoBlock mode_info;
  char oem[OEM_STRING_MAX + 1];
  vbe_copy_controller_info(&controller);
  vbe_copy_bios_string(controller.OemStringPtr, oem, sizeof oem);

  dos_printf("VBE Version: %i.%i\n", controller.VbeVersion >> 8, controller.VbeVersion & 0xFF);
  dos_printf("VBE Oem    : %s\n", oem);
  dos_printf("ModeList: \n");
  for (uint32_t i = 0;; ++i) {
    uint16_t mode = vbe_mode_list_entry(controller.VideoModePtr, i);
    if (mode == VBE_NO_MODE) break;
    vbe_get_mode_info(mode, &mode_info);
    dos_printf("Mode = 0x%x\tx=%4i\ty=%4i\tbits=%i\tMM=%i\n", (unsigned)mode,
               (int)mode_info.XResolution, (int)mode_info.YResolution, (int)mode_info.BitsPerPixel,
               (int)mode_info.MemoryModel);
  }
}

/* Back to text mode 3, then the message, so that it is seen on the text screen. */
static int vbe_test_failed(const char* message) {
  vbe_set_mode(3, 0, 1);
  dos_printf("%s\n", message);
  return 0;
}

int vbe_test_mode(void) {
  uint16_t mode = vbe_find_mode(320, 240, 16);
  if (mode == VBE_NO_MODE) {
    dos_printf("Mode not found\n");
    return 0;
  }
  if (!vbe_mode_has_lfb(mode)) {
    dos_printf("Mode has no Linear Frame Buffer\n");
    return 0;
  }

  if (!vbe_set_mode(mode, 1, 1)) return vbe_test_failed("Mode could not be set");
  uint32_t frame_buffer = vbe_map_frame_buffer(mode);
  /* The mapping spans the display memory the BIOS reports; the fill must fit in it. */
  if (frame_buffer == 0 || vbe_total_memory() < TEST_BYTES) {
    return vbe_test_failed("Linear Frame Buffer could not be mapped");
  }
  /* Stored a byte pair at a time: the BIOS may place the frame buffer at any address. */
  uint8_t* bytes = (uint8_t*)dos_flat(frame_buffer);
  for (uint32_t i = 0; i < TEST_PIXELS; ++i) memcpy(bytes + 2 * i, &TEST_PIXEL, 2);
  for (int keys = 0; keys < 3; ++keys) dos_getch();
  vbe_set_mode(3, 0, 1);
  return 1;
}
