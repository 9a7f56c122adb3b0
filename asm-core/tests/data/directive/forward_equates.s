; options dialect=gas
x0 = x1+1
x1 = x2+1
x2 = x3+1
x3 = x4+1
x4 = x5+1
x5 = x6+1
x6 = x7+1
x7 = x8+1
x8 = x9+1
x9 = x10+1
x10 = x11+1
x11 = x12+1
x12 = x13+1
x13 = x14+1
x14 = x15+1
x15 = x16+1
x16 = x17+1
x17 = x18+1
x18 = x19+1
x19 = x20+1
x20 = x21+1
x21 = x22+1
x22 = x23+1
x23 = x24+1
x24 = x25+1
x25 = x26+1
x26 = x27+1
x27 = x28+1
x28 = x29+1
x29 = x30+1
x30 = x31+1
x31 = x32+1
x32 = x33+1
x33 = x34+1
x34 = x35+1
x35 = x36+1
x36 = x37+1
x37 = x38+1
x38 = x39+1
x39 = x40+1
x40 = end_label - start_label
start_label:
	bra.w start_label
	move.l #x0,d0
y = z+1
z = x20
end_label:
	.long y
