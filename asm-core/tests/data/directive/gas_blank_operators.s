; options dialect=gas
# In GNU syntax a blank before * or / does not end the expression.
	dc.l	4 * 2
	dc.w	9 / 3
	move.l	#1 *2,%d0
	move.l	#40 /4,%d1
