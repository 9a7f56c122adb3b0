/* stdio.o of libc.a: buffered streams over GEMDOS handles and the printf
   family.

   A stream is read or written through its buffer; text streams (opened
   without "b", and the three standard streams) write a line end as CR LF
   and drop the CR when reading; a text stream that reads the console
   ends each typed line with '\n', which GEMDOS leaves out. The first
   stream that buffers output
   installs the run-down that flushes and closes every open stream at the
   program's end.

   Floating-point numbers are printed from their exact binary value: the
   integer part is converted with a multi-word integer, the fraction digit
   by digit from an exact binary fraction, and the digits are rounded half
   to even at the requested place, as the IEEE value prescribes. */
#include <errno.h>
#include <limits.h>
#include <osbind.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern void (*__kz_stdio_rundown)(void);
void __kz_install_rundown(void);

#define F_READ 1
#define F_WRITE 2
#define F_EOF 4
#define F_ERR 8
#define F_APPEND 16
#define F_OWNBUF 32
#define F_TEXT 64
#define F_OPEN 128
#define F_PROBED 256  /* whether the handle is the console has been asked */
#define F_CONSOLE 512

struct __kz_file {
  long handle;
  int flags;
  int mode;         /* _IOFBF, _IOLBF, _IONBF */
  char* buf;
  long size;        /* buffer size */
  long pos;         /* next byte in the buffer */
  long fill;        /* bytes in the buffer: read data, or written data */
  int writing;      /* the buffer holds output */
  int unget;        /* a pushed-back byte, or EOF */
  char one;         /* the buffer of an unbuffered stream */
};

static char stdout_buf[BUFSIZ];
static char stdin_buf[BUFSIZ];

static FILE streams[FOPEN_MAX] = {
    {0, F_READ | F_TEXT | F_OPEN, _IOLBF, stdin_buf, BUFSIZ, 0, 0, 0, EOF, 0},
    {1, F_WRITE | F_TEXT | F_OPEN, _IOLBF, stdout_buf, BUFSIZ, 0, 0, 0, EOF, 0},
    {2, F_WRITE | F_TEXT | F_OPEN, _IONBF, NULL, 1, 0, 0, 0, EOF, 0},
};

FILE* stdin = &streams[0];
FILE* stdout = &streams[1];
FILE* stderr = &streams[2];

static void flush_all(void);

static void note_buffering(void) {
  if (!__kz_stdio_rundown) {
    __kz_stdio_rundown = flush_all;
    __kz_install_rundown();
  }
}

static char* buffer_of(FILE* f) { return f->buf ? f->buf : &f->one; }

static int write_out(FILE* f, const char* p, long n) {
  while (n > 0) {
    long w = Fwrite((short)f->handle, n, p);
    if (w <= 0) {
      f->flags |= F_ERR;
      errno = w < 0 ? (int)-w : EIO;
      return EOF;
    }
    p += w;
    n -= w;
  }
  return 0;
}

int fflush(FILE* f) {
  int r = 0;
  if (!f) {
    int i;
    for (i = 0; i < FOPEN_MAX; ++i)
      if ((streams[i].flags & F_OPEN) && fflush(&streams[i])) r = EOF;
    return r;
  }
  if (f->writing) {
    r = write_out(f, buffer_of(f), f->fill);
    f->fill = 0;
    f->writing = 0;
  } else if (f->fill > f->pos) {
    /* unread input: move the handle back to the stream's position */
    Fseek(f->pos - f->fill, (short)f->handle, SEEK_CUR);
  }
  f->pos = 0;
  f->fill = 0;
  return r;
}

static int put_byte(FILE* f, int c) {
  char* b;
  if (!(f->flags & F_WRITE)) {
    f->flags |= F_ERR;
    return EOF;
  }
  if (!f->writing) {
    if (f->fill) fflush(f);
    if (f->flags & F_APPEND) Fseek(0L, (short)f->handle, SEEK_END);
    f->writing = 1;
    note_buffering();
  }
  b = buffer_of(f);
  b[f->fill++] = (char)c;
  if (f->fill >= f->size || f->mode == _IONBF || (f->mode == _IOLBF && c == '\n'))
    if (fflush(f)) return EOF;
  return (unsigned char)c;
}

