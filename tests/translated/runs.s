; A cartridge whose main loop is made of runs of instructions that the translator may charge at once:
; register work, loads and stores in work RAM and high RAM, a load through (BC) that reads DIV through
; the bus for 64 passes and then work RAM directly for 64, a conditional jump inside a run that is taken
; on every other pass, a push and pop on a stack in work RAM, a run falling into a call whose callee's run
; falls into its return, and a conditional jump closing the loop; every 64 passes a push and pop on a stack
; in VRAM, and a call and return on a stack in echo RAM, which go through the bus.
; Sound channel 2 plays throughout (a sample falls due about every 95 cycles), the timer interrupts every
; 1,024 cycles and VBlank interrupts once a frame; both handlers count in work RAM, and the timer's notes
; the value of LY when it runs.

        .area   _HEADER (ABS)

        .org    0x0040
        jp      on_vblank

        .org    0x0050
        jp      on_timer

        .org    0x0100
        nop
        jp      main

        .org    0x0150
main:
        di
        ld      sp, #0xDFF0
        ld      a, #0x80
        ldh     (0x26), a               ; NR52: sound on
        ld      a, #0x77
        ldh     (0x24), a               ; NR50: full volume on both sides
        ld      a, #0x22
        ldh     (0x25), a               ; NR51: channel 2 on both sides
        ld      a, #0x80
        ldh     (0x16), a               ; NR21: half duty
        ld      a, #0xF0
        ldh     (0x17), a               ; NR22: volume 15, no envelope
        ld      a, #0xC0
        ldh     (0x18), a               ; NR23
        ld      a, #0x87
        ldh     (0x19), a               ; NR24: trigger
        ld      a, #0xFF
        ldh     (0x06), a               ; TMA
        ld      a, #0x04
        ldh     (0x07), a               ; TAC: on, 1,024 cycles a step
        ld      a, #0x05
        ldh     (0xFF), a               ; IE: VBlank and timer
        xor     a
        ldh     (0x0F), a
        ld      bc, #0xFF04             ; DIV
        ld      de, #0xC100
        ld      hl, #0xC000
        ei
loop:
        ld      a, (hl+)                ; work RAM
        add     a, e
        ld      (de), a                 ; work RAM
        inc     e
        bit     0, e
        jr      z, even                 ; inside a run: taken on every other pass
        rlca
even:
        xor     a, l
        ld      (hl), a
        ld      a, (bc)                 ; DIV through the bus, or work RAM
        add     a, (hl)
        ldh     (0x90), a               ; high RAM
        push    de                      ; the stack in work RAM: made in place
        swap    a
        pop     de
        call    mix                     ; a run falls into the call, the callee's run into its return
        ld      h, #0xC0
        ld      a, l
        and     a, #0x3F
        jr      nz, loop
        ldh     a, (0x90)
        ld      (0xC280), a
        ld      a, b
        xor     a, #0x3D                ; (BC) turns between DIV and work RAM at 0xC204
        ld      b, a
        di
        ld      sp, #0x9F00             ; the stack in VRAM: through the bus, 0xFF while drawing
        ld      a, l
        push    af
        xor     a, e
        pop     af
        ld      (0xC281), a
        ld      sp, #0xFDF0             ; the stack in echo RAM: the call and the return through the bus
        ld      a, l
        call    mix
        ld      (0xC282), a
        ld      sp, #0xDFF0
        ei
        jr      loop

mix:
        rlca
        xor     a, d
        ret

on_timer:
        push    af
        ld      a, (0xC200)
        inc     a
        ld      (0xC200), a
        ldh     a, (0x44)               ; LY
        ld      (0xC201), a
        pop     af
        reti

on_vblank:
        push    af
        ld      a, (0xC202)
        inc     a
        ld      (0xC202), a
        pop     af
        reti
