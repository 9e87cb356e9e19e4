; A cartridge that counts in A for a while and then runs into an undefined opcode, which locks the CPU:
; no instruction runs after it while time goes on.

        .area   _HEADER (ABS)

        .org    0x0100
        nop
        jp      main

        .org    0x0150
main:
        xor     a
        ld      b, #40
count:
        inc     a
        dec     b
        jr      nz, count
        .db     0xD3                    ; undefined