int fputc(int c, FILE* f) {
  if ((f->flags & F_TEXT) && c == '\n' && put_byte(f, '\r') == EOF) return EOF;
  return put_byte(f, c);
}

int putc(int c, FILE* f) { return fputc(c, f); }
int putchar(int c) { return fputc(c, stdout); }

int fputs(const char* s, FILE* f) {
  for (; *s; ++s)
    if (fputc((unsigned char)*s, f) == EOF) return EOF;
  return 0;
}

int puts(const char* s) {
  if (fputs(s, stdout) == EOF) return EOF;
  return fputc('\n', stdout) == EOF ? EOF : 0;
}

/* Whether a text stream reads the console: a device keeps its position
   whatever a seek asks, a file moves. Asked once per stream. */
static int reads_console(FILE* f) {
  if (!(f->flags & F_TEXT)) return 0;
  if (!(f->flags & F_PROBED)) {
    long here = Fseek(0L, (short)f->handle, SEEK_CUR);
    f->flags |= F_PROBED;
    if (here >= 0) {
      if (Fseek(1L, (short)f->handle, SEEK_CUR) == here)
        f->flags |= F_CONSOLE;
      else
        Fseek(here, (short)f->handle, SEEK_SET);
    }
  }
  return (f->flags & F_CONSOLE) != 0;
}

/* GEMDOS hands over a line typed at the console without the Return that
   ended it, and echoes the line but not the Return: the line gets its line
   end here, echoed as the console shows one, so that reads see C's text
   stream. A line that is a lone ^Z ends the input. Returns the bytes now
   in the buffer. */
static long console_line(FILE* f, char* b, long n) {
  if (n == 1 && b[0] == 0x1a) return 0;
  if (n > 0 && (b[n - 1] == '\n' || b[n - 1] == '\r')) return n;
  if (n >= f->size) return n;
  b[n++] = '\n';
  Cconout('\r');
  Cconout('\n');
  return n;
}

static int get_byte(FILE* f) {
  char* b;
  if (f->unget != EOF) {
    int c = f->unget;
    f->unget = EOF;
    return c;
  }
  if (!(f->flags & F_READ)) {
    f->flags |= F_ERR;
    return EOF;
  }
  if (f->writing && fflush(f)) return EOF;
  if (f == stdin) fflush(stdout);
  b = buffer_of(f);
  if (f->pos >= f->fill) {
    long n = Fread((short)f->handle, f->size, b);
    f->pos = 0;
    f->fill = 0;
    if (n >= 0 && reads_console(f)) n = console_line(f, b, n);
    if (n <= 0) {
      f->flags |= n < 0 ? F_ERR : F_EOF;
      return EOF;
    }
    f->fill = n;
  }
  return (unsigned char)b[f->pos++];
}

int fgetc(FILE* f) {
  int c;
  do
    c = get_byte(f);
  while ((f->flags & F_TEXT) && c == '\r');
  return c;
}

int getc(FILE* f) { return fgetc(f); }
int getchar(void) { return fgetc(stdin); }

int ungetc(int c, FILE* f) {
  if (c == EOF || f->unget != EOF) return EOF;
  f->unget = (unsigned char)c;
  f->flags &= ~F_EOF;
  return (unsigned char)c;
}

char* fgets(char* s, int n, FILE* f) {
  int i = 0;
  if (n <= 0) return NULL;
  while (i < n - 1) {
    int c = fgetc(f);
    if (c == EOF) break;
    s[i++] = (char)c;
    if (c == '\n') break;
  }
  if (i == 0) return NULL;
  s[i] = 0;
  return s;
}

size_t fread(void* p, size_t size, size_t n, FILE* f) {
  unsigned char* d = p;
  unsigned long total = (unsigned long)size * (unsigned long)n, got = 0;
  if (size == 0) return 0;
  while (got < total) {
    int c = fgetc(f);
    if (c == EOF) break;
    d[got++] = (unsigned char)c;
  }
  return (size_t)(got / (unsigned long)size);
}

