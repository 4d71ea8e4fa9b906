; CPU exceptions: an entry for each of the 32 vectors, which leaves protected mode with the
; exception's vector and address, and the line that says which it was, on the text screen.

bits 32
; Each entry pushes a zero where the processor pushed no error code, then its vector.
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

bits 16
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

exception_vector: dd NO_EXCEPTION
exception_error: dd 0
exception_eip:   dd 0
exception_cs:    dd 0
line:            times 160 db 0

msg_exception:   db 'CPU exception ', 0
msg_name_open:   db 'h (', 0
msg_at:          db ') at CS:EIP ', 0
