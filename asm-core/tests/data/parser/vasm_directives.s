; options dialect=vasm warn
	align
	align	4,0,7
	even.q
	dr.w	lab
	dx.l	3
	blkw	2
	bsslong
	ds	4,$ff
	dc.w	*
	dc.w	1,2,
	dc.b	"A\\n"
	asciil	5
	.asciz	5
	mc68000
	run
	page
	pic
	pushsection
	popsection
	offset
	rsreset
	clrso
	clrfo
	setso	4
	so.l	1
	fo.w	2
	rseven
	rsend
	comm	x,4
	include	dir/file.i
	incdir	"inc"
	incbin	pic.bin,
	file	"x.c"
	file	1,"x.c"
	module	main
	assert	1,2,"msg"
	inform	x
	opt	-D,+W
	prgflags	7
	cargs	.loc.b
	print	"a",/x/y 3