size_t fwrite(const void* p, size_t size, size_t n, FILE* f) {
  const unsigned char* s = p;
  unsigned long total = (unsigned long)size * (unsigned long)n, put = 0;
  if (size == 0) return 0;
  while (put < total && fputc(s[put], f) != EOF) ++put;
  return (size_t)(put / (unsigned long)size);
}

/* ---- opening and closing -------------------------------------------------- */

static int mode_flags(const char* mode) {
  int flags;
  switch (*mode) {
    case 'r': flags = F_READ; break;
    case 'w': flags = F_WRITE; break;
    case 'a': flags = F_WRITE | F_APPEND; break;
    default: return 0;
  }
  flags |= F_TEXT;
  for (++mode; *mode; ++mode) {
    if (*mode == '+') flags |= F_READ | F_WRITE;
    if (*mode == 'b') flags &= ~F_TEXT;
  }
  return flags;
}

static long open_handle(const char* name, const char* mode, int flags) {
  long h;
  int access = (flags & F_READ) && (flags & F_WRITE) ? S_READWRITE : (flags & F_WRITE) ? S_WRITE : S_READ;
  if (*mode == 'w') return Fcreate(name, 0);
  h = Fopen(name, access);
  if (h < 0 && *mode == 'a') h = Fcreate(name, 0);
  return h;
}

static FILE* open_into(FILE* f, const char* name, const char* mode) {
  int flags = mode_flags(mode);
  long h;
  if (!flags) {
    errno = EINVAL;
    return NULL;
  }
  h = open_handle(name, mode, flags);
  if (h < 0) {
    errno = (int)-h;
    return NULL;
  }
  f->buf = malloc(BUFSIZ);
  f->size = f->buf ? BUFSIZ : 1;
  f->handle = h;
  f->flags = flags | F_OPEN | (f->buf ? F_OWNBUF : 0);
  f->mode = f->buf ? _IOFBF : _IONBF;
  f->pos = 0;
  f->fill = 0;
  f->writing = 0;
  f->unget = EOF;
  return f;
}

FILE* fopen(const char* name, const char* mode) {
  int i;
  for (i = 3; i < FOPEN_MAX; ++i)
    if (!(streams[i].flags & F_OPEN)) return open_into(&streams[i], name, mode);
  errno = EMFILE;
  return NULL;
}

int fclose(FILE* f) {
  int r;
  if (!(f->flags & F_OPEN)) return EOF;
  r = fflush(f);
  if (f->handle > 2 && Fclose((short)f->handle) < 0) r = EOF;
  if (f->flags & F_OWNBUF) free(f->buf);
  f->flags = 0;
  f->buf = NULL;
  return r;
}

FILE* freopen(const char* name, const char* mode, FILE* f) {
  if (f->flags & F_OPEN) {
    fflush(f);
    if (f->handle > 2) Fclose((short)f->handle);
    if (f->flags & F_OWNBUF) free(f->buf);
    f->flags = 0;
    f->buf = NULL;
  }
  return name ? open_into(f, name, mode) : NULL;
}

static void flush_all(void) {
  int i;
  for (i = 0; i < FOPEN_MAX; ++i)
    if (streams[i].flags & F_OPEN) {
      if (i < 3)
        fflush(&streams[i]);
      else
        fclose(&streams[i]);
    }
}

int setvbuf(FILE* f, char* buf, int mode, size_t size) {
  if (mode != _IOFBF && mode != _IOLBF && mode != _IONBF) return EOF;
  fflush(f);
  if (f->flags & F_OWNBUF) free(f->buf);
  f->flags &= ~F_OWNBUF;
  f->mode = mode;
  if (mode == _IONBF || size == 0) {
    f->buf = NULL;
    f->size = 1;
    f->mode = _IONBF;
  } else {
    if (!buf) {
      buf = malloc(size);
      if (!buf) return EOF;
      f->flags |= F_OWNBUF;
    }
    f->buf = buf;
    f->size = (long)size;
  }
  return 0;
}

