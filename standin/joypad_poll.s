; A small program that polls the joypad in a tight loop, as many games do while they wait: about 260
; polls a frame, each selecting the direction lines, then the button lines, then neither (close to 800
; joypad register writes a frame) and reading the lines between. The vertical-blank interrupt draws: the
; background checkerboard scrolls one pixel a frame, faster while a direction is held, and the top row
; shows the last poll's eight buttons as black squares. It runs until stopped.
;
; 32 KiB image without a mapper; built by standin/CMakeLists.txt.

	.area _HEADER (ABS)

	.org 0x0040
	jp	vblank

	.org 0x0100
	nop
	jp	start

	.org 0x0104
	; Our own 48-byte header picture: diagonal stripes.
	.db 0x81,0x42,0x24,0x18,0x81,0x42,0x24,0x18,0x81,0x42,0x24,0x18
	.db 0x18,0x24,0x42,0x81,0x18,0x24,0x42,0x81,0x18,0x24,0x42,0x81
	.db 0x81,0x42,0x24,0x18,0x81,0x42,0x24,0x18,0x81,0x42,0x24,0x18
	.db 0x18,0x24,0x42,0x81,0x18,0x24,0x42,0x81,0x18,0x24,0x42,0x81

; High RAM cells.
PAD = 0x80      ; the last poll: buttons in the high nibble, directions in the low one, 1 = pressed
FRAME = 0x81    ; the scroll position
POLLS = 0x82    ; polls made, low byte

	.org 0x0150
start:
	di
	ld	sp, #0xDFFF
	; The LCD goes off only in vertical blank.
1$:	ldh	a, (0x44)
	cp	#144
	jr	c, 1$
	xor	a
	ldh	(0x40), a

	; Clear video RAM.
	ld	hl, #0x8000
	ld	bc, #0x2000
2$:	xor	a
	ld	(hl+), a
	dec	bc
	ld	a, b
	or	c
	jr	nz, 2$

	; Tile 1: a checker of colours 1 and 2; tile 2: solid colour 3.
	ld	hl, #0x8010
	ld	b, #4
3$:	ld	a, #0xF0
	ld	(hl+), a
	ld	a, #0x0F
	ld	(hl+), a
	ld	(hl+), a
	ld	a, #0xF0
	ld	(hl+), a
	dec	b
	jr	nz, 3$
	ld	b, #16
	ld	a, #0xFF
4$:	ld	(hl+), a
	dec	b
	jr	nz, 4$

	; The map: tile 1 on every other cell, shifted by one on every other row.
	ld	hl, #0x9800
5$:	ld	a, l
	ld	c, a
	swap	a
	rrca
	xor	c
	and	#1
	ld	(hl+), a
	ld	a, h
	cp	#0x9C
	jr	nz, 5$

	xor	a
	ldh	(PAD), a
	ldh	(FRAME), a
	ldh	(POLLS), a
	ldh	(0x42), a
	ldh	(0x43), a
	ld	a, #0xE4
	ldh	(0x47), a
	ld	a, #0x01
	ldh	(0xFF), a
	ld	a, #0x91
	ldh	(0x40), a
	xor	a
	ldh	(0x0F), a
	ei

main:
	call	read_pad
	ldh	(PAD), a
	ld	hl, #0xFF00 + POLLS
	inc	(hl)
	jr	main

; Returns the pressed buttons in A: Start, Select, B, A in bits 7-4, Down, Up, Left, Right in bits 3-0.
read_pad:
	ld	a, #0x20
	ldh	(0x00), a
	ldh	a, (0x00)
	ldh	a, (0x00)
	cpl
	and	#0x0F
	ld	b, a
	ld	a, #0x10
	ldh	(0x00), a
	ldh	a, (0x00)
	ldh	a, (0x00)
	ldh	a, (0x00)
	ldh	a, (0x00)
	cpl
	and	#0x0F
	swap	a
	or	b
	ld	b, a
	ld	a, #0x30
	ldh	(0x00), a
	ld	a, b
	ret

vblank:
	push	af
	push	bc
	push	hl
	; Scroll one pixel a frame, four while a direction is held.
	ldh	a, (PAD)
	and	#0x0F
	ld	b, #1
	jr	z, 1$
	ld	b, #4
1$:	ldh	a, (FRAME)
	add	a, b
	ldh	(FRAME), a
	ldh	(0x43), a
	ldh	(0x42), a
	; The top row of the map: one cell per button, solid while it is held.
	ldh	a, (PAD)
	ld	c, a
	ld	hl, #0x9800
	ld	b, #8
2$:	xor	a
	rl	c
	jr	nc, 3$
	ld	a, #2
3$:	ld	(hl+), a
	dec	b
	jr	nz, 2$
	pop	hl
	pop	bc
	pop	af
	reti
