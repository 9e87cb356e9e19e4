; Stand-in CGB boot ROM (2,304 bytes, mapped at 0x0000-0x00FF and 0x0200-0x08FF; 0x0100-0x01FF is the
; cartridge header, which the boot ROM does not cover).
;
; The same sequence as the DMG boot ROM: stack, video memory cleared in both banks, sound on, the
; cartridge's own header logo drawn and scrolled down, a two-note chime, the header checksum (a bad one
; locks up). Then everything that was used for the show is put back: video memory is cleared again and,
; in CGB mode, both palette memories return to white, because after a reset without a boot ROM a CGB
; machine has no logo in video memory.
;
; Mode: the machine runs a cartridge in CGB mode or in compatibility mode; VBK reads 0xFE in CGB mode and
; 0xFF in compatibility mode, so the boot ROM asks it rather than guessing from the header. In
; compatibility mode it leaves the palettes that the machine set up for the cartridge alone, writes the
; compatibility switch to KEY0, and hands over the registers of that mode (C is the title checksum for a
; licensee of 0x01, or 0x33 with "01", H:L depends on that checksum).
;
; Hand-off timing: from the last LCD switch-on every instruction up to 0x00FE takes a fixed time, so the
; picture unit is in line 145 as after a reset without a boot ROM (two cycles further, which no
; instruction boundary can tell apart), and DIV is cleared exactly 65,536 cycles before the hand-off,
; so the 16-bit divider has wrapped back to 0. Before that tail the boot ROM waits for a fixed point of
; the divider's 256-cycle period (the compatibility-mode paths take different times), so that the whole
; boot takes a whole number of 256-cycle periods and the runtime's 256-cycle picture-unit catch-ups,
; which decide when a halted CPU sees a vertical blank, fall at the same points of the game's run as
; without a boot ROM.

LOGO_SCROLL = 0x40
CHIME_GAP   = 8
CHIME_HOLD  = 32
LCD_TO_DIV  = 35        ; single loop count from the last LCD switch-on to the DIV clear
DIV_OUTER   = 53        ; nested loop counts from the DIV clear to the hand-off
DIV_INNER   = 76
SYNC_PAD    = 15        ; delay loop count after the divider sync, placing the hand-off on the reset's phase

        .area   _BOOT (ABS)
        .org    0x0000

start:
        ld      sp, #0xFFFE
        jp      main

; The timed tail. Entered with A = 0x91 and C, D, E, H, L already holding their hand-off values.
        .org    0x00E7
tail:
        ldh     (0x40), a               ; LCD on: fixed timing from here to the hand-off
        nop
        ld      a, #LCD_TO_DIV
1$:
        dec     a
        jr      nz, 1$
        ldh     (0x04), a               ; DIV = 0
        ld      b, #DIV_OUTER
2$:
        ld      a, #DIV_INNER
3$:
        dec     a
        jr      nz, 3$
        dec     b
        jr      nz, 2$                  ; B = 0
        xor     a                       ; F = 0x80
        ld      a, #0x11
        ldh     (0x50), a               ; unmap the boot ROM; execution goes on at 0x0100

        .org    0x0200
main:
        ; Clear both video memory banks (in compatibility mode the bank select is ignored and bank 0 is
        ; simply cleared twice).
        ld      a, #1
        ldh     (0x4F), a
        call    clear_vram
        xor     a
        ldh     (0x4F), a
        call    clear_vram

        ; Sound on: channel 1 at 50 % duty with a fading envelope, both speakers at full volume.
        ld      a, #0x80
        ldh     (0x26), a               ; NR52
        ldh     (0x11), a               ; NR11
        ld      a, #0xF3
        ldh     (0x12), a               ; NR12
        ldh     (0x25), a               ; NR51
        ld      a, #0x77
        ldh     (0x24), a               ; NR50

        ; Logo tiles from 0x8010 and the trademark tile at 0x8190, as on DMG hardware.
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
        ld      de, #mark_tile
        ld      b, #8
mark_byte:
        ld      a, (de)
        inc     de
        ld      (hl+), a
        inc     hl
        dec     b
        jr      nz, mark_byte

        ; Display map: tiles 1-12 at 0x9904, the mark at 0x9910, tiles 13-24 at 0x9924.
        ld      hl, #0x9904
        ld      a, #1
        call    map_row
        ld      (hl), #0x19
        ld      l, #0x24
        call    map_row

        ; Colours: in CGB mode background palette 0 becomes white with a teal logo; in compatibility mode
        ; the machine's own palettes stay and BGP picks the shades.
        ld      a, #0xFC
        ldh     (0x47), a               ; BGP
        call    is_compat
        jr      z, colours_done
        ld      a, #0x80
        ldh     (0x68), a               ; BCPS: index 0, auto-increment
        ld      hl, #logo_palette
        ld      b, #8
1$:
        ld      a, (hl+)
        ldh     (0x69), a
        dec     b
        jr      nz, 1$
colours_done:

        ld      a, #LOGO_SCROLL
        ldh     (0x42), a               ; SCY
        ld      a, #0x91
        ldh     (0x40), a               ; LCD on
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

        ; Put back what the show used. LCD off in the vertical blank, video memory cleared.
        ld      b, #1
        call    wait_frames
        xor     a
        ldh     (0x40), a               ; LCD off
        ldh     (0x42), a               ; SCY (already 0 after the scroll)
        call    clear_vram

        call    is_compat
        jr      nz, cgb_mode

        ; Compatibility mode: the switch to KEY0, then C = title checksum when the licensee asks for it,
        ; and H:L by that checksum.
        ld      a, #0x04
        ldh     (0x4C), a               ; KEY0
        ld      c, #0
        ld      a, (0x014B)
        cp      #0x01
        jr      z, title_sum
        cp      #0x33
        jr      nz, title_done
        ld      a, (0x0144)
        cp      #0x30
        jr      nz, title_done
        ld      a, (0x0145)
        cp      #0x31
        jr      nz, title_done
