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
;   nasm -f bin -DPAYLOAD='"program.dxp"' stub.asm -o PROGRAM.EXE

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

; An 8086 keeps FLAGS bits 12-15 set and a 286 keeps them clear in real mode; a 486 can
; change the alignment-check flag; a floating-point unit answers FNINIT and FNSTSW.
check_processor:
        cpu 8086
        pushf
        pop ax
        mov cx, ax
        and ax, 0FFFh
        push ax
        popf
        pushf
        pop ax
        and ax, 0F000h
        cmp ax, 0F000h
        je .not_386
        mov ax, cx
        or ax, 0F000h
        push ax
        popf
        pushf
        pop ax
        push cx
        popf
        test ax, 0F000h
        jz .not_386
        cpu 486
        pushfd
        pop eax
        mov ecx, eax
        xor eax, 40000h
        push eax
        popfd
        pushfd
        pop eax
        push ecx
        popfd
        xor eax, ecx
        test eax, 40000h
        mov si, msg_not_486
        jz refuse
        smsw ax
        test al, 4                      ; EM: FPU instructions are emulated, not run
        mov si, msg_no_fpu
        jnz refuse
        fninit
        mov word [fpu_status], 5A5Ah
        fnstsw [fpu_status]
        cmp word [fpu_status], 0
        jne refuse
        ret
.not_386:
        cpu 8086
        mov dx, msg_not_386
        mov ah, 9
        int 21h
        mov ax, 4C00h | STATUS_REFUSED
        int 21h
        cpu 486

; Ctrl-Break and the critical-error handler are the stub's while the program runs.
take_vectors:
        push es
        mov ax, 3523h
        int 21h
        mov [old_int23], bx
        mov [old_int23 + 2], es
        mov ax, 3524h
        int 21h
        mov [old_int24], bx
        mov [old_int24 + 2], es
        pop es
        mov dx, on_break
        mov ax, 2523h
        int 21h
        mov dx, on_critical_error
        mov ax, 2524h
        int 21h
        mov byte [vectors_taken], 1
        ret

; A20 and the largest block of extended memory: XMS's (locked), or without an XMS driver
; the BIOS's extended memory from 1 MiB up, with A20 enabled by port 92h or the keyboard
; controller.
take_extended_memory:
        mov ax, 4300h
        int 2Fh
        cmp al, 80h
        jne .without_xms
        push es
        mov ax, 4310h
        int 2Fh
        mov [xms_entry], bx
        mov [xms_entry + 2], es
        pop es
        mov ah, 05h                     ; local enable A20
        call far [xms_entry]
        mov si, msg_a20
        cmp ax, 1
        jne refuse
        mov byte [xms_a20], 1
        mov ah, 08h                     ; the largest free block in KiB
        call far [xms_entry]
        mov si, msg_no_extended
        test ax, ax
        jz refuse
        mov [extended_kib], ax
        mov dx, ax
        mov ah, 09h                     ; allocate DX KiB
        call far [xms_entry]
        mov si, msg_xms_refused
        cmp ax, 1
        jne refuse
        mov [xms_handle], dx
        mov byte [xms_allocated], 1
        mov ah, 0Ch                     ; lock it: DX:BX is where it lies
        call far [xms_entry]
        cmp ax, 1
        jne refuse
        mov byte [xms_locked], 1
        mov [memory_base], bx
        mov [memory_base + 2], dx
        jmp .size
.without_xms:
        mov ah, 88h
        clc
        int 15h
        mov si, msg_no_extended
        jc refuse
        test ax, ax
        jz refuse
        mov [extended_kib], ax
        mov dword [memory_base], 100000h
        call enable_a20
.size:
        call a20_enabled
        mov si, msg_a20
        jz refuse
        movzx eax, word [extended_kib]
        shl eax, 10
        add eax, [memory_base]
        mov [memory_end], eax
        ret

enable_a20:
        call a20_enabled
        jnz .done
        in al, 92h                      ; fast A20: bit 1 (bit 0 would reset the machine)
        mov [port92_before], al
        mov byte [port92_taken], 1
        or al, 2
        and al, 0FEh
        out 92h, al
        call a20_settles
        jnz .done
        mov byte [kbc_taken], 1         ; the keyboard controller's output port
        mov bl, 0DFh
        call kbc_output_port
        call a20_settles
.done:
        ret

