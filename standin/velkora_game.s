; Velkora stand-in cartridge: a small side-scrolling game of our own, written so that every hook of the
; game module finds the memory layout and the code sites it expects. Assembled twice: velkora.s sets
; DX = 0 (the monochrome release), velkora_dx.s sets DX = 1 (the colour edition, CGB only).
;
; Layout (world 4,096 x 768 pixels, 16x16 blocks):
;   high RAM   FF80.. frame variables, FF9B mode byte, FFA0 OAM-DMA routine, FFC4..FFC7 emitted object,
;              FFC8 camera y, FFCA camera x (little-endian words), FFD0..FFE2 metasprite arguments
;   cart RAM   A000 save block, A010..A0FF stack, A100 shadow OAM, A300 enemy slots, A400 column
;              buffers, A600 block tiles, A880/A890 fireball slots, A960 page flags, AB00 spawn table,
;              AF00..AF1F spawn and activity variables, B000.. level map rows 0-15
;   work RAM   C000 level map rows 16-31, D000 (bank 1) rows 32-47; D000 of bank 2 tile attributes (DX)

	.macro AT base, addr
	.ds	(addr - 0x4000) - (. - base)
	.endm

; ---- Hardware registers ---------------------------------------------------------------------------------
P1	= 0x00
NR10	= 0x10
NR11	= 0x11
NR12	= 0x12
NR13	= 0x13
NR14	= 0x14
NR41	= 0x20
NR42	= 0x21
NR43	= 0x22
NR44	= 0x23
NR50	= 0x24
NR51	= 0x25
NR52	= 0x26
LCDC	= 0x40
STAT	= 0x41
SCY	= 0x42
SCX	= 0x43
LY	= 0x44
BGP	= 0x47
OBP0	= 0x48
OBP1	= 0x49
WY	= 0x4A
WX	= 0x4B
VBK	= 0x4F
BCPS	= 0x68
BCPD	= 0x69
OCPS	= 0x6A
OCPD	= 0x6B
SVBK	= 0x70
IF	= 0x0F
IE	= 0xFF

MBC_RAM_ENABLE	= 0x0000
MBC_ROM_BANK	= 0x2000

; ---- High RAM variables ---------------------------------------------------------------------------------
h_vblank	= 0x80
h_held		= 0x81	; bits 0-3 A, B, select, start; bits 4-7 right, left, up, down
h_pressed	= 0x82
h_frame		= 0x83
h_bank		= 0x84
h_px_lo		= 0x85	; player world x
h_px_hi		= 0x86
h_pdir		= 0x87	; 0 right, 1 left
h_left_lo	= 0x88	; world x of the screen's left column
h_left_hi	= 0x89
h_oam		= 0x8A	; next free shadow-OAM byte
h_score_lo	= 0x8B	; BCD
h_score_hi	= 0x8C
h_paused	= 0x8D
h_title		= 0x8E	; frames left on the title
h_tmp0		= 0x8F
h_range96	= 0x90	; 4 bytes: high (big-endian), low (big-endian)
h_range160	= 0x94
h_edge_r_hi	= 0x98
h_edge_r_lo	= 0x99
h_edge_l_hi	= 0x9A
h_mode		= 0x9B	; 0 title, 4 play, 8 paused
h_edge_l_lo	= 0x9C
h_tmp1		= 0x9D
h_tmp2		= 0x9E
h_tmp3		= 0x9F
HRAM_DMA	= 0xFFA0
h_sy		= 0xC4
h_sx		= 0xC5
h_kind		= 0xC6
h_pal		= 0xC7
h_cam_y		= 0xC8	; little-endian word
h_cam_x		= 0xCA	; little-endian word
h_ox_hi		= 0xD0	; metasprite origin x, big-endian
h_ox_lo		= 0xD1
h_oy_hi		= 0xD3	; metasprite origin y, big-endian
h_oy_lo		= 0xD4
h_ms_index	= 0xDB
h_ms_attr0	= 0xDC
h_ms_attr1	= 0xDD
h_ms_attr2	= 0xDE
h_ms_stop	= 0xE2
h_ms_flags	= 0xE3
h_col_lo	= 0xE4	; column being built
h_col_hi	= 0xE5
h_slot		= 0xE6

; ---- Cartridge RAM --------------------------------------------------------------------------------------
SAVE_MAGIC0	= 0xA000
SAVE_MAGIC1	= 0xA001
SAVE_HI_LO	= 0xA002
SAVE_HI_HI	= 0xA003
SAVE_BOOTS	= 0xA004
STACK_TOP	= 0xA100
SHADOW_OAM	= 0xA100
FB_DIR		= 0xA212	; candidate fireball: direction, y low, x low
LEVEL_KEY_HI	= 0xA258
FB_Y_LO		= 0xA25D
FB_X_LO		= 0xA25F
BONUS		= 0xA28B
OFFSCREEN_X	= 0xA2B1
ENEMIES		= 0xA300	; 4 slots of 16 bytes: active, x lo, x hi, y, dir, kind, variant
ENEMY_COUNT	= 4
COLBUF_L	= 0xA400	; 18 tiles
COLBUF_R	= 0xA412
ATTRBUF_L	= 0xA424
ATTRBUF_R	= 0xA436
COLDST_L	= 0xA448	; VRAM address, little-endian
COLDST_R	= 0xA44A
COL_PENDING	= 0xA44C
SCORE_DIRTY	= 0xA44D
BLOCK_TILES	= 0xA600
LEVEL_KEY_LO	= 0xA80A
FIREBALL0	= 0xA880	; active, y (LE), x (LE), direction
FIREBALL1	= 0xA890
PAGE_FLAGS	= 0xA960
SPAWN_TABLE	= 0xAB00
SCAN_EDGE	= 0xAF00	; big-endian; 0xFF in the first byte: no scan
MS_TABLE_SEL	= 0xAF06
RANGE96		= 0xAF0A	; high (big-endian), low (big-endian)
EDGE_R		= 0xAF12	; big-endian
EDGE_L		= 0xAF14
RANGE160	= 0xAF1A
SPAWN_CURSOR	= 0xAF1E	; big-endian
LEVEL_MAP	= 0xB000

; ---- Code sites in the banks ----------------------------------------------------------------------------
LOGIC_ENTRY	= 0x4000	; bank 2
EMIT_PLAYER	= 0x52B3	; bank 1
EMIT_FB0	= 0x5D84
EMIT_FB1	= 0x5E38
EMIT_SPARK	= 0x5E56
MS_ENTRY	= 0x4000	; metasprite banks
MS_CLEAR	= 0x4300	; bank 3 (DX: bank 5): clear the shadow OAM and run the DMA
STREAM_ENTRY	= 0x4000	; bank 12: build the two edge columns
GEN_ENTRY	= 0x4003	; bank 12: generate the level map
BUILD_COL	= 0x4006	; bank 12: build one column into COLBUF_L
SOUND_ENTRY	= 0x4000	; bank 26: pause toggle with OAM refresh
BANK_LOGIC	= 2
BANK_EMIT	= 1
BANK_STREAM	= 12
BANK_SOUND	= 26
	.if DX
BANK_CLEAR	= 5
	.else
BANK_CLEAR	= 3
	.endif

	.macro BANK n
	ld	a, #n
	ld	(MBC_ROM_BANK), a
	ldh	(h_bank), a
	.endm

; =========================================================================================================
; Bank 0
; =========================================================================================================
	.area _HEADER (ABS)

	.org 0x0000
	ret
	.org 0x0028
	; Jump table: the byte in A indexes the table of words that follows the RST.
	add	a, a
	pop	hl
	ld	e, a
	ld	d, #0
	add	hl, de
	ld	e, (hl)
	inc	hl
	ld	d, (hl)
	ld	l, e
	ld	h, d
	jp	(hl)

	.org 0x0040
	jp	vblank_handler

	.org 0x0100
	nop
	jp	0x0150

	.org 0x0104
	; Our own 48-byte header picture: the letters V and K on a lattice.
	.db 0xC6,0x6C,0x38,0x10,0xC6,0xCC,0xD8,0xF0,0xD8,0xCC,0xC6,0x00
	.db 0x11,0x22,0x44,0x88,0x11,0x22,0x44,0x88,0x11,0x22,0x44,0x88
	.db 0x88,0x44,0x22,0x11,0x88,0x44,0x22,0x11,0x88,0x44,0x22,0x11
	.db 0x0F,0xF0,0x0F,0xF0,0x3C,0xC3,0x3C,0xC3,0x66,0x99,0x66,0x99

	.org 0x0150
	jp	init
	nop

	.org 0x0154
vblank_handler:
	push	af
	push	bc
	push	de
	push	hl
	ld	a, (COL_PENDING)
	or	a
	jr	z, 1$
	call	copy_columns
	xor	a
	ld	(COL_PENDING), a
1$:
	ld	a, (SCORE_DIRTY)
	or	a
	jr	z, 2$
	call	draw_score
	xor	a
	ld	(SCORE_DIRTY), a
2$:
	ldh	a, (h_left_lo)
	ldh	(SCX), a
	call	HRAM_DMA
	ld	a, #1
	ldh	(h_vblank), a
	pop	hl
	pop	de
	pop	bc
	pop	af
	reti

; Copies the two built columns (and, in the colour edition, their attributes) into the background map.
copy_columns:
	ld	hl, #COLDST_L
	ld	a, (hl+)
	ld	h, (hl)
	ld	l, a
	ld	de, #COLBUF_L
	call	copy_column
	ld	hl, #COLDST_R
	ld	a, (hl+)
	ld	h, (hl)
	ld	l, a
	ld	de, #COLBUF_R
	call	copy_column
	.if DX
	ld	a, #1
	ldh	(VBK), a
	ld	hl, #COLDST_L
	ld	a, (hl+)
	ld	h, (hl)
	ld	l, a
	ld	de, #ATTRBUF_L
	call	copy_column
	ld	hl, #COLDST_R
	ld	a, (hl+)
	ld	h, (hl)
	ld	l, a
	ld	de, #ATTRBUF_R
	call	copy_column
	xor	a
	ldh	(VBK), a
	.endif
	ret

; 18 bytes from DE down one map column at HL.
copy_column:
	ld	b, #18
	ld	a, h
	or	l
	ret	z
1$:
	ld	a, (de)
	inc	de
	ld	(hl), a
	ld	a, l
	add	a, #32
	ld	l, a
	jr	nc, 2$
	inc	h
2$:
	dec	b
	jr	nz, 1$
	ret

; Score digits into the status window: "SCORE ddd HIddd" on window row 0, laid out for the wide view,
; which draws columns 0-14 at the left, the last five columns at the right edge and repeats column 4
; between them: column 4 is a blank, and the high score stands in columns 15-19.
draw_score:
	ld	hl, #0x9C0B
	ldh	a, (h_score_hi)
	call	put_digit_lo
	ldh	a, (h_score_lo)
	call	put_digits
	ld	hl, #0x9C11
	ld	a, (SAVE_HI_HI)
	call	put_digit_lo
	ld	a, (SAVE_HI_LO)
	call	put_digits
	ret

put_digits:
	push	af
	swap	a
	call	put_digit_lo
	pop	af
put_digit_lo:
	and	#0x0F
	add	a, #0x10
	ld	(hl+), a
	ret

read_joypad:
	ld	a, #0x20
	ldh	(P1), a
	ldh	a, (P1)
	ldh	a, (P1)
	cpl
	and	#0x0F
	swap	a
	ld	b, a
	ld	a, #0x10
	ldh	(P1), a
	ldh	a, (P1)
	ldh	a, (P1)
	ldh	a, (P1)
	ldh	a, (P1)
	cpl
	and	#0x0F
	or	b
	ld	b, a
	ld	a, #0x30
	ldh	(P1), a
	ldh	a, (h_held)
	cpl
	and	b
	ldh	(h_pressed), a
	ld	a, b
	ldh	(h_held), a
	ret

init:
	di
	ld	a, #0x0A
	ld	(MBC_RAM_ENABLE), a
	ld	sp, #STACK_TOP
	BANK	1
	call	lcd_off
	.if DX
	call	load_palettes
	call	load_tile_attrs
	.endif
	; The OAM-DMA routine lives in high RAM so it can run while DMA blocks the rest of the bus.
	ld	hl, #dma_routine
	ld	de, #HRAM_DMA
	ld	b, #10
	call	copy_small
	call	clear_hram_vars
	call	load_tiles
	call	clear_maps
	call	init_cart_ram
	call	init_save
	BANK	BANK_STREAM
	call	GEN_ENTRY
	BANK	BANK_CLEAR
	call	MS_CLEAR
	BANK	0x01
	; Player and camera.
	ld	a, #120
	ldh	(h_px_lo), a
	xor	a
	ldh	(h_px_hi), a
	ldh	(h_pdir), a
	ld	a, #72
	ldh	(h_cam_y), a
	xor	a
	ldh	(h_cam_y + 1), a
	call	update_camera
	call	draw_initial_screen
	call	draw_window_text
	ld	a, #1
	ld	(SCORE_DIRTY), a
	call	draw_score
	; Sound on, all channels to both sides.
	ld	a, #0x80
	ldh	(NR52), a
	ld	a, #0x77
	ldh	(NR50), a
	ld	a, #0xFF
	ldh	(NR51), a
	; Picture: status window at the bottom, 8 lines.
	ld	a, #0xE4
	ldh	(BGP), a
	ldh	(OBP0), a
	ld	a, #0xD0
	ldh	(OBP1), a
	ld	a, #0x88
	ldh	(WY), a
	ld	a, #7
	ldh	(WX), a
	xor	a
	ldh	(SCY), a
	ldh	a, (h_left_lo)
	ldh	(SCX), a
	ld	a, #60
	ldh	(h_title), a
	xor	a
	ldh	(h_mode), a
	ld	a, #0xE3
	ldh	(LCDC), a
	xor	a
	ldh	(IF), a
	ld	a, #0x01
	ldh	(IE), a
	ei

; The frame loop waits for the VBlank handler's flag by polling it, as the game's own loop does.
main_loop:
	ldh	a, (h_vblank)
	or	a
	jr	z, main_loop
	xor	a
	ldh	(h_vblank), a
	ldh	a, (h_frame)
	inc	a
	ldh	(h_frame), a
	call	read_joypad
	ldh	a, (h_title)
	or	a
	jr	z, 1$
	dec	a
	ldh	(h_title), a
	jr	nz, main_loop
	ld	a, #4
	ldh	(h_mode), a
	jr	main_loop
1$:
	BANK	BANK_SOUND
	call	SOUND_ENTRY
	ldh	a, (h_paused)
	or	a
	jr	nz, main_loop
	BANK	BANK_LOGIC
	call	LOGIC_ENTRY
	call	build_sprites
	BANK	BANK_STREAM
	call	STREAM_ENTRY
	ld	a, #1
	ld	(COL_PENDING), a
	BANK	0x01
	jp	main_loop

; Camera follows the player within the world; the screen's left column is camera x - 80.
update_camera:
	ldh	a, (h_px_lo)
	ld	l, a
	ldh	a, (h_px_hi)
	ld	h, a
	ld	de, #-80
	add	hl, de
	jr	c, 1$
	ld	hl, #0
1$:
	; left = max(px - 80, 0) limited to 4096 - 160
	ld	a, h
	cp	#0x0F
	jr	c, 3$
	jr	nz, 2$
	ld	a, l
	cp	#0x61
	jr	c, 3$
2$:
	ld	hl, #0x0F60
3$:
	ld	a, l
	ldh	(h_left_lo), a
	ld	a, h
	ldh	(h_left_hi), a
	ld	de, #80
	add	hl, de
	ld	a, l
	ldh	(h_cam_x), a
	ld	a, h
	ldh	(h_cam_x + 1), a
	ret

