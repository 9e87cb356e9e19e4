# The target of the fixture's JP (HL), which no static search can find.
0 0x0300
