; The A20 line without an XMS driver: asked, then enabled by port 92h or, failing that,
; by the keyboard controller's output port.

bits 16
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

port92_taken:    db 0
port92_before:   db 0
kbc_taken:       db 0

msg_a20:         db 'the A20 line cannot be enabled', 0
