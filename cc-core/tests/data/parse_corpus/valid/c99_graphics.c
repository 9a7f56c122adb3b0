/*
 * Planar screen graphics for a 320x200, 16-colour display: pixel access,
 * lines, rectangles, blits, a bitmap font and a gap-buffer text editor that
 * draws itself. C99 with a few GNU attributes.
 */

typedef unsigned char uint8_t;
typedef unsigned short uint16_t;
typedef unsigned long uint32_t;
typedef short int16_t;
typedef long int32_t;
typedef unsigned long size_t;

#define SCREEN_W 320
#define SCREEN_H 200
#define PLANES 4
#define WORDS_PER_LINE (SCREEN_W / 16 * PLANES)

struct screen {
  uint16_t *base;
  int16_t clip_x0, clip_y0, clip_x1, clip_y1;
  uint16_t palette[16];
};

struct rect {
  int16_t x, y, w, h;
};

struct point {
  int16_t x, y;
};

static inline int abs_i(int v) { return v < 0 ? -v : v; }
static inline int sign_i(int v) { return (v > 0) - (v < 0); }

static inline uint16_t *word_at(const struct screen *s, int x, int y) {
  return s->base + (long)y * WORDS_PER_LINE + (x >> 4) * PLANES;
}

static inline _Bool in_clip(const struct screen *s, int x, int y) {
  return x >= s->clip_x0 && x <= s->clip_x1 && y >= s->clip_y0 && y <= s->clip_y1;
}

void set_clip(struct screen *s, const struct rect *r) {
  if (!r) {
    s->clip_x0 = 0;
    s->clip_y0 = 0;
    s->clip_x1 = SCREEN_W - 1;
    s->clip_y1 = SCREEN_H - 1;
    return;
  }
  s->clip_x0 = r->x < 0 ? 0 : r->x;
  s->clip_y0 = r->y < 0 ? 0 : r->y;
  s->clip_x1 = r->x + r->w - 1 >= SCREEN_W ? SCREEN_W - 1 : r->x + r->w - 1;
  s->clip_y1 = r->y + r->h - 1 >= SCREEN_H ? SCREEN_H - 1 : r->y + r->h - 1;
}

void put_pixel(struct screen *s, int x, int y, int colour) {
  if (!in_clip(s, x, y))
    return;
  uint16_t *w = word_at(s, x, y);
  const uint16_t mask = (uint16_t)(0x8000u >> (x & 15));
  for (int p = 0; p < PLANES; p++) {
    if (colour & (1 << p))
      w[p] |= mask;
    else
      w[p] &= (uint16_t)~mask;
  }
}

int get_pixel(const struct screen *s, int x, int y) {
  if (!in_clip(s, x, y))
    return 0;
  const uint16_t *w = word_at(s, x, y);
  const uint16_t mask = (uint16_t)(0x8000u >> (x & 15));
  int colour = 0;
  for (int p = PLANES - 1; p >= 0; p--)
    colour = colour << 1 | !!(w[p] & mask);
  return colour;
}

void draw_line(struct screen *s, struct point a, struct point b, int colour) {
  int dx = abs_i(b.x - a.x), sx = sign_i(b.x - a.x);
  int dy = -abs_i(b.y - a.y), sy = sign_i(b.y - a.y);
  int err = dx + dy;
  for (;;) {
    put_pixel(s, a.x, a.y, colour);
    if (a.x == b.x && a.y == b.y)
      break;
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      a.x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      a.y += sy;
    }
  }
}

void draw_polygon(struct screen *s, const struct point *pts, int n, int colour) {
  for (int i = 0; i < n; i++)
    draw_line(s, pts[i], pts[(i + 1) % n], colour);
}

static void hline(struct screen *s, int x0, int x1, int y, int colour) {
  if (y < s->clip_y0 || y > s->clip_y1)
    return;
  if (x0 < s->clip_x0)
    x0 = s->clip_x0;
  if (x1 > s->clip_x1)
    x1 = s->clip_x1;
  for (int x = x0; x <= x1;) {
    if ((x & 15) == 0 && x + 15 <= x1) {
      uint16_t *w = word_at(s, x, y);
      for (int p = 0; p < PLANES; p++)
        w[p] = colour & (1 << p) ? 0xFFFF : 0;
      x += 16;
    } else {
      put_pixel(s, x++, y, colour);
    }
  }
}