title_sum:
        ld      hl, #0x0134
        ld      b, #16
        xor     a
1$:
        add     a, (hl)
        inc     hl
        dec     b
        jr      nz, 1$
        ld      c, a
title_done:
        ld      hl, #0x007C
        ld      a, c
        cp      #0x43
        jr      z, 2$
        cp      #0x58
        jr      nz, 3$
2$:
        ld      hl, #0x991A
3$:
        ld      de, #0x0008
        jr      registers_done

cgb_mode:
        ; CGB mode: both palette memories back to white (the index wraps to 0 with auto-increment on),
        ; the CGB-only registers to their hand-off values.
        ld      a, #0x80
        ldh     (0x68), a               ; BCPS
        ldh     (0x6A), a               ; OCPS
        ld      b, #32
1$:
        ld      a, #0xFF                ; white, 0x7FFF, low byte first
        ldh     (0x69), a
        ldh     (0x6B), a
        ld      a, #0x7F
        ldh     (0x69), a
        ldh     (0x6B), a
        dec     b
        jr      nz, 1$
        ld      a, #0xFF
        ; One general-purpose HDMA block from 0xFFE0 to 0x9FE0 leaves the HDMA registers as the reset has
        ; them wherever a write can reach that: HDMA1 0xFF (the source has moved on to 0xFFF0) and HDMA5
        ; reading 0xFF (no transfer). The block lands in video memory, which is cleared once more.
        ldh     (0x51), a               ; HDMA1: source 0xFFE0
        ld      a, #0xE0
        ldh     (0x52), a               ; HDMA2
        ldh     (0x54), a               ; HDMA4: destination 0x9FE0
        ld      a, #0x1F
        ldh     (0x53), a               ; HDMA3
        xor     a
        ldh     (0x55), a               ; HDMA5: one block, at once
        call    clear_vram
        xor     a
        ldh     (0x4F), a               ; VBK
        ldh     (0x56), a               ; RP
        ld      c, a
        ld      de, #0xFF56
        ld      hl, #0x000D

registers_done:
        ld      a, #0x07
        ldh     (0x14), a               ; NR14: length counter off again, so it reads 0xBF
        ld      a, #0x03
        ldh     (0x02), a               ; SC reads 0x7F
        ld      a, #0xF8
        ldh     (0x07), a               ; TAC
        ld      a, #0xE1
        ldh     (0x0F), a               ; IF

        ; The paths above take different times. From here on nothing may: meet the divider at a fixed
        ; point of its 256-cycle period first, keeping C, D, E, H and L on the stack meanwhile.
        push    bc
        push    de
        push    hl
        call    sync_div
        pop     hl
        pop     de
        pop     bc
        ld      a, #SYNC_PAD
1$:
        dec     a
        jr      nz, 1$
        nop
        xor     a                       ; clear what the calls and pushes left on the stack
        ldh     (0xF6), a
        ldh     (0xF7), a
        ldh     (0xF8), a
        ldh     (0xF9), a
        ldh     (0xFA), a
        ldh     (0xFB), a
        ldh     (0xFC), a
        ldh     (0xFD), a
        ld      a, #0x91
        jp      tail

; Returns at a fixed point of the divider's 256-cycle period, wherever in it it was called: a coarse
; wait for DIV to change (which ends 0 to 24 cycles after the change), then three reads of DIV placed at
; the next three changes, each of which, when the change has not come yet, adds 12, 8 and then 4 cycles.
; The divider runs from the reset on: nothing before the hand-off tail writes DIV.
sync_div:
        ldh     a, (0x04)
        ld      b, a
1$:
        ldh     a, (0x04)
        cp      b
        jr      z, 1$
        ld      b, a
        ld      a, #13                  ; 216 cycles
2$:
        dec     a
        jr      nz, 2$
        nop
        ldh     a, (0x04)
        cp      b
        jr      nz, 3$
        nop
        nop
        nop
        nop
3$:
        inc     b
        ld      a, #13                  ; 216 cycles
4$:
        dec     a
        jr      nz, 4$
        nop
        ldh     a, (0x04)
        cp      b
        jr      nz, 5$
        nop
        nop
        nop
5$:
        inc     b
        ld      a, #13                  ; 220 cycles
6$:
        dec     a
        jr      nz, 6$
        nop
        nop
        ldh     a, (0x04)
        cp      b
        jr      nz, 7$
        nop
        nop
7$:
        ret

; Z set in compatibility mode (VBK reads 0xFF there), clear in CGB mode.
is_compat:
        ldh     a, (0x4F)
        inc     a
        ret

; Clears 0x8000-0x9FFF of the selected bank.
clear_vram:
        xor     a
        ld      hl, #0x9FFF
1$:
        ld      (hl-), a
        bit     7, h
        jr      nz, 1$
        ret

; Writes the 12 tile numbers A, A+1, ... from HL on.
map_row:
        ld      b, #12
1$:
        ld      (hl+), a
        inc     a
        dec     b
        jr      nz, 1$
        ret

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

; Background palette 0 while the logo shows: white, teal, and two unused dark entries.
logo_palette:
        .dw     0x7FFF, 0x7280, 0x2108, 0x0000

        .org    0x08FF
        .db     0x00