; ZF clear when A20 is on: a byte written at FFFF:0510 (100500h) leaves 0000:0500 as it was.
a20_enabled:
        push ds
        push es
        xor ax, ax
        mov ds, ax
        dec ax
        mov es, ax
        cli
        mov al, [0500h]
        mov ah, [es:0510h]
        mov bl, al
        not bl
        mov [es:0510h], bl
        cmp [0500h], bl
        mov [es:0510h], ah
        mov [0500h], al
        sti
        pop es
        pop ds
        ret

; The same, asked until the line has switched or long enough that it will not.
a20_settles:
        mov cx, 4000h
.again: push cx
        call a20_enabled
        pop cx
        jnz .done
        loop .again
.done:  ret

; Writes BL to the keyboard controller's output port.
kbc_output_port:
        call kbc_ready
        mov al, 0D1h
        out 64h, al
        call kbc_ready
        mov al, bl
        out 60h, al
        call kbc_ready
        ret

kbc_ready:
        mov cx, 0FFFFh
.wait:  in al, 64h
        test al, 2
        loopnz .wait
        ret

; The program at the start of the block, its heap after it up to the block's end.
place_program:
        mov eax, [memory_base]
        add eax, 15
        and eax, 0FFFFFFF0h
        mov [boot_record + boot.load_address], eax
        add eax, [payload + payload_header.memory]
        mov si, msg_too_small
        jc refuse
        cmp eax, [memory_end]
        ja refuse
        mov [boot_record + boot.heap_start], eax
        mov eax, [memory_end]
        and eax, 0FFFFFFF0h
        mov [boot_record + boot.heap_end], eax
        ret

; The descriptor tables and the boot record.
build_tables:
        movzx eax, word [stub_segment]
        shl eax, 4
        mov [stub_linear], eax
        mov bx, gdt + SEL_STUB_CODE32
        call set_base
        mov bx, gdt + SEL_STUB_CODE16
        call set_base
        mov bx, gdt + SEL_STUB_DATA
        call set_base
        add eax, gdt
        mov [gdtr + 2], eax
        mov [boot_record + boot.gdt], eax
        movzx eax, word [bss_segment]
        shl eax, 4
        add eax, bss_idt
        mov [pm_idtr + 2], eax

        mov es, [bss_segment]           ; 32 interrupt gates to the exception entries
        mov di, bss_idt
        mov si, exception_entries
        mov cx, 32
.gate:  lodsw
        stosw
        mov ax, SEL_STUB_CODE32
        stosw
        mov ax, 8E00h                   ; present, ring 0, 32-bit interrupt gate
        stosw
        xor ax, ax
        stosw
        loop .gate

        mov dword [boot_record + boot.real_mode_call.offset], real_mode_call
        mov word [boot_record + boot.real_mode_call.selector], SEL_STUB_CODE32
        mov dword [boot_record + boot.leave.offset], pm_leave
        mov word [boot_record + boot.leave.selector], SEL_STUB_CODE32
        mov ax, [stub_segment]
        mov [boot_record + boot.stub_segment], ax
        mov word [boot_record + boot.wait_offset], wait_ticks
        mov ax, [bss_segment]
        add ax, bss_transfer / 16
        mov [boot_record + boot.transfer_segment], ax
        mov word [boot_record + boot.transfer_size], TRANSFER_SIZE
        mov ax, [psp_segment]
        mov [boot_record + boot.psp_segment], ax
        ret

; EAX into the base of the descriptor at BX.
set_base:
        mov [bx + 2], ax
        ror eax, 16
        mov [bx + 4], al
        mov [bx + 7], ah
        ror eax, 16
        ret

; --- The end, in real mode ---------------------------------------------------------------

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

; "extender: " and the text at SI, then CR LF, on standard error.
say:
        push si
        mov si, msg_prefix
        call write_text
        pop si
        call write_text
        mov si, msg_line_end
        call write_text
        ret

write_text:
        mov dx, si
        xor cx, cx
.count: lodsb
        test al, al
        jz .write
        inc cx
        jmp .count
.write: mov bx, 2
        mov ah, 40h
        int 21h
        ret

; The line of a CPU exception, on the text screen: which one, and where (CS:EIP: CS is the
; flat code's 0008 in the program, one of the stub's own in the stub).
report_exception:
        mov ax, 0003h
        int 10h
        mov di, line
        push ds
        pop es
        mov si, msg_exception
        call append_text
        mov eax, [exception_vector]
        mov cx, 2
        call append_hex
        mov si, msg_name_open
        call append_text
        mov bx, [exception_vector]
        shl bx, 1
        mov si, [exception_names + bx]
        call append_text
        mov si, msg_at
        call append_text
        mov eax, [exception_cs]
        mov cx, 4
        call append_hex
        mov al, ':'
        stosb
        mov eax, [exception_eip]
        mov cx, 8
        call append_hex
        mov byte [di], 0
        mov si, line
        jmp say

append_text:
        lodsb
        test al, al
        jz .done
        stosb
        jmp append_text
.done:  ret

; The CX low hex digits of EAX, uppercase.
append_hex:
        mov edx, eax
        mov bx, cx
        shl bx, 2
        mov cl, 32
        sub cl, bl
        shl edx, cl
        mov cx, bx
        shr cx, 2
.digit: rol edx, 4
        mov al, dl
        and al, 0Fh
        add al, '0'
        cmp al, '9'
        jbe .put
        add al, 'A' - '9' - 1
.put:   stosb
        loop .digit
        ret

; Ctrl-Break (and Ctrl-C) are ignored, so DOS goes on with what it did; the BIOS has left
; a key for the program all the same.
on_break:
        iret

; A critical error fails the DOS call, so the runtime sees an error and DOS stays whole.
on_critical_error:
        mov al, 3
        iret

; Far procedure: waits ECX ticks of the PIT's 1193182 Hz clock with interrupts on. The BIOS
; runs channel 0 in mode 3, where the latched count steps down by two from 65536 to 2 and
; starts over every 32768 ticks: (65536 - count) / 2 is the tick within that half-period.
wait_ticks:
        sti
        call pit_position
        mov bx, ax
        xor edx, edx
.again: cmp edx, ecx
        jae .done
        call pit_position
        mov si, ax
        sub ax, bx
        and ax, 7FFFh
        mov bx, si
        movzx eax, ax
        add edx, eax
        jmp .again
.done:  retf

pit_position:
        pushf
        cli
        xor al, al
        out 43h, al                     ; latch channel 0
        in al, 40h
        mov ah, al
        in al, 40h
        popf
        xchg al, ah
        neg ax
        shr ax, 1
        ret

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

; CPU exceptions: each entry pushes a zero where the processor pushed no error code, then
; its vector.
%assign vector 0
%rep 32
exception_entry_ %+ vector:
  %if !(vector == 8 || (vector >= 10 && vector <= 14) || vector == 17 || vector == 21 || vector == 29 || vector == 30)
        push dword 0
  %endif
        push dword vector
        jmp exception
  %assign vector vector + 1
%endrep

exception:
        mov ax, SEL_STUB_DATA
        mov ds, ax
        pop dword [exception_vector]
        pop dword [exception_error]
        pop dword [exception_eip]
        pop dword [exception_cs]
        mov byte [exit_code], STATUS_STOPPED
        jmp leave_protected_mode

; Far-called by the runtime: EAX is the vector of a software interrupt to run in real
; mode, or CALL_PROCEDURE for a far call to the structure's CS:IP; EDX is the flat address
; of the call structure, whose registers go in and come back. SS:SP zero: the stub's stack.
real_mode_call:
        pushad
        push ds
        push es
        push fs
        push gs
        mov bx, SEL_STUB_DATA
        mov ds, bx
        mov bx, SEL_FLAT_DATA
        mov es, bx
        mov [call_kind], eax
        mov [call_address], edx
        mov [pm_stack], esp
        mov [pm_stack + 4], ss
        mov ecx, call_structure_size
        xor ebx, ebx
.in:    mov al, [es:edx + ebx]
        mov [call_copy + ebx], al
        inc ebx
        loop .in
        jmp SEL_STUB_CODE16:call_sixteen

call_returned:
        mov ax, SEL_STUB_DATA
        mov ds, ax
        mov ax, SEL_FLAT_DATA
        mov es, ax
        lss esp, [pm_stack]
        mov edx, [call_address]
        mov ecx, call_structure_size
        xor ebx, ebx
.out:   mov al, [call_copy + ebx]
        mov [es:edx + ebx], al
        inc ebx
        loop .out
        pop gs
        pop fs
        pop es
        pop ds
        popad
        retf

; --- Between the modes -------------------------------------------------------------------

