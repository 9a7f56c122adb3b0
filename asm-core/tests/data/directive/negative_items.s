; options dialect=gas
# Negated numbers among a data line's items: at the edges of each width's
# signed range, beside plain numbers, names and expressions, each
# item written in its place.
	.byte	-1, -128, -129, 5, -0, - 7, -(3), --4
	.byte	1, -2, later-1, -3, 0x10, -4
	.word	-1, -32768, -32769, -65535
	.long	-1, -2147483648, -2147483649, -4294967295
	.long	here, -2, later
here:
later = 9