void setbuf(FILE* f, char* buf) { setvbuf(f, buf, buf ? _IOFBF : _IONBF, BUFSIZ); }

int fseek(FILE* f, long offset, int whence) {
  long r;
  if (whence == SEEK_CUR) offset -= f->fill - f->pos + (f->unget != EOF);
  if (f->writing && fflush(f)) return -1;
  f->pos = 0;
  f->fill = 0;
  f->unget = EOF;
  r = Fseek(offset, (short)f->handle, (short)whence);
  if (r < 0) {
    errno = (int)-r;
    return -1;
  }
  f->flags &= ~F_EOF;
  return 0;
}

long ftell(FILE* f) {
  long here = Fseek(0L, (short)f->handle, SEEK_CUR);
  if (here < 0) {
    errno = (int)-here;
    return -1L;
  }
  if (f->writing) return here + f->fill;
  return here - (f->fill - f->pos) - (f->unget != EOF);
}

void rewind(FILE* f) {
  fseek(f, 0L, SEEK_SET);
  f->flags &= ~F_ERR;
}

int fgetpos(FILE* f, fpos_t* pos) {
  long p = ftell(f);
  if (p < 0) return -1;
  *pos = p;
  return 0;
}

int fsetpos(FILE* f, const fpos_t* pos) { return fseek(f, *pos, SEEK_SET); }
int feof(FILE* f) { return (f->flags & F_EOF) != 0; }
int ferror(FILE* f) { return (f->flags & F_ERR) != 0; }
void clearerr(FILE* f) { f->flags &= ~(F_EOF | F_ERR); }

int remove(const char* name) {
  long r = Fdelete(name);
  if (r < 0) {
    errno = (int)-r;
    return -1;
  }
  return 0;
}

int rename(const char* from, const char* to) {
  long r = Frename(0, from, to);
  if (r < 0) {
    errno = (int)-r;
    return -1;
  }
  return 0;
}

void perror(const char* s) {
  if (s && *s) {
    fputs(s, stderr);
    fputs(": ", stderr);
  }
  fputs(strerror(errno), stderr);
  fputc('\n', stderr);
}

/* ---- formatted output ------------------------------------------------------ */

/* Where formatted output goes: a stream, or a buffer of `room` bytes. */
struct sink {
  FILE* f;
  char* s;
  unsigned long room;
  unsigned long count;
};

static void emit(struct sink* k, char c) {
  if (k->f) {
    fputc((unsigned char)c, k->f);
  } else if (k->count + 1 < k->room) {
    k->s[k->count] = c;
  }
  ++k->count;
}

static void emit_n(struct sink* k, char c, long n) {
  while (n-- > 0) emit(k, c);
}

static void emit_text(struct sink* k, const char* p, long n) {
  while (n-- > 0) emit(k, *p++);
}

#define FL_LEFT 1
#define FL_PLUS 2
#define FL_SPACE 4
#define FL_ALT 8
#define FL_ZERO 16

/* Pads a field: sign or prefix, zeros, digits, with the width's spaces on
   the side the flags ask. */
static void emit_field(struct sink* k, int flags, long width, const char* prefix, long zeros,
                       const char* body, long n) {
  long plen = (long)strlen(prefix);
  long pad = width - plen - zeros - n;
  if (!(flags & FL_LEFT)) emit_n(k, ' ', pad);
  emit_text(k, prefix, plen);
  emit_n(k, '0', zeros);
  emit_text(k, body, n);
  if (flags & FL_LEFT) emit_n(k, ' ', pad);
}

/* ---- exact decimal digits of a double ---- */

/* 16-bit limbs held in longs: the 68000 divides 32 bits by 16 and
   multiplies 16 by 16 in one instruction each, so the digits go four at a
   time by division and multiplication by 10000 without 64-bit helpers. */
#define LIMBS 72 /* 1152 bits: the largest integer part and finest fraction */

/* Up to 400 digits before and 800 after the point are ever needed. */
#define MAX_DIGITS 1200

