; The extender's stub: the MZ program that DOS starts, with the program's payload inside.
; In real mode it checks the processor, gives back the DOS memory it does not need, takes
; over Ctrl-Break and the critical-error handler, takes the A20 line and a block of
; extended memory (from XMS, or the BIOS's extended memory without it), then switches into
; 32-bit flat protected mode (linear = physical, no paging, interrupts off), moves the
; program to the block, relocates it and calls it. Every way out (the program's return,
; the runtime's leave, a CPU exception) comes back to real mode and gives everything back
; before DOS ends the process. In between it runs the program's real-mode calls, software
; interrupts and far procedures, with interrupts on: the PIT wait is one of those.
;
; This file is the run, from DOS's start to its end; each concern is a file of its own
; beside it: processor.asm, dos.asm, extended_memory.asm, a20.asm, modes.asm, wait.asm and
; exceptions.asm.
;
;   nasm -f bin -I extender/stub/ -I BUILD/extender/stub/ -DPAYLOAD='"program.dxp"' \
;        extender/stub/stub.asm -o PROGRAM.EXE

cpu 486
bits 16

; The boot record, the call structure, the payload's header, the selectors, the call
; kinds and the exit statuses, as the C++ headers declare them (extender/boot.h; the
; build generates interface.inc from them).
%include "interface.inc"

TRANSFER_SIZE     equ 4096            ; the runtime's conventional-memory buffer for DOS
STACK_SIZE        equ 4096            ; real mode's, for the stub and the program's calls
NO_EXCEPTION      equ 0FFh

; What follows the image in memory, never in the file.
absolute 0
bss_idt:        resb 32 * 8
bss_transfer:   resb TRANSFER_SIZE
bss_stack:      resb STACK_SIZE
bss_stack_top:
bss_size:

BSS_PARAGRAPHS   equ (bss_size + 15) / 16
IMAGE_PARAGRAPHS equ (image_end - image_start) / 16
FILE_SIZE        equ 32 + (image_end - image_start)

section header start=0 vstart=0
        db 'MZ'
        dw FILE_SIZE % 512
        dw (FILE_SIZE + 511) / 512
        dw 0                            ; relocations
        dw 2                            ; header paragraphs
        dw BSS_PARAGRAPHS               ; paragraphs needed beyond the image
        dw BSS_PARAGRAPHS               ; and no more
        dw IMAGE_PARAGRAPHS             ; SS: the stack lies beyond the image
        dw bss_stack_top                ; SP
        dw 0                            ; checksum
        dw start                        ; IP
        dw 0                            ; CS
        dw 1Ch                          ; relocation table
        dw 0                            ; overlay
        times 32 - ($ - $$) db 0

section stub follows=header vstart=0
image_start:

; --- Start in real mode ------------------------------------------------------------------

start:
        cld
        push cs
        pop ds
        mov [psp_segment], es
        call check_processor            ; from here on a 486 with its FPU
        mov ax, cs
        mov [stub_segment], ax
        mov [real_call_entry + 2], ax
        mov [real_exit_entry + 2], ax
        add ax, IMAGE_PARAGRAPHS
        mov [bss_segment], ax

        ; DOS 3.1 or later, which fails a call for a critical error when asked to.
        mov ah, 30h
        int 21h
        xchg al, ah
        mov si, msg_dos_version
        cmp ax, 030Ah
        jb refuse

        ; Real mode, not virtual-8086 mode under a memory manager or a DPMI host.
        smsw ax
        test al, 1
        jz .real_mode
        mov ax, 1687h                   ; is it a DPMI host's?
        int 2Fh
        push cs
        pop ds
        mov si, msg_v86
        test ax, ax
        jnz refuse
        mov si, msg_dpmi
        jmp refuse
.real_mode:
        ; DOS memory: the PSP, the image and what follows it; the rest for the program's
        ; DOS memory blocks.
        mov es, [psp_segment]
        mov bx, 10h + IMAGE_PARAGRAPHS + BSS_PARAGRAPHS
        mov ah, 4Ah
        int 21h
        mov si, msg_dos_memory
        jc refuse

        call take_vectors
        call take_extended_memory
        call place_program
        call build_tables

        ; Into protected mode, interrupts off.
        cli
        o32 lgdt [gdtr]
        o32 lidt [pm_idtr]
        mov eax, cr0
        or al, 1
        mov cr0, eax
        jmp dword SEL_STUB_CODE32:pm_start

; Ends the start with the line at SI (nothing of the program ran).
refuse:
        call say
        mov byte [exit_code], STATUS_REFUSED
        jmp give_back

; --- Protected mode ----------------------------------------------------------------------

bits 32
pm_start:
        mov ax, SEL_STUB_DATA
        mov ds, ax
        mov ax, SEL_FLAT_DATA
        mov es, ax
        mov fs, ax
        mov gs, ax
        mov ss, ax
        mov esp, [boot_record + boot.heap_start]
        cld
        ; The program's bytes to its place, the rest of its memory zeroed.
        mov esi, [stub_linear]
        add esi, payload + payload_header_size
        mov edi, [boot_record + boot.load_address]
        mov ecx, [payload + payload_header.bytes]
        push ds
        push es
        pop ds
        rep movsb
        pop ds
        mov ecx, [payload + payload_header.memory]
        sub ecx, [payload + payload_header.bytes]
        xor eax, eax
        rep stosb
        ; Its relocations: 16-bit steps from one to the next, or 0 and a whole offset.
        mov esi, [stub_linear]
        add esi, payload + payload_header_size
        add esi, [payload + payload_header.bytes]
        mov ecx, [payload + payload_header.relocations]
        mov ebx, [boot_record + boot.load_address]
        xor edi, edi
        jecxz .relocated
.relocate:
        movzx eax, word [es:esi]
        add esi, 2
        test eax, eax
        jnz .step
        mov edi, [es:esi]
        add esi, 4
        jmp .apply
.step:  add edi, eax
.apply: add [es:ebx + edi], ebx
        loop .relocate
.relocated:
        ; The program: flat code and data, EAX the boot record's linear address.
        mov eax, [boot_record + boot.load_address]
        add eax, [payload + payload_header.entry]
        mov [program_entry], eax
        mov word [program_entry + 4], SEL_FLAT_CODE
        mov eax, [stub_linear]
        add eax, boot_record
        push es
        pop ds
        call far [cs:program_entry]

; Far-called by the runtime, or reached when the program returns: EAX is the exit status.
pm_leave:
        cli
        mov bx, SEL_STUB_DATA
        mov ds, bx
        mov [exit_code], al
leave_protected_mode:
        jmp SEL_STUB_CODE16:to_real_exit

; --- The end, in real mode ---------------------------------------------------------------

bits 16
; Gives back everything the stub took, in the reverse order, and ends with exit_code.
give_back:
        mov si, boot_record + boot.dos_blocks
        mov cx, BOOT_DOS_BLOCKS
.block: mov ax, [si]
        test ax, ax
        jz .next
        push cx
        mov es, ax
        mov ah, 49h
        int 21h
        pop cx
        mov word [si], 0
.next:  add si, 2
        loop .block

        cmp byte [xms_locked], 0
        je .unlocked
        mov dx, [xms_handle]
        mov ah, 0Dh
        call far [xms_entry]
.unlocked:
        cmp byte [xms_allocated], 0
        je .freed
        mov dx, [xms_handle]
        mov ah, 0Ah
        call far [xms_entry]
.freed:
        cmp byte [xms_a20], 0
        je .xms_a20
        mov ah, 06h                     ; local disable A20
        call far [xms_entry]
.xms_a20:
        cmp byte [kbc_taken], 0
        je .kbc
        mov bl, 0DDh
        call kbc_output_port
.kbc:
        cmp byte [port92_taken], 0
        je .port92
        mov al, [port92_before]
        and al, 0FEh
        out 92h, al
.port92:
        cmp byte [vectors_taken], 0
        je .vectors
        push ds
        lds dx, [old_int23]
        mov ax, 2523h
        int 21h
        pop ds
        push ds
        lds dx, [old_int24]
        mov ax, 2524h
        int 21h
        pop ds
.vectors:
        mov ah, 4Ch
        mov al, [exit_code]
        int 21h

; --- Each concern, a file of its own -----------------------------------------------------

%include "processor.asm"
%include "dos.asm"
%include "extended_memory.asm"
%include "a20.asm"
%include "modes.asm"
%include "wait.asm"
%include "exceptions.asm"

; --- Data --------------------------------------------------------------------------------

align 4
boot_record:     times boot_size db 0
stub_linear:     dd 0
program_entry:   dd 0
                 dw 0
psp_segment:     dw 0
stub_segment:    dw 0
bss_segment:     dw 0
exit_code:       db 0

msg_v86:         db 'the processor runs in virtual-8086 mode under a memory manager (EMM386 or the like); this program needs real mode: start DOS without it', 0
msg_dpmi:        db 'the processor runs under a DPMI host, which this program does not use: start DOS without it', 0
msg_dos_version: db 'this program needs DOS 3.1 or later', 0
msg_dos_memory:  db 'not enough DOS memory', 0

align 16
payload:
        incbin PAYLOAD
align 16
image_end:
