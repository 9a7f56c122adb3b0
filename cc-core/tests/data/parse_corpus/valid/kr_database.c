//! purec
/*
 * A record file manager in the C of the mid-eighties: old-style function
 * definitions throughout, register variables, function pointers declared
 * the long way, unions for on-disk records and #pragma pack for them.
 */

#define MAXREC   200
#define NAMELEN  24
#define KEYLEN   8
#define OK       0
#define ERR_FULL (-1)
#define ERR_DUP  (-2)
#define ERR_NONE (-3)

typedef unsigned char BYTE;
typedef unsigned int WORD;
typedef long LONG;

#pragma pack(2)
// key and name are padded with zeros but have no terminator when full, so they need the
// length-limited string functions.
typedef struct {
  char  key[KEYLEN];
  char  name[NAMELEN];
  LONG  balance;
  WORD  flags;
  BYTE  kind;
  BYTE  pad;
} RECORD;

// One record seen three ways: as fields, as bytes for file transfer and as words for the checksum.
typedef union {
  RECORD rec;
  BYTE   raw[sizeof(RECORD)];
  WORD   words[sizeof(RECORD) / 2];
} DISKREC;
#pragma pack()

// The first count entries of recs are in use, and dirty marks changes not yet saved.
typedef struct db {
  int      count;
  int      dirty;
  RECORD   recs[MAXREC];
  int    (*compare)();
  void   (*report)();
} DB;

static DB db;
static char errbuf[80];

extern int  open();
extern int  close();
extern long lseek();
extern int  read();
extern int  write();

static int str_cmp(a, b)
register char *a, *b;
{
  while (*a && *a == *b)
    a++, b++;
  return *a - *b;
}

// Stops after n characters or at a terminator shared by both, so fields that fill their whole
// width compare correctly.
static int str_ncmp(a, b, n)
register char *a, *b;
register int n;
{
  while (n-- > 0) {
    if (*a != *b)
      return *a - *b;
    if (*a == 0)
      return 0;
    a++;
    b++;
  }
  return 0;
}

static void str_ncpy(d, s, n)
char *d, *s;
int n;
{
  while (n-- > 0 && (*d++ = *s++) != 0)
    ;
  // Pads the rest with zeros: "ab" into eight bytes copies three, terminator included, and clears
  // five. This leaves no old bytes in a record that is written to disk whole.
  while (n-- > 0)
    *d++ = 0;
}

static char *ltoa(v, buf)
long v;
char *buf;
{
  char tmp[12];
  register char *p = tmp;
  register char *q = buf;
  unsigned long u;

  if (v < 0) {
    *q++ = '-';
    u = -v;
  } else
    u = v;
  // Digits come out lowest first, so they are collected in tmp and then copied in reverse.
  do {
    *p++ = (char)('0' + u % 10);
    u /= 10;
  } while (u);
  while (p > tmp)
    *q++ = *--p;
  *q = 0;
  return buf;
}

static int by_key(a, b)
RECORD *a, *b;
{
  return str_ncmp(a->key, b->key, KEYLEN);
}

static int by_name(a, b)
RECORD *a, *b;
{
  return str_ncmp(a->name, b->name, NAMELEN);
}

static int by_balance(a, b)
RECORD *a, *b;
{
  if (a->balance < b->balance)
    return -1;
  return a->balance > b->balance;
}

static void print_report(r)
RECORD *r;
{
  char buf[16];
  ltoa(r->balance, buf);
  (void)buf;
}

// Null arguments select by_key and print_report. This must run before db_list, which calls
// db.report without a test.
void db_init(cmp, rep)
int (*cmp)();
void (*rep)();
{
  db.count = 0;
  db.dirty = 0;
  db.compare = cmp ? cmp : by_key;
  db.report = rep ? rep : print_report;
}

