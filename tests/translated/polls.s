; A cartridge that waits on LY in the four ways a game does: until line 144 (JR C), through the vertical
; blank (JR NC), until line 64 (JR NZ) and through it (JR Z), while channel 2 plays, the timer interrupts
; every 1,024 cycles and VBlank interrupts once a frame. A count in work RAM goes up once a pass; the
; handlers count in work RAM too, and the timer's notes the line it ran in. And it counts down in the two
; ways a game does: in a delay loop after each pass, through timer interrupts, and in the VBlank handler
; while OAM DMA from a high-RAM routine copies the sprite table at C100, which each pass changes.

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
        ld      hl, #dma_routine
        ld      de, #0xFFA0
        ld      b, #dma_routine_end - dma_routine
copy_routine:
        ld      a, (hl+)
        ld      (de), a
        inc     de
        dec     b
        jr      nz, copy_routine
        ld      hl, #0xC100
fill_sprites:
        ld      a, l
        ld      (hl+), a
        ld      a, l
        cp      #0xA0
        jr      nz, fill_sprites
        ld      a, #0x05
        ldh     (0xFF), a               ; IE: VBlank and timer
        xor     a
        ldh     (0x0F), a
        ei
loop:
        ldh     a, (0x44)
        cp      #0x90
        jr      c, loop                 ; until line 144
through_vblank:
        ldh     a, (0x44)
        cp      #0x90
        jr      nc, through_vblank      ; until line 0
to_line:
        ldh     a, (0x44)
        cp      #0x40
        jr      nz, to_line             ; until line 64
on_line:
        ldh     a, (0x44)
        cp      #0x40
        jr      z, on_line              ; until line 65
        ld      hl, #0xC203
        inc     (hl)
        ld      hl, #0xC100             ; the first sprite moves down a line a pass
        inc     (hl)
        ld      b, #0xF0
delay:
        dec     b
        jr      nz, delay               ; 3,840 cycles, with timer interrupts on the way
        ld      c, #2
short_delay:
        dec     c
        jr      nz, short_delay
        jr      loop

; OAM DMA from C100 and the wait for its 160 bytes, run from high RAM at FFA0.
dma_routine:
        ld      a, #0xC1
        ldh     (0x46), a
        ld      a, #0x28
dma_wait:
        dec     a
        jr      nz, dma_wait
        ret
dma_routine_end:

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
        call    0xFFA0
        pop     af
        reti
