; A small cartridge (MBC1, four banks) for the translator's own tests. It touches every kind of
; instruction the translator lowers: ALU, 16-bit and 0xCB operations on registers and on (HL), the
; HL-increment loads and stores, PUSH/POP AF, DAA, LD (nn),SP and the SP-relative forms, conditional and
; unconditional JR/JP/CALL/RET, RST into a translated vector, JP (HL), HALT woken by the timer interrupt,
; an overlapping instruction start, a loop closed by re-entries, calls into two switchable banks at the
; same address, the hooked CP 0xC0 at 0x327E and the OAM-DMA routine run from high RAM. It ends with
; LD B,B followed by a jump to itself. At 0x0320 it keeps an undefined opcode for the lock-up test.

        .area   _HEADER (ABS)

        .org    0x0000
        ret

        .org    0x0008
rst08:                                  ; RST 0x08: counts its calls in E
        inc     e
        ret

        .org    0x0050
        inc     d                       ; timer interrupt: counts in D
        reti

        .org    0x0100
        nop
        jp      main

        .org    0x0150
main:
        di
        ld      sp, #0xE000
        ld      hl, #0xC000
        ld      a, #0x3C
        ld      (hl), a
        ld      b, #0x12
        ld      c, #0x34
        ld      d, #0x00
        ld      e, #0x00
        ; 8-bit arithmetic with registers, immediates and (HL)
        add     a, b
        adc     a, #0x05
        sub     a, (hl)
        sbc     a, c
        and     a, #0xF7
        xor     a, b
        or      a, (hl)
        cp      a, #0x3E
        cp      a, c
        inc     a
        dec     b
        inc     (hl)
        dec     (hl)
        daa
        cpl
        scf
        ccf
        rlca
        rra
        ; 16-bit operations and the SP-relative forms
        ld      bc, #0x8FF0
        ld      de, #0x7011
        add     hl, bc
        add     hl, de
        inc     bc
        dec     de
        ld      (0xC010), sp
        add     sp, #-4
        ldhl    sp, #6
        ld      sp, hl
        ld      sp, #0xE000
        ; flags through the stack
        ld      a, #0x12
        push    af
        pop     bc
        ld      bc, #0x34F0
        push    bc
        pop     af
        ; the 0xCB page on registers and on (HL)
        ld      hl, #0xC001
        ld      (hl), #0x81
        rlc     (hl)
        rr      (hl)
        swap    (hl)
        bit     3, (hl)
        set     6, (hl)
        res     0, (hl)
        sra     b
        sla     c
        srl     d
        bit     7, a
        ; loads through HL with increment and decrement, the high page and (C)
        ld      hl, #0xC020
        ld      a, #0x55
        ld      (hl+), a
        ld      (hl-), a
        ld      a, (hl+)
        ld      a, (hl-)
        ldh     (0x80), a
        ldh     a, (0x80)
        ld      c, #0x81
        ldh     (c), a
        ldh     a, (c)
        ld      a, (0xC020)
        ld      (0xC021), a
        ld      de, #0xC022
        ld      (de), a
        ld      a, (de)
        ; a counted loop (local jump back)
        ld      b, #5
1$:     add     a, b
        dec     b
        jr      nz, 1$
        ; an overlapping start: the taken jump lands on the operand byte of LD C,n (0x0C = INC C); the
        ; path not taken decodes LD C,n itself
        ld      c, #0x10
        xor     a
        jr      z, ovl+1
ovl:    ld      c, #0x0C
        ld      a, c
        ; calls and returns, taken and not taken
        call    sub_inc
        xor     a
        call    nz, lockup              ; never taken: the static search still translates it
        call    nz, sub_inc
        call    z, sub_inc
        rst     0x08
        rst     0x08
        call    small
        ; JP (HL) into a routine the static search cannot see
        ld      hl, #hidden
        jp      (hl)
back:
        ; two switchable banks at the same address
        ld      a, #2
        ld      (0x2000), a
        call    0x4000
        ld      a, #3
        ld      (0x2000), a
        call    0x4000
        ; HALT, woken by the timer interrupt
        ld      a, #0x04
        ldh     (0xFF), a               ; IE: timer
        ld      a, #0xF0
        ldh     (0x05), a               ; TIMA
        ld      a, #0x05
        ldh     (0x07), a               ; TAC: on, 16 cycles
        xor     a
        ldh     (0x0F), a
        ei
        halt
        nop
        di
        ; the hooked immediate and the OAM-DMA routine copied to high RAM
        ld      a, #0x10
        call    hooked
        ld      hl, #dma_routine
        ld      c, #0xA0
        ld      b, #10
2$:     ld      a, (hl+)
        ldh     (c), a
        inc     c
        dec     b
        jr      nz, 2$
        call    0xFFA0
        ; a loop made of re-entries between two functions, longer than a frame
        ld      bc, #0x1000
        call    spin1
        ld      bc, #0x0001
        call    spin2
        ld      b, b
done:   jr      done

sub_inc:
        inc     a
        ret     nz
        dec     a
        ret

        .org    0x0280
spin1:  dec     bc
        jr      spin2
spin2:  ld      a, b
        or      a, c
        jr      nz, spin1
        ret

        .org    0x0300
hidden:
        ld      a, #0x77
        jp      back

        .org    0x0310
small:  ld      a, #0x77                ; a body of its own: a two-byte first instruction, then RET
        ret

dma_routine:
        .db     0x3E, 0xA1, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9

        .org    0x0320
lockup: .db     0xD3                    ; no SM83 instruction: the CPU locks here
        inc     a
        ret

        .org    0x327E
hooked: cp      a, #0xC0
        ret

        .area   _CODE_2
        ld      a, #0x22
        ld      (0xC030), a
        ret

        .area   _CODE_3
        ld      a, #0x33
        ld      (0xC031), a
        ret