struct decimal {
  char d[MAX_DIGITS + 2]; /* d[0] is a guard digit for a carry out of the top */
  int n;                  /* digits in d[1..n] */
  int point;              /* the value is 0.d1 d2 ... x 10^point */
};

/* Fills dec with the digits of m * 2^e (m < 2^53) and rounds them half to
   even: to `keep` significant digits when significant is set, else to
   `keep` digits after the point. */
static void exact_digits(unsigned long mhi, unsigned long mlo, int e, int significant, int keep,
                         struct decimal* dec) {
  unsigned long big[LIMBS]; /* little-endian limbs of the integer part */
  unsigned long frac[LIMBS]; /* the fraction, over 2^fbits */
  unsigned long m16[4];
  int used, i, want, sticky = 0;
  char tmp[400];
  int tn = 0;
  int fbits = 0, top = 0, low = 0;

  m16[0] = mlo & 0xFFFFUL;
  m16[1] = mlo >> 16;
  m16[2] = mhi & 0xFFFFUL;
  m16[3] = mhi >> 16;
  for (i = 0; i < LIMBS; ++i) big[i] = frac[i] = 0;
  if (e >= 0) {
    int w = e / 16, b = e % 16;
    for (i = 0; i < 4; ++i) {
      unsigned long v = m16[i] << b;
      big[w + i] |= v & 0xFFFFUL;
      big[w + i + 1] |= v >> 16;
    }
    used = w + 5;
  } else {
    int s = -e;
    fbits = s;
    top = s / 16; /* the limb holding bit s */
    used = 0;
    if (s < 64) {
      /* the integer part: the bits of m from s up */
      int w = s / 16, b = s % 16;
      for (i = w; i < 4; ++i) {
        unsigned long v = m16[i] >> b;
        if (b && i + 1 < 4) v |= (m16[i + 1] << (16 - b)) & 0xFFFFUL;
        big[i - w] = v;
      }
      used = 4 - w;
    }
    /* the fraction: the bits of m below s */
    for (i = 0; i < 4; ++i) {
      long lo_bit = 16L * i;
      unsigned long v = m16[i];
      if (lo_bit >= s)
        v = 0;
      else if (lo_bit + 16 > s)
        v &= (1UL << (s - lo_bit)) - 1;
      frac[i] = v;
    }
  }
  /* integer digits, four at a time from the lowest, by division by 10000 */
  while (used > 0 && big[used - 1] == 0) --used;
  do {
    unsigned long rem = 0;
    for (i = used - 1; i >= 0; --i) {
      unsigned long cur = (rem << 16) | big[i];
      unsigned long q = cur / 10000;
      rem = cur - q * 10000;
      big[i] = q;
    }
    while (used > 0 && big[used - 1] == 0) --used;
    for (i = 0; i < 4; ++i) {
      tmp[tn++] = (char)(rem % 10);
      rem /= 10;
    }
  } while (used > 0);
  while (tn > 1 && tmp[tn - 1] == 0) --tn;
  dec->n = 0;
  dec->d[0] = 0;
  if (tn == 1 && tmp[0] == 0) {
    dec->point = 0;
  } else {
    dec->point = tn;
    while (tn > 0) dec->d[++dec->n] = tmp[--tn];
  }
  /* fraction digits, four at a time: multiply by 10000 and take what
     passes 2^fbits */
  want = significant ? keep : dec->point + keep;
  while (low <= top && frac[low] == 0) ++low;
  while (fbits > 0 && low <= top && dec->n < want + 1 && dec->n <= MAX_DIGITS - 4) {
    unsigned long carry = 0, chunk, scale = 1000;
    int bit = fbits % 16;
    for (i = low; i <= top + 1; ++i) {
      unsigned long cur = frac[i] * 10000 + carry;
      frac[i] = cur & 0xFFFFUL;
      carry = cur >> 16;
    }
    chunk = (frac[top] >> bit) | (frac[top + 1] << (16 - bit));
    frac[top] &= (1UL << bit) - 1;
    frac[top + 1] = 0;
    while (low <= top && frac[low] == 0) ++low;
    for (; scale; scale /= 10) {
      int digit = (int)(chunk / scale);
      chunk -= (unsigned long)digit * scale;
      if (significant && dec->n == 0 && digit == 0)
        --dec->point;
      else
        dec->d[++dec->n] = (char)digit;
    }
  }
  if (low > top) fbits = 0; /* the fraction ran out: nothing is left behind */
  if (fbits > 0) {
    for (i = 0; i < LIMBS; ++i)
      if (frac[i]) sticky = 1;
  }
  if (significant && dec->n == 0) {
    dec->point = 1; /* zero */
  }
  if (want < 0) {
    dec->n = 0;
    return;
  }
  /* round at digit `want` */
  if (dec->n > want) {
    int next = dec->d[want + 1];
    for (i = want + 2; i <= dec->n; ++i)
      if (dec->d[i]) sticky = 1;
    dec->n = want;
    if (next > 5 || (next == 5 && (sticky || (dec->d[want] & 1)))) {
      for (i = want; i >= 0; --i) {
        if (++dec->d[i] < 10) break;
        dec->d[i] = 0;
      }
      if (dec->d[0]) {
        /* the carry made a new top digit */
        for (i = dec->n; i >= 0; --i) dec->d[i + 1] = dec->d[i];
        dec->d[0] = 0;
        ++dec->point;
        if (significant)
          dec->n = want;
        else
          ++dec->n;
      }
    }
  }
  while (dec->n < want) dec->d[++dec->n] = 0;
}

