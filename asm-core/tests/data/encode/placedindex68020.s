# Index operands whose displacement the linker places, assembled whole for
# the 68020: names of another section, of the text and of no section in
# this file, each defined before its use and after it. GNU as writes the
# full format with a 32-bit base displacement, relocated (R_68K_32, and
# R_68K_PC32 on the PC); a PC-relative target near in the same section
# stays in the brief word.
	.data
dbefore:
	.long	1, 2, 3
	.text
start:
tbefore:
	move.l	dbefore(a4,d0.l),d1
	move.l	(dbefore+4,a0,d1.w*4),d2
	move.l	a2@(dbefore,a1:l:8),d3
	move.l	dafter(a4,d0.w),d1
	move.l	a3@(dafter+2,d2:w:2),d1
	move.l	tbefore(a4,d0.l),d1
	move.l	(tbefore+6,a0,d1.l*2),d2
	move.l	tafter(a4,d0.w),d1
	lea	a5@(tafter-4,d7:l:4),a0
	move.l	ext(a4,d0.l),d1
	move.l	(ext+8,a0,a1.w*8),d2
	move.l	(dafter.l,a0,d1.w),d2
	move.w	(dbefore,pc,d0.l),d1
	move.w	(dafter+2,pc,d0.w*2),d1
	move.w	pc@(ext+4,d1:l:4),d2
	move.w	(tbefore,pc,d0.w),d1
	move.w	(tafter,pc,d0.l*4),d1
	move.w	(tfar,pc,d0.w),d1
	jmp	(ext,pc,d0.w)
tafter:
	nop
	.space	300
tfar:
	rts
	.data
dafter:
	.long	4
