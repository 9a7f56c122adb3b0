; options dialect=brainstorm
	even.q
	even.l
	rsunion
	pargs	a.w,b.l,c
	asciil	"abcde"
x::	nop
