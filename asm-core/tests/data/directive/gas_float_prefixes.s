; options dialect=gas
# GNU's float literals: '0' and a float letter before a decimal float, in
# the float data directives; the bytes are GNU's. 0x is a float only where
# hex cannot be read (a fraction); a bare 0f and 0b stay label references,
# and 0f1h stays MASM hex.
	.dc.s	0r1.5, 0R-2.5e3, 0f1.5, 0F.25, 0d2., 0D1e2
	.dc.s	0s1.5, 0S-1, 0e15, 0E1.5, 0p1.5, 0P-0.5, 0x1.5, 0X2.5
	.dc.d	0r-0.25, 0d1.0e10, 0r+1.5e-3
	.dc.x	0r1.5, 0d-2.0, 0f0.375
0:	.long	0x15, 0x1e5, 0b101
	.long	0b, 0f, 0f1h
0:
