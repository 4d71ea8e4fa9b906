; SCREEN.COM, for the DOS tests: the video mode the BIOS says it is in ("mode 03"), then
; the 25 rows of the text screen, each without its trailing spaces, on standard output, or
; into the file its command line names (SCREEN.COM SCREEN.TXT), which it creates and
; closes itself: a PC whose shell redirects output unreliably then needs no redirection.
;
;   nasm -f bin screen.asm -o SCREEN.COM

        cpu 386
        org 100h

        cld
        mov si, 81h                     ; the command line, up to its CR
.skip:  lodsb
        cmp al, ' '
        je .skip
        cmp al, 13
        je .begin
        lea dx, [si - 1]                ; a name: up to a space or the end
.name:  lodsb
        cmp al, ' '
        je .named
        cmp al, 13
        jne .name
.named: mov byte [si - 1], 0
        mov ah, 3Ch                     ; created, or emptied
        xor cx, cx
        int 21h
        jnc .opened
        mov ax, 4C01h
        int 21h
.opened:
        mov [output], ax
.begin:
        mov ah, 0Fh                     ; AL: the current video mode
        int 10h
        mov bl, al
        mov di, line
        mov si, mode_text
        call append
        mov al, bl
        mov ah, al
        shr al, 4
        call hex_digit
        mov al, ah
        and al, 0Fh
        call hex_digit
        call write_line

        mov dx, 25
        xor bp, bp                      ; where the row starts on the screen
.row:   push ds
        mov ax, 0B800h
        mov ds, ax
        mov si, bp
        mov di, line
        mov cx, 80
.cell:  lodsw                           ; the character, and its attribute
        mov [es:di], al
        inc di
        loop .cell
        pop ds
        mov bp, si
.trim:  cmp di, line
        je .write
        cmp byte [di - 1], ' '
        jne .write
        dec di
        jmp .trim
.write: push dx
        push bp
        call write_line
        pop bp
        pop dx
        dec dx
        jnz .row
        mov bx, [output]
        cmp bx, 1
        je .done
        mov ah, 3Eh                     ; the file closed here, not left to DOS
        int 21h
.done:  mov ax, 4C00h
        int 21h

; The text at SI onto DI.
append: lodsb
        test al, al
        jz .done
        stosb
        jmp append
.done:  ret

hex_digit:
        add al, '0'
        cmp al, '9'
        jbe .put
        add al, 'A' - '9' - 1
.put:   stosb
        ret

; The line from `line` to DI, and CR LF.
write_line:
        mov al, 13
        stosb
        mov al, 10
        stosb
        mov cx, di
        sub cx, line
        mov dx, line
        mov bx, [output]
        mov ah, 40h
        int 21h
        ret

output:    dw 1                        ; standard output, or the named file
mode_text: db 'mode ', 0
line:      times 84 db 0
