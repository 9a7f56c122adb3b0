; options dialect=alcyon output=dri
	.text
	.globl	_main
_main:	move.l	#_buf,a0
	jsr	_ext
	rts
	.data
_tab:	.dc.l	_main
	.bss
_buf:	.ds.b	32
