; options dialect=vasm
* An extended infinity is 7FFF0000 00000000 00000000, as the FPU
* immediates write it; packed decimal has no infinity.
	dc.x	1e999
	dc.x	-1e999
	dc.p	1e999