union double_bits {
  double d;
  unsigned long w[2];
};

static char digit_char(int d) { return (char)('0' + d); }

static void emit_float(struct sink* k, double v, int conv, int flags, long width, long prec) {
  union double_bits u;
  unsigned long hi, lo;
  int e, upper = conv >= 'A' && conv <= 'Z', neg;
  char sign[2] = {0, 0};
  static struct decimal dec;
  char body[MAX_DIGITS + 40];
  long n = 0, zeros = 0, i;
  int lower = conv | 0x20;
  int style = lower;
  long exp10 = 0;

  u.d = v;
  hi = u.w[0];
  lo = u.w[1];
  neg = (hi & 0x80000000UL) != 0;
  hi &= 0x7FFFFFFFUL;
  if (neg)
    sign[0] = '-';
  else if (flags & FL_PLUS)
    sign[0] = '+';
  else if (flags & FL_SPACE)
    sign[0] = ' ';
  if (prec < 0) prec = 6;
  if (hi >= 0x7FF00000UL) {
    const char* t = (hi > 0x7FF00000UL || lo) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
    emit_field(k, flags & FL_LEFT, width, sign, 0, t, 3);
    return;
  }
  e = (int)(hi >> 20);
  hi &= 0xFFFFFUL;
  if (e)
    hi |= 0x100000UL;
  else
    e = 1;
  e -= 1075;
  if (lower == 'g') {
    long p = prec ? prec : 1;
    exact_digits(hi, lo, e, 1, (int)p, &dec);
    exp10 = (hi | lo) ? dec.point - 1 : 0;
    if (p > exp10 && exp10 >= -4) {
      style = 'f';
      prec = p - 1 - exp10;
    } else {
      style = 'e';
      prec = p - 1;
    }
    if (!(flags & FL_ALT)) {
      /* drop the trailing zeros of the fraction */
      long frac_digits = prec;
      long last = style == 'f' ? dec.point + prec : 1 + prec;
      while (frac_digits > 0 && last >= 1 && dec.d[last] == 0) {
        --frac_digits;
        --last;
      }
      prec = frac_digits;
    }
    if (style == 'f') {
      /* the same digits as a fixed-point number */
      exact_digits(hi, lo, e, 0, (int)prec, &dec);
    }
  } else if (lower == 'e') {
    exact_digits(hi, lo, e, 1, (int)prec + 1, &dec);
    exp10 = (hi | lo) ? dec.point - 1 : 0;
  } else {
    exact_digits(hi, lo, e, 0, (int)prec, &dec);
  }
  if (style == 'f') {
    long ip = dec.point > 0 ? dec.point : 0;
    if (ip == 0) body[n++] = '0';
    for (i = 1; i <= ip; ++i) body[n++] = digit_char(i <= dec.n ? dec.d[i] : 0);
    if (prec > 0 || (flags & FL_ALT)) body[n++] = '.';
    for (i = 0; i < prec; ++i) {
      long at = ip + 1 + i; /* digits after the point: positions past the integer part */
      if (dec.point < 0 && i < -dec.point)
        body[n++] = '0';
      else {
        long idx = dec.point < 0 ? i + dec.point + 1 : at;
        body[n++] = digit_char(idx >= 1 && idx <= dec.n ? dec.d[idx] : 0);
      }
    }
  } else {
    long ex = exp10;
    body[n++] = digit_char(dec.n >= 1 ? dec.d[1] : 0);
    if (prec > 0 || (flags & FL_ALT)) body[n++] = '.';
    for (i = 0; i < prec; ++i) body[n++] = digit_char(2 + i <= dec.n ? dec.d[2 + i] : 0);
    body[n++] = upper ? 'E' : 'e';
    body[n++] = ex < 0 ? '-' : '+';
    if (ex < 0) ex = -ex;
    if (ex >= 100) body[n++] = digit_char((int)(ex / 100));
    body[n++] = digit_char((int)(ex / 10 % 10));
    body[n++] = digit_char((int)(ex % 10));
  }
  if ((flags & FL_ZERO) && !(flags & FL_LEFT)) {
    zeros = width - n - (sign[0] ? 1 : 0);
    if (zeros < 0) zeros = 0;
  }
  emit_field(k, flags, width, sign, zeros, body, n);
}

