; Stand-in DMG boot ROM (256 bytes, mapped at 0x0000-0x00FF).
;
; In the order a boot ROM works: set up the stack, clear video memory, turn on the sound unit, draw the
; cartridge's own header logo (0x0104-0x0133) into tile memory, scroll it down into view, play a
; two-note chime, check the header checksum (and lock up on a bad one), then put every register back into
; the state the runtime's reset without a boot ROM gives and unmap itself with the instruction at 0x00FE.
;
; Post-boot video memory: tile n+1 holds logo bytes 2n and 2n+1, each header byte doubled in both
; directions into four rows of the low bit plane; tile 0x19 holds the trademark mark; the tile map is
; all zero. The logo is shown through a temporary map that is cleared again before the hand-off.
;
; Hand-off timing: once the LCD is switched on for the last time every instruction up to 0x00FE takes a
; fixed time, so the picture unit arrives in line 145 as after a reset without a boot ROM: five cycles
; into the line instead of four, since the first line after switch-on takes 447 cycles and instructions
; take multiples of four, and no instruction boundary can tell the two apart. DIV is cleared exactly
; 0xABCC cycles before the hand-off, so the divider reads 0xABCC as after the reset. And the whole boot
; takes a whole number of 256-cycle periods (the chime's gap is chosen for that; nothing here depends on
; the cartridge), so the runtime's 256-cycle picture-unit catch-ups, which decide when a halted CPU sees
; a vertical blank, fall at the same points of the game's run as without a boot ROM.
;
; Registers that read back the same either way are left alone rather than written (P1, TAC, the sound
; registers the chime does not use), which keeps the code within its 256 bytes.

LOGO_SCROLL = 0x40      ; starting SCY (even: two lines a frame): the logo enters at the top and moves down
CHIME_GAP   = 9         ; frames between the two notes
CHIME_HOLD  = 32        ; frames the second note rings before the checksum
LCD_TO_DIV  = 789       ; delay loop count from the last LCD switch-on to the DIV clear
DIV_TO_END  = 1569      ; delay loop count from the DIV clear to the hand-off

        .area   _BOOT (ABS)
        .org    0x0000

start:
        ld      sp, #0xFFFE
        xor     a
        ld      hl, #0x9FFF
clear_vram:
        ld      (hl-), a
        bit     7, h
        jr      nz, clear_vram

        ; Sound on: channel 1 at 50 % duty with a fading envelope, both speakers at full volume.
        ld      a, #0x80
        ldh     (0x26), a               ; NR52
        ldh     (0x11), a               ; NR11
        ld      a, #0xF3
        ldh     (0x12), a               ; NR12
        ldh     (0x25), a               ; NR51
        ld      a, #0x77
        ldh     (0x24), a               ; NR50

        ; Logo: each header byte becomes four even VRAM bytes, high nibble first.
        ld      de, #0x0104
        ld      hl, #0x8010
logo_byte:
        ld      a, (de)
        ld      b, a
        ld      c, a
        call    double_nibble
        call    double_nibble
        inc     de
        ld      a, e
        cp      #0x34
        jr      nz, logo_byte

        ; Trademark tile right after the logo (0x8190), even bytes only.
        ld      de, #mark_tile
mark_byte:
        ld      a, (de)
        inc     de
        ld      (hl+), a
        inc     hl
        ld      a, e
        cp      #<(mark_tile + 8)
        jr      nz, mark_byte

        ; Display map: tiles 1-12 at 0x9904, the mark at 0x9910, tiles 13-24 at 0x9924.
        ld      a, #0x19
        ld      (0x9910), a
        ld      hl, #0x992F
        ld      a, #0x18
map_tile:
        ld      (hl-), a
        dec     a
        jr      z, map_done
        cp      #12
        jr      nz, map_tile
        ld      l, #0x0F
        jr      map_tile
map_done:

        ld      a, #0xFC
        ldh     (0x47), a               ; BGP
        ld      a, #LOGO_SCROLL
        ldh     (0x42), a               ; SCY
        ld      a, #0x91
        ldh     (0x40), a               ; LCD on, background from 0x9800 with tiles at 0x8000
scroll:
        ld      b, #1
        call    wait_frames
        ldh     a, (0x42)
        dec     a
        dec     a
        ldh     (0x42), a
        jr      nz, scroll

        ; Chime: C6, then G6, on channel 1. The second note is cut by its length counter after a quarter
        ; of a second, so every channel is off at the hand-off, as after a reset without a boot ROM.
        ld      a, #0x83
        ldh     (0x13), a               ; NR13
        ld      a, #0x87
        ldh     (0x14), a               ; NR14: trigger
        ld      b, #CHIME_GAP
        call    wait_frames
        ld      a, #0xAC
        ldh     (0x13), a
        ld      a, #0xC7
        ldh     (0x14), a               ; trigger with the length counter: the channel stops by itself
        ld      b, #CHIME_HOLD
        call    wait_frames

        ; Header checksum over 0x0134-0x014C; a mismatch locks up here, as the hardware does.
        ld      hl, #0x0134
        ld      b, #25
        xor     a
checksum:
        scf
        sbc     a, (hl)
        inc     hl
        dec     b
        jr      nz, checksum
        cp      (hl)
lock:
        jr      nz, lock
        jr      finish

; Doubles the next four bits taken from the top of B (and of C, which holds the same byte) into A,
; bit by bit, and stores A at (HL) and (HL+2); HL advances by 4. The set bit that A starts with
; falls out into the carry after the eighth shift and ends the loop.
double_nibble:
        ld      a, #1
1$:
        rl      b
        rla
        rl      c
        rla
        jr      nc, 1$
        ld      (hl+), a
        inc     hl
        ld      (hl+), a
        inc     hl
        ret

; Waits for the start of B frames: each round waits for line 144 and then for the line after it.
wait_frames:
        ldh     a, (0x44)
        cp      #144
        jr      nz, wait_frames
1$:
        ldh     a, (0x44)
        cp      #144
        jr      z, 1$
        dec     b
        jr      nz, wait_frames
        ret

mark_tile:
        .db     0x3C, 0x42, 0xB9, 0xA5, 0xB9, 0xA5, 0x42, 0x3C

finish:
        ld      b, #1
        call    wait_frames             ; in the vertical blank
        xor     a
        ldh     (0x40), a               ; LCD off
        ldh     (0x02), a               ; SC reads 0x7E
        ld      hl, #0x9900
clear_map:
        ld      (hl), a
        inc     l
        jr      nz, clear_map
        ldh     (0xFD), a               ; the return addresses the calls left on the stack
        ldh     (0xFC), a
        ld      a, #0x07
        ldh     (0x14), a               ; NR14: length counter off again, so it reads 0xBF
        ld      a, #0xE1
        ldh     (0x0F), a               ; IF
        ld      a, #0x91
        ldh     (0x40), a               ; LCD on: fixed timing from here to the hand-off
        ld      bc, #LCD_TO_DIV
1$:
        dec     bc
        ld      a, b
        or      c
        jr      nz, 1$
        ld      de, #0x00D8
        ld      hl, #0x014D
        ldh     (0x04), a               ; DIV = 0
        ld      bc, #DIV_TO_END
2$:
        dec     bc
        ld      a, b
        or      c
        jr      nz, 2$
        ld      bc, #0x0013
        ld      a, h
        add     a, #0xFF                ; A = 0 with Z, H and C set and N clear: F = 0xB0
        ld      a, h                    ; A = 0x01
        ldh     (0x50), a               ; unmap the boot ROM; execution goes on at 0x0100
