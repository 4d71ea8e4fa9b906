; The block of extended memory the program runs in: XMS's (A20 and the block the driver's,
; locked), or the BIOS's from 1 MiB up; the program placed at its start, its heap after it.

bits 16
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
        test ax, ax
        jz .none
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
        jc .none
        test ax, ax
        jnz .bios_memory
.none:  call ems_holds_memory           ; an EMS driver may hold it all: say so
        mov si, msg_no_extended
        jnz refuse
        mov si, msg_ems_holds_it
        jmp refuse
.bios_memory:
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

; ZF set when an EMS driver holds memory: INT 67h leads into a device named EMMXXXX0,
; which counts pages of its own (function 42h: DX the pages in all).
ems_holds_memory:
        push es
        mov ax, 3567h
        int 21h
        mov di, 0Ah                     ; the device header's name
        mov si, ems_device
        mov cx, 8
        repe cmpsb
        pop es
        jnz .done
        mov ah, 42h
        int 67h
        test ah, ah
        jnz .done
        test dx, dx
        jz .none
        xor ax, ax                      ; ZF set: it holds some
.done:  ret
.none:  or al, 1                        ; ZF clear: it holds none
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

memory_base:     dd 0
memory_end:      dd 0
xms_entry:       dd 0
xms_handle:      dw 0
extended_kib:    dw 0
xms_a20:         db 0
xms_allocated:   db 0
xms_locked:      db 0

msg_no_extended: db 'there is no extended memory', 0
msg_ems_holds_it: db 'there is no extended memory: an EMS driver has taken it; start DOS with an XMS driver (HIMEM.SYS), or without the EMS driver', 0
ems_device:      db 'EMMXXXX0'
msg_xms_refused: db 'the XMS driver refused the extended memory block', 0
msg_too_small:   db 'not enough extended memory for the program', 0
