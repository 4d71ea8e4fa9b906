/* Two diagnostics over an open display module: a report of the controller and its mode
   list, and a fill test of the 320x240 mode with 16 bits per pixel. */
#ifndef VBE_DIAGNOSTICS_H
#define VBE_DIAGNOSTICS_H

void vbe_print_modes(void);
void vbe_test_mode(void);

#endif
