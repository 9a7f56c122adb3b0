; options dialect=devpac3 warn
swap	macro
\@:	move.l	\1,d0
\1_loop:
	\2	d0,d1
	lea	\1(pc),a0
	move.l	(a0,d\1.w),d0
	ifd	lab\@
	endc
	endm
	swap	d1,move.l