bits 16
; Segment registers with real mode's limits first, then PE off and a far jump for CS.
%macro to_real_mode 1
        mov ax, SEL_STUB_DATA
        mov ds, ax
        mov es, ax
        mov fs, ax
        mov gs, ax
        mov ss, ax
        mov eax, cr0
        and al, 0FEh
        mov cr0, eax
        jmp far [cs:%1]
%endmacro

to_real_exit:
        to_real_mode real_exit_entry
real_exit:
        mov ax, cs
        mov ds, ax
        mov es, ax
        mov fs, ax
        mov gs, ax
        mov ss, [bss_segment]
        mov sp, bss_stack_top
        o32 lidt [real_idtr]
        sti
        fninit
        cmp byte [exception_vector], NO_EXCEPTION
        je give_back
        call report_exception
        jmp give_back

call_sixteen:
        to_real_mode real_call_entry
call_real:
        mov ax, cs
        mov ds, ax
        o32 lidt [real_idtr]
        mov ax, [call_copy + call_structure.ss]
        mov bx, [call_copy + call_structure.sp]
        mov cx, ax
        or cx, bx
        jnz .stack
        mov ax, [bss_segment]
        mov bx, bss_stack_top
.stack: mov ss, ax
        mov sp, bx
        mov ax, [call_copy + call_structure.flags]
        and ax, 0FEFFh                  ; no single-stepping
        or ax, 0200h                    ; interrupts on
        mov [call_flags], ax
        cmp dword [call_kind], CALL_PROCEDURE
        je .procedure
        xor ax, ax                      ; an interrupt: its vector, and the flags its IRET
        mov es, ax                      ; takes back
        movzx bx, byte [call_kind]
        shl bx, 2
        mov eax, [es:bx]
        mov [call_target], eax
        push word [call_flags]
        call load_registers
        push word [cs:call_flags]
        popf
        cli                             ; as INT leaves them
        call far [cs:call_target]
        jmp .returned
.procedure:
        mov ax, [call_copy + call_structure.ip]
        mov [call_target], ax
        mov ax, [call_copy + call_structure.cs]
        mov [call_target + 2], ax
        call load_registers
        push word [cs:call_flags]
        popf
        call far [cs:call_target]
.returned:
        cli
        pushf
        mov [cs:call_copy + call_structure.eax], eax
        mov [cs:call_copy + call_structure.ebx], ebx
        mov [cs:call_copy + call_structure.ecx], ecx
        mov [cs:call_copy + call_structure.edx], edx
        mov [cs:call_copy + call_structure.esi], esi
        mov [cs:call_copy + call_structure.edi], edi
        mov [cs:call_copy + call_structure.ebp], ebp
        mov [cs:call_copy + call_structure.ds], ds
        mov [cs:call_copy + call_structure.es], es
        mov [cs:call_copy + call_structure.fs], fs
        mov [cs:call_copy + call_structure.gs], gs
        pop word [cs:call_copy + call_structure.flags]
        mov ax, cs
        mov ds, ax
        o32 lgdt [gdtr]
        o32 lidt [pm_idtr]
        mov eax, cr0
        or al, 1
        mov cr0, eax
        jmp dword SEL_STUB_CODE32:call_returned

; The structure's registers, DS last. Returns with its RET on the call's stack, which
; keeps SP where the caller had it.
load_registers:
        mov eax, [call_copy + call_structure.eax]
        mov ebx, [call_copy + call_structure.ebx]
        mov ecx, [call_copy + call_structure.ecx]
        mov edx, [call_copy + call_structure.edx]
        mov esi, [call_copy + call_structure.esi]
        mov edi, [call_copy + call_structure.edi]
        mov ebp, [call_copy + call_structure.ebp]
        mov es, [call_copy + call_structure.es]
        mov fs, [call_copy + call_structure.fs]
        mov gs, [call_copy + call_structure.gs]
        mov ds, [call_copy + call_structure.ds]
        ret

; --- Data --------------------------------------------------------------------------------

exception_entries:
%assign vector 0
%rep 32
        dw exception_entry_ %+ vector
  %assign vector vector + 1
%endrep

exception_names:
        dw name_0, name_1, name_2, name_3, name_4, name_5, name_6, name_7
        dw name_8, name_9, name_10, name_11, name_12, name_13, name_14, name_reserved
        dw name_16, name_17, name_18, name_19, name_20
        times 11 dw name_reserved