void fill_rect(struct screen *s, struct rect r, int colour) {
  for (int y = r.y; y < r.y + r.h; y++)
    hline(s, r.x, r.x + r.w - 1, y, colour);
}

void frame_rect(struct screen *s, struct rect r, int colour) {
  struct point c[4] = {
    { r.x, r.y },
    { (int16_t)(r.x + r.w - 1), r.y },
    { (int16_t)(r.x + r.w - 1), (int16_t)(r.y + r.h - 1) },
    { r.x, (int16_t)(r.y + r.h - 1) },
  };
  draw_polygon(s, c, 4, colour);
}

void fill_circle(struct screen *s, struct point c, int radius, int colour) {
  int x = radius, y = 0, err = 1 - radius;
  while (x >= y) {
    hline(s, c.x - x, c.x + x, c.y + y, colour);
    hline(s, c.x - x, c.x + x, c.y - y, colour);
    hline(s, c.x - y, c.x + y, c.y + x, colour);
    hline(s, c.x - y, c.x + y, c.y - x, colour);
    y++;
    if (err < 0) {
      err += 2 * y + 1;
    } else {
      x--;
      err += 2 * (y - x) + 1;
    }
  }
}

/* ---- blitting ---------------------------------------------------------- */

enum blit_op { BLIT_COPY, BLIT_OR, BLIT_AND, BLIT_XOR, BLIT_CLEAR };

struct bitmap {
  int16_t width, height;
  int16_t words_per_line;
  uint16_t *data;
};

static uint16_t combine(enum blit_op op, uint16_t dst, uint16_t src) {
  switch (op) {
  case BLIT_COPY: return src;
  case BLIT_OR: return dst | src;
  case BLIT_AND: return dst & src;
  case BLIT_XOR: return dst ^ src;
  case BLIT_CLEAR: return dst & (uint16_t)~src;
  }
  return dst;
}

void blit_mono(struct screen *s, const struct bitmap *bm, int x, int y, int colour,
               enum blit_op op) {
  for (int row = 0; row < bm->height; row++) {
    const uint16_t *src = bm->data + row * bm->words_per_line;
    for (int col = 0; col < bm->width; col++) {
      const _Bool bit = src[col >> 4] & (0x8000u >> (col & 15));
      if (!bit && op != BLIT_COPY)
        continue;
      const int px = x + col, py = y + row;
      if (!in_clip(s, px, py))
        continue;
      uint16_t *w = word_at(s, px, py);
      const uint16_t mask = (uint16_t)(0x8000u >> (px & 15));
      for (int p = 0; p < PLANES; p++) {
        const uint16_t plane_src = bit && (colour & (1 << p)) ? mask : 0;
        w[p] = (uint16_t)((w[p] & (uint16_t)~mask) | (combine(op, w[p], plane_src) & mask));
      }
    }
  }
}

/* ---- a 6x8 bitmap font for a few characters ---------------------------- */

static const uint8_t font_6x8[][8] = {
  [' ' - ' '] = { 0, 0, 0, 0, 0, 0, 0, 0 },
  ['!' - ' '] = { 0x20, 0x20, 0x20, 0x20, 0x20, 0, 0x20, 0 },
  ['-' - ' '] = { 0, 0, 0, 0x70, 0, 0, 0, 0 },
  ['.' - ' '] = { 0, 0, 0, 0, 0, 0, 0x20, 0 },
  ['0' - ' '] = { 0x70, 0x88, 0x98, 0xa8, 0xc8, 0x88, 0x70, 0 },
  ['1' - ' '] = { 0x20, 0x60, 0x20, 0x20, 0x20, 0x20, 0x70, 0 },
  ['A' - ' '] = { 0x70, 0x88, 0x88, 0xf8, 0x88, 0x88, 0x88, 0 },
  ['B' - ' '] = { 0xf0, 0x88, 0x88, 0xf0, 0x88, 0x88, 0xf0, 0 },
  ['Z' - ' '] = { 0xf8, 0x08, 0x10, 0x20, 0x40, 0x80, 0xf8, 0 },
};

