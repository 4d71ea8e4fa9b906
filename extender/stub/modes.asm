; The mode switches and their tables: the descriptor tables and the boot record built in
; real mode, and the real-mode calls the runtime far-calls, each a round trip from
; protected mode to real mode and back; and the way back to real mode for good.

; --- The tables, in real mode ------------------------------------------------------------

bits 16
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

; --- From protected mode -----------------------------------------------------------------

bits 32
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

call_copy:       times call_structure_size db 0
pm_stack:        dd 0
                 dw 0
call_kind:       dd 0
call_address:    dd 0
call_target:     dd 0
real_call_entry: dw call_real, 0
real_exit_entry: dw real_exit, 0
call_flags:      dw 0