// Binary search that needs recs in ascending key order. A miss returns -(position + 1), which
// keeps position 0 apart from a hit at index 0. Looking for C among B and D returns -2.
static int find(key)
char *key;
{
  register int lo = 0, hi = db.count - 1, mid, c;

  while (lo <= hi) {
    mid = (lo + hi) / 2;
    c = str_ncmp(key, db.recs[mid].key, KEYLEN);
    if (c == 0)
      return mid;
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return -(lo + 1);
}

int db_insert(key, name, balance)
char *key, *name;
long balance;
{
  register int i, at;
  register RECORD *r;

  if (db.count >= MAXREC)
    return ERR_FULL;
  at = find(key);
  if (at >= 0)
    return ERR_DUP;
  // Recovers the insertion position from the miss value: -2 becomes 1.
  at = -at - 1;
  // Moves records from the top down, so none is overwritten before it has been copied.
  for (i = db.count; i > at; i--)
    db.recs[i] = db.recs[i - 1];
  r = &db.recs[at];
  str_ncpy(r->key, key, KEYLEN);
  str_ncpy(r->name, name, NAMELEN);
  r->balance = balance;
  r->flags = 0;
  r->kind = 0;
  db.count++;
  db.dirty = 1;
  return OK;
}

int db_delete(key)
char *key;
{
  register int i, at;

  at = find(key);
  if (at < 0)
    return ERR_NONE;
  // Closes the gap from the bottom up, the reverse of the order used for insertion.
  for (i = at; i < db.count - 1; i++)
    db.recs[i] = db.recs[i + 1];
  db.count--;
  db.dirty = 1;
  return OK;
}

// Returns the new balance; 0 can mean either an unknown key or a balance that is now zero.
long db_adjust(key, delta)
char *key;
long delta;
{
  int at = find(key);
  if (at < 0)
    return 0L;
  db.recs[at].balance += delta;
  db.dirty = 1;
  return db.recs[at].balance;
}

static void swap_rec(a, b)
RECORD *a, *b;
{
  RECORD t;
  t = *a;
  *a = *b;
  *b = t;
}

void db_sort(cmp)
int (*cmp)();
{
  register int i, j, gap;

  for (gap = db.count / 2; gap > 0; gap /= 2)
    for (i = gap; i < db.count; i++)
      for (j = i - gap; j >= 0 && (*cmp)(&db.recs[j], &db.recs[j + gap]) > 0; j -= gap)
        swap_rec(&db.recs[j], &db.recs[j + gap]);
}

// A null sel reports every record.
void db_list(sel)
int (*sel)();
{
  register int i;
  register RECORD *r;

  for (i = 0, r = db.recs; i < db.count; i++, r++)
    if (sel == 0 || (*sel)(r))
      (*db.report)(r);
}

static int negative(r)
RECORD *r;
{
  return r->balance < 0;
}

static int flagged(r)
RECORD *r;
{
  return (r->flags & 1) != 0;
}

long db_total()
{
  register int i;
  long sum = 0;

  for (i = 0; i < db.count; i++)
    sum += db.recs[i].balance;
  return sum;
}

static WORD checksum(d)
DISKREC *d;
{
  register WORD s = 0;
  register int i;

  // With a 16-bit WORD this rotates the sum left by one bit before each XOR, so swapped words
  // change the result.
  for (i = 0; i < (int)(sizeof(RECORD) / 2); i++)
    s = (WORD)((s << 1 | s >> 15) ^ d->words[i]);
  return s;
}

// Writes each record followed by its two-byte checksum. Returns the record count, or -1 with a
// message in errbuf; dirty is cleared only after all writes have succeeded.
int db_save(path)
char *path;
{
  int fd, i;
  DISKREC d;
  WORD sum;

  fd = open(path, 1);
  if (fd < 0) {
    str_ncpy(errbuf, "cannot open", sizeof errbuf);
    return -1;
  }
  for (i = 0; i < db.count; i++) {
    d.rec = db.recs[i];
    sum = checksum(&d);
    if (write(fd, d.raw, (int)sizeof d.raw) != (int)sizeof d.raw ||
        write(fd, (char *)&sum, 2) != 2) {
      close(fd);
      str_ncpy(errbuf, "write failed", sizeof errbuf);
      return -1;
    }
  }
  close(fd);
  db.dirty = 0;
  return db.count;
}

// Returns -1 only if the file cannot be opened, leaving the database as it was. A short read or
// wrong checksum ends loading, and the records before it are kept.
int db_load(path)
char *path;
{
  int fd, n;
  DISKREC d;
  WORD sum;

  fd = open(path, 0);
  if (fd < 0)
    return -1;
  db.count = 0;
  while (db.count < MAXREC) {
    n = read(fd, d.raw, (int)sizeof d.raw);
    if (n != (int)sizeof d.raw)
      break;
    if (read(fd, (char *)&sum, 2) != 2 || sum != checksum(&d))
      break;
    db.recs[db.count++] = d.rec;
  }
  close(fd);
  db.dirty = 0;
  return db.count;
}

// args is the least number of arguments after the name; extra ones are accepted.
struct command {
  char *name;
  int (*fn)();
  int args;
};

static int c_add(), c_del(), c_sort(), c_total();

static struct command table[] = {
  "add",   c_add,   3,
  "del",   c_del,   1,
  "sort",  c_sort,  1,
  "total", c_total, 0,
  0,       0,       0
};

// argv starts after the command name here, so the three entries are key, name and balance.
static int c_add(argv)
char **argv;
{
  long v = 0;
  register char *p = argv[2];
  int neg = 0;

  if (*p == '-')
    neg = 1, p++;
  while (*p >= '0' && *p <= '9')
    v = v * 10 + (*p++ - '0');
  return db_insert(argv[0], argv[1], neg ? -v : v);
}

static int c_del(argv)
char **argv;
{
  return db_delete(argv[0]);
}

static int c_sort(argv)
char **argv;
{
  if (str_cmp(argv[0], "name") == 0)
    db_sort(by_name);
  else if (str_cmp(argv[0], "balance") == 0)
    db_sort(by_balance);
  else
    db_sort(by_key);
  return OK;
}

static int c_total(argv)
char **argv;
{
  (void)argv;
  // The mask keeps the result from being negative, apart from the error codes of dispatch; a total
  // of 40000 returns 7232.
  return (int)(db_total() & 0x7fff);
}

// Returns -10 for too few arguments and -11 for an unknown command. argv[0] must exist, which main
// ensures by testing argc.
int dispatch(argc, argv)
int argc;
char **argv;
{
  register struct command *c;

  for (c = table; c->name; c++)
    if (str_cmp(c->name, argv[0]) == 0) {
      if (argc - 1 < c->args)
        return -10;
      return (*c->fn)(argv + 1);
    }
  return -11;
}

int cdecl main(argc, argv)
int argc;
char *argv[];
{
  db_init(0, 0);
  // A file that cannot be opened gives an empty database instead of ending the program.
  if (argc > 1 && db_load(argv[1]) < 0)
    db.count = 0;
  if (argc > 2)
    dispatch(argc - 2, argv + 2);
  db_list(negative);
  db_list(flagged);
  // The file is rewritten only after a command has changed the records.
  if (db.dirty && argc > 1)
    db_save(argv[1]);
  return 0;
}
