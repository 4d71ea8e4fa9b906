/* Two diagnostics over an open display module: a report of the controller and its mode
   list, and a fill test of the 320x240 mode with 16 bits per pixel. */
#ifndef VBE_DIAGNOSTICS_H
#define VBE_DIAGNOSTICS_H

void vbe_print_modes(void);
/* 1 when the fill ran and the display is back in text mode 3; 0 when the test ended on a
   failure it reported. */
int vbe_test_mode(void);

#endif
