; options dialect=madmac output=aout
	.text
	.globl	go
go:	move.l	#tab,d0
	jmp	far
	.data
tab:	dc.l	go
	.bss
	ds.l	2