; Sprites: player and fireballs through the emitters in bank 1, enemies through the metasprite banks.
build_sprites:
	xor	a
	ldh	(h_oam), a
	BANK	BANK_EMIT
	ld	a, #0x01
	ldh	(h_kind), a
	ldh	a, (h_pdir)
	ldh	(h_pal), a
	ldh	a, (h_px_lo)
	ld	l, a
	ldh	a, (h_px_hi)
	ld	h, a
	call	world_to_oam_x
	ldh	(h_sx), a
	ld	a, #104 + 16
	ldh	(h_sy), a
	call	EMIT_PLAYER
	ld	a, (FIREBALL0)
	or	a
	jr	z, 1$
	ld	hl, #FIREBALL0
	call	fireball_oam
	call	EMIT_FB0
1$:
	ld	a, (FIREBALL1)
	or	a
	jr	z, 2$
	ld	hl, #FIREBALL1
	call	fireball_oam
	call	EMIT_FB1
2$:
	ldh	a, (h_score_lo)
	and	#0x01
	jr	z, 3$
	ld	a, #0x02
	ldh	(h_kind), a
	ld	a, #152
	ldh	(h_sx), a
	ld	a, #24
	ldh	(h_sy), a
	xor	a
	ldh	(h_pal), a
	call	EMIT_SPARK
3$:
	; Enemies, each drawn through the metasprite bank its variant names (the colour edition has four).
	xor	a
	ldh	(h_slot), a
4$:
	ldh	a, (h_slot)
	swap	a
	ld	l, a
	ld	h, #>ENEMIES
	ld	a, (hl)
	or	a
	jr	z, 6$
	inc	hl
	ld	a, (hl+)
	ldh	(h_ox_lo), a
	ld	a, (hl+)
	ldh	(h_ox_hi), a
	ld	a, (hl+)
	ldh	(h_oy_lo), a
	xor	a
	ldh	(h_oy_hi), a
	ld	a, (hl+)
	and	#1
	swap	a
	add	a, a
	ldh	(h_ms_attr0), a	; facing left flips x (attribute bit 5)
	ld	a, (hl+)
	ldh	(h_ms_index), a
	ld	a, (hl)
	ldh	(h_tmp2), a	; variant
	xor	a
	ldh	(h_ms_attr1), a
	ldh	(h_ms_attr2), a
	ldh	(h_ms_stop), a
	ldh	a, (h_tmp2)
	.if DX
	and	#3
	jr	z, 50$
	dec	a
	jr	z, 51$
	dec	a
	jr	z, 52$
	BANK	0x3A
	call	MS_ENTRY
	jr	6$
50$:
	BANK	0x03
	call	MS_ENTRY
	jr	6$
51$:
	BANK	0x23
	call	MS_ENTRY
	jr	6$
52$:
	BANK	0x28
	call	MS_ENTRY
	.else
	BANK	0x03
	call	MS_ENTRY
	.endif
6$:
	ldh	a, (h_slot)
	inc	a
	ldh	(h_slot), a
	cp	#ENEMY_COUNT
	jr	c, 4$
	; Hide the unused shadow-OAM entries.
	ldh	a, (h_oam)
	ld	l, a
	ld	h, #>SHADOW_OAM
7$:
	ld	a, l
	cp	#160
	jr	nc, 8$
	xor	a
	ld	(hl+), a
	jr	7$
8$:
	BANK	0x01
	ret

; HL = fireball slot; sets h_sy, h_sx and h_kind for the emitter. A fireball's sprite stands at
; (y - camera y + 70, x - camera x + 80) in object coordinates.
fireball_oam:
	inc	hl
	ld	a, (hl+)
	ld	b, a
	ldh	a, (h_cam_y)
	ld	c, a
	ld	a, b
	sub	c
	add	a, #70
	ldh	(h_sy), a
	inc	hl
	ld	b, (hl)
	ldh	a, (h_cam_x)
	ld	c, a
	ld	a, b
	sub	c
	add	a, #80
	ldh	(h_sx), a
	ldh	a, (h_frame)
	rrca
	rrca
	and	#0x03
	or	#0xB0
	ldh	(h_kind), a
	xor	a
	ldh	(h_pal), a
	ret

; HL = world x -> A = x - left + 8 (OAM x), 0 when off the screen.
world_to_oam_x:
	ldh	a, (h_left_lo)
	ld	e, a
	ldh	a, (h_left_hi)
	ld	d, a
	ld	a, l
	sub	e
	ld	l, a
	ld	a, h
	sbc	d
	ld	h, a
	jr	c, 1$
	or	a
	jr	nz, 1$
	ld	a, l
	cp	#168
	jr	nc, 1$
	add	a, #8
	ret
1$:
	xor	a
	ret

lcd_off:
	ldh	a, (LCDC)
	bit	7, a
	ret	z
1$:
	ldh	a, (LY)
	cp	#144
	jr	c, 1$
	xor	a
	ldh	(LCDC), a
	ret

; B bytes from HL to DE.
copy_small:
	ld	a, (hl+)
	ld	(de), a
	inc	de
	dec	b
	jr	nz, copy_small
	ret

; BC bytes from HL to DE.
copy_block:
	ld	a, (hl+)
	ld	(de), a
	inc	de
	dec	bc
	ld	a, b
	or	c
	jr	nz, copy_block
	ret

; BC bytes of A from HL.
fill_block:
	ld	e, a
1$:
	ld	a, e
	ld	(hl+), a
	dec	bc
	ld	a, b
	or	c
	jr	nz, 1$
	ret

clear_hram_vars:
	ld	hl, #0xFF80
	ld	b, #0x20
	xor	a
1$:
	ld	(hl+), a
	dec	b
	jr	nz, 1$
	ld	hl, #0xFFC0
	ld	b, #0x30
2$:
	ld	(hl+), a
	dec	b
	jr	nz, 2$
	ret

load_tiles:
	; Background and window tiles at 0x9000 (signed tile numbers 0-0x1F).
	ld	hl, #bg_tiles
	ld	de, #0x9000
	ld	bc, #bg_tiles_end - bg_tiles
	call	copy_block
	; Font: 1 bit per pixel, both planes the same (colour 3), tiles 0x10-0x27.
	ld	hl, #font
	ld	de, #0x9100
	ld	b, #(font_end - font)
1$:
	ld	a, (hl+)
	ld	(de), a
	inc	de
	ld	(de), a
	inc	de
	dec	b
	jr	nz, 1$
	; Object tiles at 0x8000.
	ld	hl, #obj_tiles
	ld	de, #0x8000
	ld	bc, #obj_tiles_end - obj_tiles
	jp	copy_block

clear_maps:
	ld	hl, #0x9800
	ld	bc, #0x0800
	xor	a
	call	fill_block
	.if DX
	ld	a, #1
	ldh	(VBK), a
	ld	hl, #0x9800
	ld	bc, #0x0400
	xor	a
	call	fill_block
	ld	hl, #0x9C00
	ld	bc, #0x0400
	ld	a, #0x04
	call	fill_block
	xor	a
	ldh	(VBK), a
	.endif
	ld	hl, #0x9C00
	ld	bc, #0x0400
	ld	a, #0x27
	jp	fill_block

draw_window_text:
	ld	hl, #window_text
	ld	de, #0x9C00
	ld	b, #20
	jp	copy_small

init_cart_ram:
	; Everything from the shadow OAM up to the level map starts cleared.
	ld	hl, #SHADOW_OAM
	ld	bc, #LEVEL_MAP - SHADOW_OAM
	xor	a
	call	fill_block
	ld	hl, #block_tile_table
	ld	de, #BLOCK_TILES
	ld	b, #block_tile_table_end - block_tile_table
	call	copy_small
	ld	hl, #spawn_records
	ld	de, #SPAWN_TABLE
	ld	bc, #spawn_records_end - spawn_records
	call	copy_block
	ld	a, #0x00
	ld	(LEVEL_KEY_HI), a
	ld	a, #0x01
	ld	(LEVEL_KEY_LO), a
	ld	a, #>SPAWN_TABLE
	ld	(SPAWN_CURSOR), a
	ld	a, #<SPAWN_TABLE
	ld	(SPAWN_CURSOR + 1), a
	ld	a, #0xFF
	ld	(SCAN_EDGE), a
	.if DX
	ld	a, #1
	ld	(MS_TABLE_SEL), a
	.endif
	ret

