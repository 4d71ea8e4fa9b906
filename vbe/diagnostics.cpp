/* The display diagnostics. Both leave the module open; the caller opened it and closes
   it. The fill test treats the screen as unbroken 640-byte rows. */
#include "vbe/diagnostics.h"

#include <stdint.h>

#include "dos/dos.h"
#include "vbe/vbe.h"

static const uint16_t TEST_PIXEL = 10000; /* RGB565: red 4, green 56, blue 16 */
static const uint32_t TEST_PIXELS = 320 * 240;

void vbe_print_modes(void) {
  VbeInfoBlock controller;
  ModeInfoBlock mode_info;
  vbe_copy_controller_info(&controller);

  dos_printf("VBE Version: %i.%i\n", controller.VbeVersion >> 8, controller.VbeVersion & 0xFF);
  dos_printf("VBE Oem    : %s\n", (const char*)dos_flat(controller.OemStringPtr));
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

void vbe_test_mode(void) {
  uint16_t mode = vbe_find_mode(320, 240, 16);
  if (mode == VBE_NO_MODE) {
    dos_printf("Mode not found\n");
    return;
  }
  if (!vbe_mode_has_lfb(mode)) {
    dos_printf("Mode has no Linear Frame Buffer\n");
    return;
  }

  vbe_set_mode(mode, 1, 1);
  uint32_t frame_buffer = vbe_map_frame_buffer(mode);
  if (frame_buffer == 0) {
    dos_printf("Linear Frame Buffer could not be mapped\n");
  } else {
    uint16_t* pixels = (uint16_t*)dos_flat(frame_buffer);
    for (uint32_t i = 0; i < TEST_PIXELS; ++i) pixels[i] = TEST_PIXEL;
    for (int keys = 0; keys < 3; ++keys) dos_getch();
  }
  vbe_set_mode(3, 0, 1);
}
