; options dialect=purec output=purec
	.TEXT
	.EXPORT	main
	.IMPORT	ext
main:	jsr	ext
	lea	tab,a0
	rts
	.DATA
tab:	.DC.L	main
	.BSS
	.DS.W	4
