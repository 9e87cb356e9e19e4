; The colour edition of the stand-in game (CGB only).
DX = 1
	.include "velkora_game.s"