; The save block keeps the high score across runs and counts the boots.
init_save:
	ld	a, (SAVE_MAGIC0)
	cp	#'V
	jr	nz, 1$
	ld	a, (SAVE_MAGIC1)
	cp	#'K
	jr	z, 2$
1$:
	ld	a, #'V
	ld	(SAVE_MAGIC0), a
	ld	a, #'K
	ld	(SAVE_MAGIC1), a
	xor	a
	ld	(SAVE_HI_LO), a
	ld	(SAVE_HI_HI), a
	ld	(SAVE_BOOTS), a
2$:
	ld	a, (SAVE_BOOTS)
	inc	a
	ld	(SAVE_BOOTS), a
	ret

; With the LCD off, builds and copies every visible column plus one on each side.
draw_initial_screen:
	ldh	a, (h_left_lo)
	ld	l, a
	ldh	a, (h_left_hi)
	ld	h, a
	srl	h
	rr	l
	srl	h
	rr	l
	srl	h
	rr	l
	ld	a, l
	ldh	(h_col_lo), a
	ld	a, h
	ldh	(h_col_hi), a
	ld	a, #23
	ldh	(h_tmp3), a
1$:
	BANK	BANK_STREAM
	call	BUILD_COL
	BANK	0x01
	ld	hl, #COLDST_L
	ld	a, (hl+)
	ld	h, (hl)
	ld	l, a
	ld	de, #COLBUF_L
	call	copy_column
	.if DX
	ld	a, #1
	ldh	(VBK), a
	ld	hl, #COLDST_L
	ld	a, (hl+)
	ld	h, (hl)
	ld	l, a
	ld	de, #ATTRBUF_L
	call	copy_column
	xor	a
	ldh	(VBK), a
	.endif
	ldh	a, (h_col_lo)
	add	a, #1
	ldh	(h_col_lo), a
	ldh	a, (h_col_hi)
	adc	a, #0
	ldh	(h_col_hi), a
	ldh	a, (h_tmp3)
	dec	a
	ldh	(h_tmp3), a
	jr	nz, 1$
	ret

	.if DX
load_palettes:
	ld	a, #0x80
	ldh	(BCPS), a
	ld	hl, #bg_palettes
	ld	b, #64
1$:
	ld	a, (hl+)
	ldh	(BCPD), a
	dec	b
	jr	nz, 1$
	ld	a, #0x80
	ldh	(OCPS), a
	ld	hl, #obj_palettes
	ld	b, #64
2$:
	ld	a, (hl+)
	ldh	(OCPD), a
	dec	b
	jr	nz, 2$
	ret

; Colour attributes by tile id into work RAM bank 2.
load_tile_attrs:
	ld	a, #2
	ldh	(SVBK), a
	ld	hl, #tile_attr_table
	ld	de, #0xD000
	ld	bc, #256
	call	copy_block
	ld	a, #1
	ldh	(SVBK), a
	ret
	.endif

dma_routine:
	.db 0x3E, 0xA1, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9

window_text:
	; _ _ _ _ _ S C O R E _ 0 0 0 _ H I 0 0 0
	.db 0x27,0x27,0x27,0x27,0x27,0x20,0x21,0x22,0x23,0x24
	.db 0x27,0x10,0x10,0x10,0x27,0x25,0x26,0x10,0x10,0x10

; Block id -> four tile ids (top-left, top-right, bottom-left, bottom-right).
block_tile_table:
	.db 0x00,0x00,0x00,0x00	; 0 sky
	.db 0x04,0x05,0x06,0x07	; 1 cloud
	.db 0x01,0x01,0x02,0x02	; 2 ground top
	.db 0x02,0x02,0x02,0x02	; 3 ground
	.db 0x03,0x03,0x03,0x03	; 4 brick
block_tile_table_end:

; Spawn table: world x (big-endian), y, kind, variant, a spare byte; ended by x = 0xFFFF.
spawn_records:
	.db 0x01,0x2C, 104, 0, 0, 0
	.db 0x01,0xA4, 104, 1, 1, 0
	.db 0x02,0x30, 104, 0, 2, 0
	.db 0x02,0xBC, 104, 1, 3, 0
	.db 0x03,0x48, 104, 0, 0, 0
	.db 0x03,0xD4, 104, 1, 1, 0
	.db 0x04,0x60, 104, 0, 2, 0
	.db 0x04,0xEC, 104, 1, 3, 0
	.db 0x05,0x78, 104, 0, 0, 0
	.db 0x06,0x04, 104, 1, 1, 0
	.db 0x06,0x90, 104, 0, 2, 0
	.db 0x07,0x1C, 104, 1, 3, 0
	.db 0x07,0xA8, 104, 0, 0, 0
	.db 0x08,0x34, 104, 1, 1, 0
	.db 0x08,0xC0, 104, 0, 2, 0
	.db 0x09,0x4C, 104, 1, 3, 0
	.db 0x0A,0x00, 104, 0, 0, 0
	.db 0x0B,0x00, 104, 1, 1, 0
	.db 0x0C,0x00, 104, 0, 2, 0
	.db 0x0D,0x00, 104, 1, 3, 0
	.db 0x0E,0x00, 104, 0, 0, 0
	.db 0xFF,0xFF, 0, 0, 0, 0
spawn_records_end:

bg_tiles:
	; 0 sky
	.db 0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00
	; 1 ground top (grass over dirt)
	.db 0xFF,0xFF,0xFF,0x00,0x00,0xFF,0xAA,0x55,0x55,0xAA,0xAA,0x55,0x55,0xAA,0xFF,0x00
	; 2 dirt
	.db 0x55,0xAA,0xAA,0x55,0x55,0xAA,0xAA,0x55,0x55,0xAA,0xAA,0x55,0x55,0xAA,0xAA,0x55
	; 3 brick
	.db 0xFF,0xFF,0x81,0x7F,0x81,0x7F,0xFF,0xFF,0x18,0xF7,0x18,0xF7,0x18,0xF7,0xFF,0xFF
	; 4-7 cloud quadrants
	.db 0x00,0x00,0x07,0x07,0x1F,0x18,0x3F,0x20,0x7F,0x40,0x7F,0x40,0xFF,0x80,0xFF,0x80
	.db 0x00,0x00,0xE0,0xE0,0xF8,0x18,0xFC,0x04,0xFE,0x02,0xFE,0x02,0xFF,0x01,0xFF,0x01
	.db 0xFF,0x80,0xFF,0x80,0x7F,0x40,0x3F,0x20,0x1F,0x18,0x07,0x07,0x00,0x00,0x00,0x00
	.db 0xFF,0x01,0xFF,0x01,0xFE,0x02,0xFC,0x04,0xF8,0x18,0xE0,0xE0,0x00,0x00,0x00,0x00
bg_tiles_end:

font:
	; 0x10-0x19 digits 0-9
	.db 0x3C,0x66,0x6E,0x76,0x66,0x66,0x3C,0x00
	.db 0x18,0x38,0x18,0x18,0x18,0x18,0x7E,0x00
	.db 0x3C,0x66,0x06,0x1C,0x30,0x60,0x7E,0x00
	.db 0x3C,0x66,0x06,0x1C,0x06,0x66,0x3C,0x00
	.db 0x0C,0x1C,0x3C,0x6C,0x7E,0x0C,0x0C,0x00
	.db 0x7E,0x60,0x7C,0x06,0x06,0x66,0x3C,0x00
	.db 0x1C,0x30,0x60,0x7C,0x66,0x66,0x3C,0x00
	.db 0x7E,0x06,0x0C,0x18,0x30,0x30,0x30,0x00
	.db 0x3C,0x66,0x66,0x3C,0x66,0x66,0x3C,0x00
	.db 0x3C,0x66,0x66,0x3E,0x06,0x0C,0x38,0x00
	; 0x1A-0x1F unused
	.db 0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0
	.db 0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0
	; 0x20 S, 0x21 C, 0x22 O, 0x23 R, 0x24 E, 0x25 H, 0x26 I, 0x27 blank bar
	.db 0x3C,0x66,0x60,0x3C,0x06,0x66,0x3C,0x00
	.db 0x3C,0x66,0x60,0x60,0x60,0x66,0x3C,0x00
	.db 0x3C,0x66,0x66,0x66,0x66,0x66,0x3C,0x00
	.db 0x7C,0x66,0x66,0x7C,0x6C,0x66,0x66,0x00
	.db 0x7E,0x60,0x60,0x7C,0x60,0x60,0x7E,0x00
	.db 0x66,0x66,0x66,0x7E,0x66,0x66,0x66,0x00
	.db 0x3C,0x18,0x18,0x18,0x18,0x18,0x3C,0x00
	.db 0x00,0x00,0x00,0x00,0x00,0x00,0x00,0xFF
font_end:

obj_tiles:
	; 0 player, 1 player step, 2 enemy, 3 fireball, 4 fireball small, 5 spark
	.db 0x3C,0x3C,0x7E,0x42,0xFF,0xA5,0xFF,0x81,0x7E,0x7E,0x3C,0x24,0x66,0x66,0xC3,0xC3
	.db 0x3C,0x3C,0x7E,0x42,0xFF,0xA5,0xFF,0x81,0x7E,0x7E,0x3C,0x24,0x24,0x24,0x66,0x66
	.db 0x00,0x00,0x3C,0x3C,0x7E,0x5A,0xFF,0xFF,0xFF,0x81,0x7E,0x7E,0x24,0x24,0x66,0x66
	.db 0x00,0x00,0x18,0x18,0x3C,0x24,0x7E,0x5A,0x7E,0x5A,0x3C,0x24,0x18,0x18,0x00,0x00
	.db 0x00,0x00,0x00,0x00,0x18,0x18,0x3C,0x24,0x3C,0x24,0x18,0x18,0x00,0x00,0x00,0x00
	.db 0x81,0x81,0x42,0x42,0x24,0x24,0x18,0x18,0x18,0x18,0x24,0x24,0x42,0x42,0x81,0x81
obj_tiles_end:

	.if DX
bg_palettes:
	; 0 sky, 1 ground, 2 brick, 3 cloud, 4 status, 5-7 spare (RGB555, little-endian)
	.dw 0x7F18, 0x5EE0, 0x3E40, 0x0842
	.dw 0x7F18, 0x2B4A, 0x1184, 0x0421
	.dw 0x7F18, 0x1D5F, 0x0CB3, 0x0421
	.dw 0x7F18, 0x7FFF, 0x6318, 0x4210
	.dw 0x0000, 0x294A, 0x56B5, 0x7FFF
	.dw 0x7FFF, 0x56B5, 0x294A, 0x0000
	.dw 0x7FFF, 0x56B5, 0x294A, 0x0000
	.dw 0x7FFF, 0x56B5, 0x294A, 0x0000
obj_palettes:
	.dw 0x0000, 0x7FFF, 0x03FF, 0x001F
	.dw 0x0000, 0x7FFF, 0x5294, 0x7C00
	.dw 0x0000, 0x03FF, 0x021F, 0x001F
	.dw 0x0000, 0x7FFF, 0x56B5, 0x294A
	.dw 0x0000, 0x7FFF, 0x56B5, 0x294A
	.dw 0x0000, 0x7FFF, 0x56B5, 0x294A
	.dw 0x0000, 0x7FFF, 0x56B5, 0x294A
	.dw 0x0000, 0x7FFF, 0x56B5, 0x294A
tile_attr_table:
	.db 0x00,0x01,0x01,0x02,0x03,0x03,0x03,0x03, 0,0,0,0,0,0,0,0
	.db 0x04,0x04,0x04,0x04,0x04,0x04,0x04,0x04, 0x04,0x04,0x04,0x04,0x04,0x04,0x04,0x04
	.db 0x04,0x04,0x04,0x04,0x04,0x04,0x04,0x04, 0x04,0x04,0x04,0x04,0x04,0x04,0x04,0x04
	.ds 208
	.endif

; The fireball's removal test: C holds its screen x; the fireball leaves when that reaches 0xC0-0xCF
; (past the right edge moving right, or wrapped round moving left). HL points at the slot's direction
; byte. Returns A = 1 when the fireball was removed.
	.org 0x327A
fireball_check:
	ld	a, c
	and	#0xF0
	ld	b, a
	cp	#0xC0
	jr	z, 1$
	xor	a
	ret
1$:
	ld	a, l
	sub	#5
	ld	l, a
	xor	a
	ld	(hl), a
	inc	a
	ret

; The object activity ranges: four bytes each (high, low; big-endian) copied to high RAM. The read
; instruction stands at 0x3CAA (an LD A,(HL+) reads while pc holds its own address).
	.org 0x3CA0
read_range96:
	ld	hl, #RANGE96
	ld	de, #0xFF00 + h_range96
	ld	b, #4
	nop
	nop
range_loop:
	ld	a, (hl+)
	ld	(de), a
	inc	de
	dec	b
	jr	nz, range_loop
	ret
read_range160:
	ld	hl, #RANGE160
	ld	de, #0xFF00 + h_range160
	ld	b, #4
	jr	range_loop

	.org 0x3FFF
	.db 0x00

; =========================================================================================================
; Bank 1: emitted objects (player, fireballs, spark). Kind k finds its metasprite through the word at
; 0x4000 + 2k.
; =========================================================================================================
	.area _CODE_1
bank1:
emit_table:
	.dw ms_none, ms_player, ms_spark, ms_none
	.ds 0x160 - 8
	; 0xB0-0xB7 fireball frames
	.dw ms_fireball, ms_fireball_small, ms_fireball, ms_fireball_small
	.dw ms_fireball, ms_fireball_small, ms_fireball, ms_fireball_small
ms_none:
	.db 0x80
ms_player:
	.db 0xF8, 0x00, 0x00, 0x00
	.db 0x00, 0x00, 0x01, 0x00
	.db 0x80
ms_spark:
	.db 0x00, 0x00, 0x05, 0x00
	.db 0x80
ms_fireball:
	.db 0x00, 0x00, 0x03, 0x00
	.db 0x80
ms_fireball_small:
	.db 0x00, 0x00, 0x04, 0x00
	.db 0x80

; Writes the metasprite of h_kind at (h_sx, h_sy) into the shadow OAM; B = y, C = x.
emit_common:
	ld	c, a
	ldh	a, (h_kind)
	add	a, a
	ld	l, a
	ld	a, #0
	adc	a, #0x40
	ld	h, a
	ld	a, (hl+)
	ld	e, a
	ld	d, (hl)
1$:
	ld	a, (de)
	cp	#0x80
	ret	z
	ldh	a, (h_oam)
	cp	#160
	ret	nc
	ld	l, a
	ld	h, #>SHADOW_OAM
	ld	a, (de)
	inc	de
	add	a, b
	ld	(hl+), a
	ld	a, (de)
	inc	de
	add	a, c
	ld	(hl+), a
	ld	a, (de)
	inc	de
	ld	(hl+), a
	ld	a, (de)
	inc	de
	ld	(h_tmp0 + 0xFF00), a
	ldh	a, (h_pal)
	or	a
	ldh	a, (h_tmp0)
	jr	z, 2$
	or	#0x10
