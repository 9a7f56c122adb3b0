; dial @@n; dial @@n; dia dbra d0, @@n; dial @@n; dial @@n; dial @@n; dial @@n; dial @@n; dial @@n; dial @@n; dial @@n; dial @@n; dial @@n; di
	irpc	c di
	irpc	c di
	irpc	c di
	irpc	c di
	irpc	c di
	irpc	c di
	irpc	c di
	irpc	c di
	irpc	c di
	irpc	c di
	irpc	c di
	irpc	c di
	irpc	c di
	irpc	c di
	irpc	c di
	irpc	c di
	irpc	c di
	irpc	c di
	irpc	c di
	irpc	c di
	irpc	ch,xyz
	dc.b	'\ch'
	endr