#define FONT_FIRST ' '
#define FONT_COUNT ((int)(sizeof font_6x8 / sizeof font_6x8[0]))

int draw_char(struct screen *s, int x, int y, char c, int colour) {
  const int index = c - FONT_FIRST;
  if (index < 0 || index >= FONT_COUNT)
    return 6;
  const uint8_t *glyph = font_6x8[index];
  for (int row = 0; row < 8; row++)
    for (int col = 0; col < 6; col++)
      if (glyph[row] & (0x80 >> col))
        put_pixel(s, x + col, y + row, colour);
  return 6;
}

int draw_text(struct screen *s, int x, int y, const char *text, int colour) {
  int start = x;
  for (; *text; text++) {
    if (*text == '\n') {
      x = start;
      y += 9;
      continue;
    }
    x += draw_char(s, x, y, *text, colour);
  }
  return x - start;
}

/* ---- gap buffer -------------------------------------------------------- */

#define GAP_CAPACITY 2048

struct gap_buffer {
  char text[GAP_CAPACITY];
  size_t gap_start;
  size_t gap_end;
  int dirty : 1;
  unsigned lines : 15;
};

void gap_init(struct gap_buffer *g) {
  g->gap_start = 0;
  g->gap_end = GAP_CAPACITY;
  g->dirty = 0;
  g->lines = 1;
}

static inline size_t gap_length(const struct gap_buffer *g) {
  return GAP_CAPACITY - (g->gap_end - g->gap_start);
}

static inline char gap_char_at(const struct gap_buffer *g, size_t i) {
  return i < g->gap_start ? g->text[i] : g->text[i + (g->gap_end - g->gap_start)];
}

void gap_move(struct gap_buffer *g, size_t pos) {
  if (pos > gap_length(g))
    pos = gap_length(g);
  while (g->gap_start > pos)
    g->text[--g->gap_end] = g->text[--g->gap_start];
  while (g->gap_start < pos)
    g->text[g->gap_start++] = g->text[g->gap_end++];
}

_Bool gap_insert(struct gap_buffer *g, char c) {
  if (g->gap_start == g->gap_end)
    return 0;
  g->text[g->gap_start++] = c;
  g->dirty = 1;
  if (c == '\n')
    g->lines++;
  return 1;
}

_Bool gap_delete_back(struct gap_buffer *g) {
  if (g->gap_start == 0)
    return 0;
  if (g->text[--g->gap_start] == '\n')
    g->lines--;
  g->dirty = 1;
  return 1;
}

size_t gap_line_start(const struct gap_buffer *g, unsigned line) {
  size_t i = 0;
  const size_t n = gap_length(g);
  while (line > 0 && i < n)
    if (gap_char_at(g, i++) == '\n')
      line--;
  return i;
}

size_t gap_copy_line(const struct gap_buffer *g, unsigned line, char *out, size_t max) {
  size_t i = gap_line_start(g, line), k = 0;
  const size_t n = gap_length(g);
  while (i < n && k + 1 < max) {
    char c = gap_char_at(g, i++);
    if (c == '\n')
      break;
    out[k++] = c;
  }
  out[k] = '\0';
  return k;
}

struct editor {
  struct gap_buffer buf;
  struct screen *screen;
  struct rect view;
  unsigned top_line;
  unsigned cursor_line;
  unsigned cursor_col;
};

void editor_draw(struct editor *e) {
  char line[64];
  const int rows = e->view.h / 9;
  set_clip(e->screen, &e->view);
  fill_rect(e->screen, e->view, 0);
  for (int r = 0; r < rows; r++) {
    const unsigned n = e->top_line + (unsigned)r;
    if (n >= e->buf.lines)
      break;
    gap_copy_line(&e->buf, n, line, sizeof line);
    draw_text(e->screen, e->view.x + 2, e->view.y + r * 9, line, 15);
  }
  if (e->cursor_line >= e->top_line && e->cursor_line < e->top_line + (unsigned)rows) {
    const struct rect caret = {
      .x = (int16_t)(e->view.x + 2 + (int)e->cursor_col * 6),
      .y = (int16_t)(e->view.y + (int)(e->cursor_line - e->top_line) * 9),
      .w = 1,
      .h = 8,
    };
    fill_rect(e->screen, caret, 14);
  }
  set_clip(e->screen, (const struct rect *)0);
}