2$:
	ld	(hl+), a
	ld	a, l
	ldh	(h_oam), a
	jr	1$

	AT bank1, EMIT_PLAYER
	ldh	a, (h_sy)
	ld	b, a
	ldh	a, (h_sx)
	jp	emit_common

	AT bank1, EMIT_FB0
	ldh	a, (h_sy)
	ld	b, a
	ldh	a, (h_sx)
	jp	emit_common

	AT bank1, EMIT_FB1
	ldh	a, (h_sy)
	ld	b, a
	ldh	a, (h_sx)
	jp	emit_common

	AT bank1, EMIT_SPARK
	ldh	a, (h_sy)
	ld	b, a
	ldh	a, (h_sx)
	jp	emit_common

; =========================================================================================================
; Bank 2: game logic (player, camera, spawns, enemies, fireballs)
; =========================================================================================================
	.area _CODE_2
bank2:
	jp	logic_main

	; Spawn edges: the right edge (camera x + 112) and the left edge (camera x - 112), big-endian.
	AT bank2, 0x4087
spawn_edges:
	ld	a, (EDGE_R)
	ld	b, a
	nop
	nop
	ld	a, (EDGE_R + 1)
	ld	c, a
	ld	a, b
	ldh	(h_edge_r_hi), a
	ld	a, c
	ldh	(h_edge_r_lo), a
	jp	spawn_edges_left

	AT bank2, 0x40A6
spawn_edges_left:
	ld	a, (EDGE_L)
	ld	b, a
	nop
	nop
	ld	a, (EDGE_L + 1)
	ld	c, a
	ld	a, b
	ldh	(h_edge_l_hi), a
	ld	a, c
	ldh	(h_edge_l_lo), a
	ret

logic_main:
	call	move_player
	call	update_camera
	call	write_edges
	call	spawn_edges
	call	spawn_scan
	call	write_ranges
	call	read_range96
	call	read_range160
	call	update_enemies
	call	update_fireballs
	ret

move_player:
	ldh	a, (h_held)
	bit	4, a
	jr	z, 1$
	xor	a
	ldh	(h_pdir), a
	ldh	a, (h_px_lo)
	ld	l, a
	ldh	a, (h_px_hi)
	ld	h, a
	ld	de, #2
	add	hl, de
	ld	a, h
	cp	#0x0F
	jr	c, 3$
	ld	a, l
	cp	#0xF0
	jr	c, 3$
	ld	hl, #0x0FF0
	jr	3$
1$:
	bit	5, a
	ret	z
	ld	a, #1
	ldh	(h_pdir), a
	ldh	a, (h_px_lo)
	ld	l, a
	ldh	a, (h_px_hi)
	ld	h, a
	ld	de, #-2
	add	hl, de
	ld	a, h
	or	a
	jr	nz, 3$
	ld	a, l
	cp	#16
	jr	nc, 3$
	ld	hl, #16
3$:
	ld	a, l
	ldh	(h_px_lo), a
	ld	a, h
	ldh	(h_px_hi), a
	ret

; DE = camera x.
load_camera:
	ldh	a, (h_cam_x)
	ld	e, a
	ldh	a, (h_cam_x + 1)
	ld	d, a
	ret

; Stores HL big-endian at BC.
store_be:
	ld	a, h
	ld	(bc), a
	inc	bc
	ld	a, l
	ld	(bc), a
	ret

write_edges:
	call	load_camera
	ld	hl, #112
	add	hl, de
	ld	bc, #EDGE_R
	call	store_be
	call	load_camera
	ld	hl, #-112
	add	hl, de
	jr	c, 1$
	ld	hl, #0
1$:
	ld	bc, #EDGE_L
	jp	store_be

; Activity ranges: camera x +- 96 (updated) and +- 160 (kept alive), each clamped to 0..0xFFFF.
write_ranges:
	call	load_camera
	ld	hl, #96
	add	hl, de
	ld	bc, #RANGE96
	call	store_be
	call	load_camera
	ld	hl, #-96
	add	hl, de
	jr	c, 1$
	ld	hl, #0
1$:
	ld	bc, #RANGE96 + 2
	call	store_be
	call	load_camera
	ld	hl, #160
	add	hl, de
	ld	bc, #RANGE160
	call	store_be
	call	load_camera
	ld	hl, #-160
	add	hl, de
	jr	c, 2$
	ld	hl, #0
2$:
	ld	bc, #RANGE160 + 2
	jp	store_be

; Spawns every record of the table whose x the right edge has reached; the cursor moves by whole records.
spawn_scan:
	ld	a, #0xFF
	ld	(SCAN_EDGE), a
1$:
	ld	a, (SPAWN_CURSOR)
	ld	h, a
	ld	a, (SPAWN_CURSOR + 1)
	ld	l, a
	ld	a, (hl+)
	ld	d, a
	ld	a, (hl-)
	ld	e, a
	; stop at the end marker or when record x > right edge
	ld	a, d
	cp	#0xFF
	ret	z
	ldh	a, (h_edge_r_hi)
	cp	d
	ret	c
	jr	nz, 2$
	ldh	a, (h_edge_r_lo)
	cp	e
	ret	c
2$:
	ldh	a, (h_edge_r_hi)
	ld	(SCAN_EDGE), a
	ldh	a, (h_edge_r_lo)
	and	#0xF8
	ld	(SCAN_EDGE + 1), a
	call	spawn_enemy
	ld	a, (SPAWN_CURSOR + 1)
	add	a, #6
	ld	(SPAWN_CURSOR + 1), a
	ld	a, (SPAWN_CURSOR)
	adc	a, #0
	ld	(SPAWN_CURSOR), a
	jr	1$

; HL = spawn record; takes the first free enemy slot.
spawn_enemy:
	ld	de, #ENEMIES
	ld	b, #ENEMY_COUNT
1$:
	ld	a, (de)
	or	a
	jr	z, 2$
	ld	a, e
	add	a, #16
	ld	e, a
	dec	b
	jr	nz, 1$
	ret
2$:
	ld	a, #1
	ld	(de), a
	inc	de
	inc	hl
	ld	a, (hl-)
	ld	(de), a		; x low
	inc	de
	ld	a, (hl+)
	ld	(de), a		; x high
	inc	de
	inc	hl
	ld	a, (hl+)
	ld	(de), a		; y
	inc	de
	ld	a, #1
	ld	(de), a		; walking left
	inc	de
	ld	a, (hl+)
	ld	(de), a		; kind
	inc	de
	ld	a, (hl)
	ld	(de), a		; variant: which metasprite bank draws it
	ret

; Enemies walk one pixel every other frame inside the inner range and disappear outside the outer one.
update_enemies:
	ld	hl, #ENEMIES
1$:
	ld	a, (hl)
	or	a
	jr	z, 5$
	push	hl
	inc	hl
	ld	a, (hl+)
	ld	e, a
	ld	d, (hl)
	; outside camera +- 160: despawn
	ldh	a, (h_range160 + 2)
	ld	b, a
	ldh	a, (h_range160 + 3)
	ld	c, a
	call	de_below_bc
	jr	c, 3$
	ldh	a, (h_range160)
	ld	b, a
	ldh	a, (h_range160 + 1)
	ld	c, a
	call	bc_below_de
	jr	c, 3$
	; inside camera +- 96: walk
	ldh	a, (h_range96 + 2)
	ld	b, a
	ldh	a, (h_range96 + 3)
	ld	c, a
	call	de_below_bc
	jr	c, 4$
	ldh	a, (h_range96)
	ld	b, a
	ldh	a, (h_range96 + 1)
	ld	c, a
	call	bc_below_de
	jr	c, 4$
	ldh	a, (h_frame)
	and	#1
	jr	z, 4$
	dec	de
	pop	hl
	push	hl
	inc	hl
	ld	a, e
	ld	(hl+), a
	ld	(hl), d
	jr	4$
3$:
	pop	hl
	push	hl
	xor	a
	ld	(hl), a
4$:
	pop	hl
5$:
	ld	a, l
	add	a, #16
	ld	l, a
	cp	#ENEMY_COUNT * 16
	jr	c, 1$
	ret

