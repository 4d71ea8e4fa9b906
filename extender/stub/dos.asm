; What the stub takes of DOS while the program runs, Ctrl-Break and the critical-error
; handler, and its own lines on standard error.

bits 16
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

; Ctrl-Break (and Ctrl-C) are ignored, so DOS goes on with what it did; the BIOS has left
; a key for the program all the same.
on_break:
        iret

; A critical error fails the DOS call, so the runtime sees an error and DOS stays whole.
on_critical_error:
        mov al, 3
        iret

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

old_int23:       dd 0
old_int24:       dd 0
vectors_taken:   db 0

msg_prefix:      db 'extender: ', 0
msg_line_end:    db 13, 10, 0
