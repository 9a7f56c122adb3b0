; options dialect=devpac3
	push d0/a6
	push d0,a6
	push.w d3
	push.b d3
	pop.b (a0)
	pop (a0)
	push #1
	push sr
	pop ccr
	push data
	push d0
	pop
	pop #1
	push nowhere
	push fp0
	push d1,nowhere
	push later
	pop (later)
later	equr a4
	push later
	pop later,d7
data	dc.l 0
