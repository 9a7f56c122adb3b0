; options dialect=vasm
a	equ	3
b	equ	a*4+(2<<3)-%101
c	equ	(b/3)%7
d	equ	~a&$ff|^b
e	equ	-$80000000
	dc.l	a,b,c,d,e
	dc.w	a<b,a>b,a<=b,a>=b,a<>b,a=b
	dc.l	'ABCD'
	dc.b	@17,%1010
	dc.l	lab-*,*-lab
lab:	dc.w	(lab-lab)
	dc.l	(((((1)))))
