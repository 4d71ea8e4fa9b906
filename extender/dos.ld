/* The DOS program's layout: linked at address 0 and kept with its relocations, so the
   stub can move it to wherever extended memory was had. Code and constants, then data,
   then what is zeroed at the start and the stack, whose top is the end of the program's
   memory. Constructor tables are kept, for the image tool to refuse. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

PHDRS {
  code PT_LOAD FLAGS(5);
  data PT_LOAD FLAGS(6);
}

SECTIONS {
  . = 0;
  .text : { KEEP(*(.text.start)) *(.text .text.*) } :code
  .rodata : { *(.rodata .rodata.*) } :code
  . = ALIGN(16);
  .data : { *(.data .data.*) } :data
  .init_array : { *(.preinit_array .init_array .init_array.* .ctors .ctors.*) } :data
  .fini_array : { *(.fini_array .fini_array.* .dtors .dtors.*) } :data
  .bss (NOLOAD) : { *(.bss .bss.* COMMON) } :data
  .stack (NOLOAD) : { . = ALIGN(16); . += 0x10000; } :data
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}
