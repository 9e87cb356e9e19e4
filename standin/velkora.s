; The monochrome release of the stand-in game.
DX = 0
	.include "velkora_game.s"
