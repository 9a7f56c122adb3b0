; options dialect=devpac3
	macro defalias
frame	equr a4
count	equr d6
	endm
	defalias
saved	reg d0/frame
one	reg FRAME
both	reg count/d1-d2/frame
	movem.l saved,-(sp)
	movem.l one,-(sp)
	movem.l (sp)+,both
