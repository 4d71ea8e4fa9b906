; The processor check: a 486 or later with its floating-point unit, run, not emulated.

bits 16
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
        cli                             ; no handler runs between the write and the read
        pushfd                          ; (popfd below gives the interrupt flag back)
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

fpu_status:      dw 0

msg_not_386:     db 'extender: this program needs a 486 with a floating-point unit', 13, 10, '$'
msg_not_486:     db 'this program needs a 486 or later processor with a floating-point unit', 0
msg_no_fpu:      db 'this program needs a floating-point unit (a 486DX, or a 487 beside a 486SX)', 0