enum key { KEY_LEFT = 0x4b00, KEY_RIGHT = 0x4d00, KEY_UP = 0x4800, KEY_DOWN = 0x5000,
           KEY_BACKSPACE = 0x0e08, KEY_RETURN = 0x1c0d };

void editor_key(struct editor *e, unsigned code) {
  const char ascii = (char)(code & 0xff);
  switch (code) {
  case KEY_LEFT:
    if (e->cursor_col > 0)
      e->cursor_col--;
    break;
  case KEY_RIGHT:
    e->cursor_col++;
    break;
  case KEY_UP:
    if (e->cursor_line > 0)
      e->cursor_line--;
    break;
  case KEY_DOWN:
    if (e->cursor_line + 1 < e->buf.lines)
      e->cursor_line++;
    break;
  case KEY_BACKSPACE:
    gap_move(&e->buf, gap_line_start(&e->buf, e->cursor_line) + e->cursor_col);
    if (gap_delete_back(&e->buf) && e->cursor_col > 0)
      e->cursor_col--;
    break;
  case KEY_RETURN:
    gap_move(&e->buf, gap_line_start(&e->buf, e->cursor_line) + e->cursor_col);
    if (gap_insert(&e->buf, '\n')) {
      e->cursor_line++;
      e->cursor_col = 0;
    }
    break;
  default:
    if (ascii >= ' ') {
      gap_move(&e->buf, gap_line_start(&e->buf, e->cursor_line) + e->cursor_col);
      if (gap_insert(&e->buf, ascii))
        e->cursor_col++;
    }
    break;
  }
  const unsigned rows = (unsigned)(e->view.h / 9);
  if (e->cursor_line < e->top_line)
    e->top_line = e->cursor_line;
  else if (e->cursor_line >= e->top_line + rows)
    e->top_line = e->cursor_line - rows + 1;
  editor_draw(e);
}

/* ---- palette fades --------------------------------------------------- */

static inline uint16_t ste_component(int v) {
  /* STE palette bits: the low bit of each nibble is the extra resolution bit. */
  return (uint16_t)(((v >> 1) & 7) | ((v & 1) << 3));
}

uint16_t rgb_to_ste(int r, int g, int b) {
  return (uint16_t)(ste_component(r) << 8 | ste_component(g) << 4 | ste_component(b));
}

void fade_palette(struct screen *s, const uint16_t target[16], int step, int steps) {
  for (int i = 0; i < 16; i++) {
    const int r = ((target[i] >> 8) & 7) * step / steps;
    const int g = ((target[i] >> 4) & 7) * step / steps;
    const int b = (target[i] & 7) * step / steps;
    s->palette[i] = (uint16_t)(r << 8 | g << 4 | b);
  }
}

struct sprite {
  struct bitmap shape;
  struct point pos;
  struct point velocity;
  int colour;
} __attribute__((aligned(2)));

void sprites_step(struct screen *s, struct sprite *list, int n) {
  for (struct sprite *sp = list; sp < list + n; ++sp) {
    blit_mono(s, &sp->shape, sp->pos.x, sp->pos.y, sp->colour, BLIT_XOR);
    sp->pos.x += sp->velocity.x;
    sp->pos.y += sp->velocity.y;
    if (sp->pos.x < 0 || sp->pos.x + sp->shape.width > SCREEN_W)
      sp->velocity.x = (int16_t)-sp->velocity.x;
    if (sp->pos.y < 0 || sp->pos.y + sp->shape.height > SCREEN_H)
      sp->velocity.y = (int16_t)-sp->velocity.y;
    blit_mono(s, &sp->shape, sp->pos.x, sp->pos.y, sp->colour, BLIT_XOR);
  }
}

_Static_assert(sizeof(struct point) == 4, "points are two words");
_Static_assert(WORDS_PER_LINE == 80, "a low-resolution line is 80 words");