name_0:  db 'divide error', 0
name_1:  db 'debug', 0
name_2:  db 'non-maskable interrupt', 0
name_3:  db 'breakpoint', 0
name_4:  db 'overflow', 0
name_5:  db 'bound range exceeded', 0
name_6:  db 'invalid opcode', 0
name_7:  db 'device not available', 0
name_8:  db 'double fault', 0
name_9:  db 'coprocessor overrun', 0
name_10: db 'invalid TSS', 0
name_11: db 'segment not present', 0
name_12: db 'stack fault', 0
name_13: db 'general protection', 0
name_14: db 'page fault', 0
name_16: db 'floating-point error', 0
name_17: db 'alignment check', 0
name_18: db 'machine check', 0
name_19: db 'SIMD floating point', 0
name_20: db 'virtualization', 0
name_reserved: db 'reserved', 0

msg_prefix:      db 'extender: ', 0
msg_line_end:    db 13, 10, 0
msg_not_386:     db 'extender: this program needs a 486 with a floating-point unit', 13, 10, '$'
msg_not_486:     db 'this program needs a 486 or later processor with a floating-point unit', 0
msg_no_fpu:      db 'this program needs a floating-point unit (a 486DX, or a 487 beside a 486SX)', 0
msg_v86:         db 'the processor runs in virtual-8086 mode under a memory manager (EMM386 or the like); this program needs real mode: start DOS without it', 0
msg_dpmi:        db 'the processor runs under a DPMI host, which this program does not use: start DOS without it', 0
msg_dos_version: db 'this program needs DOS 3.1 or later', 0
msg_dos_memory:  db 'not enough DOS memory', 0
msg_a20:         db 'the A20 line cannot be enabled', 0
msg_no_extended: db 'there is no extended memory', 0
msg_xms_refused: db 'the XMS driver refused the extended memory block', 0
msg_too_small:   db 'not enough extended memory for the program', 0
msg_exception:   db 'CPU exception ', 0
msg_name_open:   db 'h (', 0
msg_at:          db ') at CS:EIP ', 0

; Each descriptor at its selector's place; selectors out of order do not assemble.
%macro descriptor 2
        times %1 - ($ - gdt) db 0
        dq %2
%endmacro

align 8
gdt:
        dq 0
        descriptor SEL_FLAT_CODE, 00CF9A000000FFFFh     ; flat code: base 0, 4 GiB, 32-bit
        descriptor SEL_FLAT_DATA, 00CF92000000FFFFh     ; flat data
        descriptor SEL_STUB_CODE32, 00409A000000FFFFh   ; the stub's code, 32-bit
        descriptor SEL_STUB_CODE16, 00009A000000FFFFh   ; the stub's code, 16-bit
        descriptor SEL_STUB_DATA, 000092000000FFFFh     ; the stub's data, real mode's limit
        times SEL_FIRST_BLOCK - ($ - gdt) db 0
        times BLOCK_DESCRIPTORS dq 0                    ; the DOS memory blocks'
gdt_end:

gdtr:      dw gdt_end - gdt - 1
           dd 0
pm_idtr:   dw 32 * 8 - 1
           dd 0
real_idtr: dw 3FFh
           dd 0

align 4
boot_record:     times boot_size db 0
call_copy:       times call_structure_size db 0
stub_linear:     dd 0
memory_base:     dd 0
memory_end:      dd 0
exception_vector: dd NO_EXCEPTION
exception_error: dd 0
exception_eip:   dd 0
exception_cs:    dd 0
program_entry:   dd 0
                 dw 0
pm_stack:        dd 0
                 dw 0
call_kind:       dd 0
call_address:    dd 0
call_target:     dd 0
real_call_entry: dw call_real, 0
real_exit_entry: dw real_exit, 0
old_int23:       dd 0
old_int24:       dd 0
xms_entry:       dd 0
xms_handle:      dw 0
extended_kib:    dw 0
psp_segment:     dw 0
stub_segment:    dw 0
bss_segment:     dw 0
call_flags:      dw 0
fpu_status:      dw 0
exit_code:       db 0
vectors_taken:   db 0
xms_a20:         db 0
xms_allocated:   db 0
xms_locked:      db 0
port92_taken:    db 0
port92_before:   db 0
kbc_taken:       db 0
line:            times 160 db 0

align 16
payload:
        incbin PAYLOAD
align 16
image_end:
