; The PIT wait, a far procedure the runtime calls in real mode.

bits 16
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