; Carry when DE < BC.
de_below_bc:
	ld	a, d
	cp	b
	ret	nz
	ld	a, e
	cp	c
	ret

; Carry when BC < DE.
bc_below_de:
	ld	a, b
	cp	d
	ret	nz
	ld	a, c
	cp	e
	ret

; Fireballs: A fires one from the player's hand, three pixels a frame; one that reaches an enemy scores.
update_fireballs:
	ldh	a, (h_pressed)
	bit	0, a
	call	nz, fire
	ld	hl, #FIREBALL0
	call	fireball_step
	ld	hl, #FIREBALL1
	jp	fireball_step

fire:
	ld	hl, #FIREBALL0
	ld	a, (hl)
	or	a
	jr	z, 1$
	ld	hl, #FIREBALL1
	ld	a, (hl)
	or	a
	ret	nz
1$:
	ld	a, #1
	ld	(hl+), a
	ld	a, #108
	ld	(hl+), a
	xor	a
	ld	(hl+), a
	ldh	a, (h_px_lo)
	ld	(hl+), a
	ldh	a, (h_px_hi)
	ld	(hl+), a
	ldh	a, (h_pdir)
	ld	(hl), a
	; Sound effect: a short falling square tone on channel 1.
	ld	a, #0x1E
	ldh	(NR10), a
	ld	a, #0x80
	ldh	(NR11), a
	ld	a, #0xF2
	ldh	(NR12), a
	ld	a, #0x40
	ldh	(NR13), a
	ld	a, #0x87
	ldh	(NR14), a
	ret

; HL = fireball slot.
fireball_step:
	ld	a, (hl)
	or	a
	ret	z
	push	hl
	ld	de, #3
	add	hl, de
	ld	a, (hl+)
	ld	e, a
	ld	a, (hl+)
	ld	d, a
	ld	a, (hl)
	or	a
	jr	nz, 1$
	inc	de
	inc	de
	inc	de
	jr	2$
1$:
	dec	de
	dec	de
	dec	de
2$:
	dec	hl
	ld	a, d
	ld	(hl-), a
	ld	a, e
	ld	(hl), a
	; The candidate bytes the removal test works on: direction, y low, x low.
	pop	hl
	push	hl
	inc	hl
	ld	a, (hl)
	ld	(FB_Y_LO), a
	inc	hl
	inc	hl
	ld	a, (hl)
	ld	(FB_X_LO), a
	inc	hl
	inc	hl
	ld	a, (hl)
	ld	(FB_DIR), a
	; C = screen x = x - camera x + 80
	call	load_camera
	ld	a, (FB_X_LO)
	sub	e
	add	a, #80
	ld	c, a
	call	fireball_check
	pop	hl
	or	a
	ret	nz
	jp	fireball_hits

; HL = live fireball slot; an enemy within 8 pixels dies, the fireball goes and the score rises.
fireball_hits:
	push	hl
	inc	hl
	inc	hl
	inc	hl
	ld	a, (hl+)
	ld	c, a
	ld	b, (hl)
	ld	hl, #ENEMIES
1$:
	ld	a, (hl)
	or	a
	jr	z, 3$
	push	hl
	inc	hl
	ld	a, (hl+)
	sub	c
	ld	e, a
	ld	a, (hl)
	sbc	b
	ld	d, a
	; |enemy x - fireball x| < 8
	ld	a, e
	add	a, #8
	ld	e, a
	ld	a, d
	adc	a, #0
	pop	hl
	jr	nz, 3$
	ld	a, e
	cp	#16
	jr	nc, 3$
	xor	a
	ld	(hl), a
	pop	hl
	ld	(hl), a
	jp	score_point
3$:
	ld	a, l
	add	a, #16
	ld	l, a
	cp	#ENEMY_COUNT * 16
	jr	c, 1$
	pop	hl
	ret

score_point:
	ldh	a, (h_score_lo)
	add	a, #1
	daa
	ldh	(h_score_lo), a
	ldh	a, (h_score_hi)
	adc	a, #0
	daa
	ldh	(h_score_hi), a
	; New high score goes into the battery-backed save block.
	ld	b, a
	ld	a, (SAVE_HI_HI)
	cp	b
	jr	c, 1$
	jr	nz, 2$
	ld	a, (SAVE_HI_LO)
	ld	c, a
	ldh	a, (h_score_lo)
	cp	c
	jr	c, 2$
	jr	z, 2$
1$:
	ldh	a, (h_score_lo)
	ld	(SAVE_HI_LO), a
	ldh	a, (h_score_hi)
	ld	(SAVE_HI_HI), a
2$:
	ld	a, #1
	ld	(SCORE_DIRTY), a
	; Noise burst.
	xor	a
	ldh	(NR41), a
	ld	a, #0xF2
	ldh	(NR42), a
	ld	a, #0x55
	ldh	(NR43), a
	ld	a, #0x80
	ldh	(NR44), a
	ret

; =========================================================================================================
; Metasprite banks: draws the object at world (FFD0, FFD3) with the metasprite h_ms_index of the table
; at 0x40B1 (or 0x4F11 when MS_TABLE_SEL is set). The same code sits in every metasprite bank.
; =========================================================================================================
	.macro METASPRITE_BANK base
	jp	ms_entry_'base

	AT base, 0x4017
ms_entry_'base:
	ldh	a, (h_ms_stop)
	cp	#0x80
	ret	z
	; screen x + 8 of the origin, 0xFF when it lies outside 0..183
	ldh	a, (h_ox_hi)
	ld	h, a
	ldh	a, (h_ox_lo)
	ld	l, a
	ldh	a, (h_left_lo)
	ld	e, a
	ldh	a, (h_left_hi)
	ld	d, a
	ld	a, l
	sub	e
	ld	l, a
	ld	a, h
	sbc	d
	ld	h, a
	ld	de, #8
	add	hl, de
	ld	a, h
	or	a
	jr	nz, 1$
	ld	a, l
	cp	#184
	jr	c, 2$
1$:
	ld	a, #0xFF
2$:
	ld	(OFFSCREEN_X), a
	ldh	a, (h_ms_attr0)
	ld	b, a
	ldh	a, (h_ms_attr1)
	xor	b
	ld	b, a
	ldh	a, (h_ms_attr2)
	xor	b
	ldh	(h_ms_flags), a
	jp	ms_offscreen_'base

	AT base, 0x4098
ms_offscreen_'base:
	ld	a, (OFFSCREEN_X)
	cp	#184
	ret	nc
	ld	c, a
	jp	ms_walk_'base

	AT base, 0x40B1
ms_table_'base:
	.dw ms_walker_'base, ms_hopper_'base, ms_walker_'base, ms_hopper_'base
ms_walker_'base:
	.db 0xF8, 0x00, 0x02, 0x00
	.db 0x00, 0x00, 0x02, 0x40
	.db 0x80
ms_hopper_'base:
	.db 0x00, 0x00, 0x02, 0x00
	.db 0x00, 0x08, 0x02, 0x20
	.db 0x80

; C = screen x + 8 of the origin.
ms_walk_'base:
	ld	hl, #ms_table_'base
	ld	a, (MS_TABLE_SEL)
	or	a
	jr	z, 1$
	ld	hl, #0x4F11
1$:
	ldh	a, (h_ms_index)
	add	a, a
	add	a, l
	ld	l, a
	ld	a, h
	adc	a, #0
	ld	h, a
	ld	a, (hl+)
	ld	e, a
	ld	d, (hl)
	; B = origin y + 16 - top (the top line is world y 0)
	ldh	a, (h_oy_lo)
	add	a, #16
	ld	b, a
2$:
	ld	a, (de)
	cp	#0x80
	ret	z
	ldh	a, (h_oam)
	cp	#160
	ret	nc
	ld	l, a
	ld	h, #>SHADOW_OAM
	ld	a, (de)
	inc	de
	ldh	(h_tmp1), a
	ldh	a, (h_ms_flags)
	bit	6, a
	ldh	a, (h_tmp1)
	jr	z, 3$
	cpl
	sub	#7
3$:
	add	a, b
	ld	(hl+), a
	ld	a, (de)
	inc	de
	ldh	(h_tmp1), a
	ldh	a, (h_ms_flags)
	bit	5, a
	ldh	a, (h_tmp1)
	jr	z, 4$
	cpl
	sub	#7
4$:
	add	a, c
	ld	(hl+), a
	ld	a, (de)
	inc	de
	ld	(hl+), a
	ld	a, (de)
	inc	de
	ldh	(h_tmp1), a
	ldh	a, (h_ms_flags)
	ld	b, a
	ldh	a, (h_tmp1)
	xor	b
	ld	(hl+), a
	ld	a, l
	ldh	(h_oam), a
	ldh	a, (h_oy_lo)
	add	a, #16
	ld	b, a
	jr	2$

	AT base, 0x4F11
	.dw ms_walker_'base, ms_hopper_'base, ms_walker_'base, ms_hopper_'base
	.endm

	.area _CODE_3
bank3:
	METASPRITE_BANK bank3
	.if DX
	.else
	AT bank3, MS_CLEAR
	call	clear_shadow_oam_3
	call	HRAM_DMA
	ret
clear_shadow_oam_3:
	ld	hl, #SHADOW_OAM
	ld	b, #160
	xor	a
1$:
	ld	(hl+), a
	dec	b
	jr	nz, 1$
	ret
	.endif

	.if DX
	.area _CODE_5
bank5:
	AT bank5, MS_CLEAR
	call	clear_shadow_oam_5
	call	HRAM_DMA
	ret
clear_shadow_oam_5:
	ld	hl, #SHADOW_OAM
	ld	b, #160
	xor	a
1$:
	ld	(hl+), a
	dec	b
	jr	nz, 1$
	ret

	.area _CODE_35
bank35:
	METASPRITE_BANK bank35
	.area _CODE_40
bank40:
	METASPRITE_BANK bank40
	.area _CODE_58
bank58:
	METASPRITE_BANK bank58
	.endif

; =========================================================================================================
; Bank 12: the level map and the column streaming
; =========================================================================================================
	.area _CODE_12
bank12:
	jp	stream_columns
	jp	generate_level
	jp	build_column

; Level map: 48 rows of 256 blocks at 0xB000 + row * 256 (rows 16-47 continue into work RAM).
generate_level:
	ld	b, #0		; row
1$:
	ld	a, b
	add	a, #>LEVEL_MAP
	ld	h, a
	ld	l, #0
2$:
	call	block_at
	ld	(hl+), a
	ld	a, l
	or	a
	jr	nz, 2$
	inc	b
	ld	a, b
	cp	#48
	jr	c, 1$
	; A battery of clouds and bricks makes each 256-pixel page look different; the page flags stay clear
	; (the whole level is one room).
	call	HRAM_DMA
	ret

; B = row, L = column -> A = block id.
block_at:
	ld	a, b
	cp	#7
	jr	z, 5$
	jr	nc, 6$
	cp	#1
	jr	nz, 2$
	ld	a, l
	and	#7
	cp	#3
	jr	nz, 4$
	ld	a, #1
	ret
2$:
	cp	#4
	jr	nz, 4$
	ld	a, l
	and	#15
	cp	#10
	jr	c, 4$
	cp	#13
	jr	nc, 4$
	ld	a, #4
	ret
4$:
	xor	a
	ret
5$:
	ld	a, #2
	ret
6$:
	ld	a, #3
	ret

; The two columns just outside the screen, rebuilt every frame: left - 8 and left + 168.
stream_columns:
	ldh	a, (h_left_lo)
	ld	l, a
	ldh	a, (h_left_hi)
	ld	h, a
	srl	h
	rr	l
	srl	h
	rr	l
	srl	h
	rr	l
	push	hl
	ld	de, #21
	add	hl, de
	ld	a, l
	ldh	(h_col_lo), a
	ld	a, h
	ldh	(h_col_hi), a
	call	build_column
	; move the built column to the right-hand buffers
	ld	hl, #COLBUF_L
	ld	de, #COLBUF_R
	ld	b, #18
	call	copy_small_12
	ld	hl, #ATTRBUF_L
	ld	de, #ATTRBUF_R
	ld	b, #18
	call	copy_small_12
	ld	hl, #COLDST_L
	ld	de, #COLDST_R
	ld	b, #2
	call	copy_small_12
	pop	hl
	ld	a, h
	or	l
	jr	z, 1$
	dec	hl
1$:
	ld	a, l
	ldh	(h_col_lo), a
	ld	a, h
	ldh	(h_col_hi), a
	jp	build_column

copy_small_12:
	ld	a, (hl+)
	ld	(de), a
	inc	de
	dec	b
	jr	nz, copy_small_12
	ret

; Tile column h_col (world x / 8) into COLBUF_L, its attributes into ATTRBUF_L and its map address into
; COLDST_L.
build_column:
	ldh	a, (h_col_lo)
	and	#31
	ld	(COLDST_L), a
	ld	a, #0x98
	ld	(COLDST_L + 1), a
	; block column = col / 2; sub-column = col & 1
	ldh	a, (h_col_hi)
	ld	h, a
	ldh	a, (h_col_lo)
	ld	l, a
	srl	h
	rr	l
	ld	a, l
	ldh	(h_tmp2), a	; block column (0-255)
	ld	c, #0		; tile row
	ld	de, #COLBUF_L
1$:
	; block = map[row / 2][block column]
	ld	a, c
	srl	a
	add	a, #>LEVEL_MAP
	ld	h, a
	ldh	a, (h_tmp2)
	ld	l, a
	ld	a, (hl)
	; tile index = block * 4 + (row & 1) * 2 + (col & 1)
	add	a, a
	add	a, a
	ld	b, a
	ld	a, c
	and	#1
	add	a, a
	add	a, b
	ld	b, a
	ldh	a, (h_col_lo)
	and	#1
	add	a, b
	ld	l, a
	ld	h, #>BLOCK_TILES
	ld	a, (hl)
	ld	(de), a
	; attribute of that tile (the same table the colour edition keeps in work RAM bank 2)
	push	de
	ld	hl, #ATTRBUF_L - COLBUF_L
	add	hl, de
	ld	d, h
	ld	e, l
	.if DX
	ld	hl, #tile_attr_copy
	add	a, l
	ld	l, a
	ld	a, h
	adc	a, #0
	ld	h, a
	ld	a, (hl)
	.else
	xor	a
	.endif
	ld	(de), a
	pop	de
	inc	de
	inc	c
	ld	a, c
	cp	#18
	jr	c, 1$
	ret

	.if DX
tile_attr_copy:
	.db 0x00,0x01,0x01,0x02,0x03,0x03,0x03,0x03, 0,0,0,0,0,0,0,0
	.db 0x04,0x04,0x04,0x04,0x04,0x04,0x04,0x04, 0x04,0x04,0x04,0x04,0x04,0x04,0x04,0x04
	.db 0x04,0x04,0x04,0x04,0x04,0x04,0x04,0x04, 0x04,0x04,0x04,0x04,0x04,0x04,0x04,0x04
	.endif

; =========================================================================================================
; Bank 26: start toggles the pause (mode 8); entering it refreshes the objects at once.
; =========================================================================================================
	.area _CODE_26
bank26:
	ldh	a, (h_pressed)
	bit	3, a
	ret	z
	ldh	a, (h_paused)
	xor	#1
	ldh	(h_paused), a
	jr	z, 1$
	ld	a, #8
	ldh	(h_mode), a
	call	HRAM_DMA
	ret
1$:
	ld	a, #4
	ldh	(h_mode), a
	ret

	.if DX
	.area _CODE_63
	.ds	0x3FFF
	.db	0xFF
	.else
	.area _CODE_31
	.ds	0x3FFF
	.db	0xFF
	.endif
