struct point { int x; short y; char tag; };
int getx(struct point *p) { return p->x + p->y; }
int local(void) { struct point q; q.tag = 'a'; q.y = 2; return q.tag; }
void copy(struct point *d, struct point *s) { *d = *s; }
int nested(struct { struct point in[2]; int n; } *w) { return w->in[1].y + w->n; }