static int format(struct sink* k, const char* fmt, va_list ap) {
  for (; *fmt; ++fmt) {
    int flags = 0, length = 0;
    long width = 0, prec = -1;
    char buf[70];
    char prefix[3] = {0, 0, 0};
    long n = 0, zeros = 0;
    unsigned long long u = 0;
    int base = 10, negative = 0, conv;
    if (*fmt != '%') {
      emit(k, *fmt);
      continue;
    }
    for (++fmt;; ++fmt) {
      if (*fmt == '-') flags |= FL_LEFT;
      else if (*fmt == '+') flags |= FL_PLUS;
      else if (*fmt == ' ') flags |= FL_SPACE;
      else if (*fmt == '#') flags |= FL_ALT;
      else if (*fmt == '0') flags |= FL_ZERO;
      else break;
    }
    if (*fmt == '*') {
      width = va_arg(ap, int);
      if (width < 0) {
        flags |= FL_LEFT;
        width = -width;
      }
      ++fmt;
    } else {
      while (*fmt >= '0' && *fmt <= '9') width = width * 10 + (*fmt++ - '0');
    }
    if (*fmt == '.') {
      ++fmt;
      prec = 0;
      if (*fmt == '*') {
        prec = va_arg(ap, int);
        ++fmt;
      } else {
        while (*fmt >= '0' && *fmt <= '9') prec = prec * 10 + (*fmt++ - '0');
      }
    }
    for (;; ++fmt) {
      if (*fmt == 'h') length = length == -1 ? -2 : -1;
      else if (*fmt == 'l') length = length == 1 ? 2 : 1;
      else if (*fmt == 'z' || *fmt == 't' || *fmt == 'j') length = *fmt == 'j' ? 2 : 1;
      else if (*fmt == 'L') length = 3;
      else break;
    }
    conv = (unsigned char)*fmt;
    switch (conv) {
      case 'd':
      case 'i': {
        long long v = length == 2 ? va_arg(ap, long long)
                      : length == 1 ? va_arg(ap, long) : (long long)va_arg(ap, int);
        if (length == -1) v = (short)v;
        if (length == -2) v = (signed char)v;
        negative = v < 0;
        u = negative ? 0 - (unsigned long long)v : (unsigned long long)v;
        break;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o':
      case 'p':
        if (conv == 'p') {
          u = (unsigned long)va_arg(ap, void*);
          flags |= FL_ALT;
        } else {
          u = length == 2 ? va_arg(ap, unsigned long long)
              : length == 1 ? va_arg(ap, unsigned long) : (unsigned long long)va_arg(ap, unsigned int);
          if (length == -1) u = (unsigned short)u;
          if (length == -2) u = (unsigned char)u;
        }
        base = conv == 'o' ? 8 : conv == 'u' ? 10 : 16;
        break;
      case 'c':
        buf[0] = (char)va_arg(ap, int);
        emit_field(k, flags, width, "", 0, buf, 1);
        continue;
      case 's': {
        const char* s = va_arg(ap, const char*);
        long len = 0;
        if (!s) s = "(null)";
        while (s[len] && (prec < 0 || len < prec)) ++len;
        emit_field(k, flags, width, "", 0, s, len);
        continue;
      }
      case 'n':
        *va_arg(ap, int*) = (int)k->count;
        continue;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
        emit_float(k, va_arg(ap, double), conv, flags, width, prec);
        continue;
      case '%':
        emit(k, '%');
        continue;
      default:
        if (!conv) return (int)k->count;
        emit(k, (char)conv);
        continue;
    }
    /* an integer conversion */
    {
      const char* digits = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
      unsigned long long v = u;
      do {
        buf[sizeof buf - 1 - n++] = digits[v % (unsigned)base];
        v /= (unsigned)base;
      } while (v);
      if (prec == 0 && u == 0) n = 0;
      if (negative)
        prefix[0] = '-';
      else if ((conv == 'd' || conv == 'i') && (flags & FL_PLUS))
        prefix[0] = '+';
      else if ((conv == 'd' || conv == 'i') && (flags & FL_SPACE))
        prefix[0] = ' ';
      if ((flags & FL_ALT) && base == 16 && u) {
        prefix[0] = '0';
        prefix[1] = conv == 'X' ? 'X' : 'x';
      }
      if (prec >= 0) {
        zeros = prec > n ? prec - n : 0;
      } else if ((flags & FL_ZERO) && !(flags & FL_LEFT)) {
        zeros = width - n - (long)strlen(prefix);
        if (zeros < 0) zeros = 0;
      }
      if ((flags & FL_ALT) && base == 8 && zeros == 0 && (n == 0 || buf[sizeof buf - n] != '0'))
        zeros = 1;
      emit_field(k, flags, width, prefix, zeros, buf + sizeof buf - n, n);
    }
  }
  return (int)k->count;
}

int vsnprintf(char* s, size_t n, const char* fmt, va_list ap) {
  struct sink k;
  k.f = NULL;
  k.s = s;
  k.room = n;
  k.count = 0;
  format(&k, fmt, ap);
  if (n) s[k.count < n ? k.count : n - 1] = 0;
  return (int)k.count;
}

int vsprintf(char* s, const char* fmt, va_list ap) { return vsnprintf(s, (size_t)-1 / 2, fmt, ap); }

int snprintf(char* s, size_t n, const char* fmt, ...) {
  va_list ap;
  int r;
  va_start(ap, fmt);
  r = vsnprintf(s, n, fmt, ap);
  va_end(ap);
  return r;
}

int sprintf(char* s, const char* fmt, ...) {
  va_list ap;
  int r;
  va_start(ap, fmt);
  r = vsprintf(s, fmt, ap);
  va_end(ap);
  return r;
}

int vfprintf(FILE* f, const char* fmt, va_list ap) {
  struct sink k;
  k.f = f;
  k.s = NULL;
  k.room = 0;
  k.count = 0;
  format(&k, fmt, ap);
  return ferror(f) ? -1 : (int)k.count;
}

int fprintf(FILE* f, const char* fmt, ...) {
  va_list ap;
  int r;
  va_start(ap, fmt);
  r = vfprintf(f, fmt, ap);
  va_end(ap);
  return r;
}

int vprintf(const char* fmt, va_list ap) { return vfprintf(stdout, fmt, ap); }

int printf(const char* fmt, ...) {
  va_list ap;
  int r;
  va_start(ap, fmt);
  r = vfprintf(stdout, fmt, ap);
  va_end(ap);
  return r;
}
