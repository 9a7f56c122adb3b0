/* Enumerations and typedef chains, constant expressions at file scope. */
enum color { RED, GREEN = 5, BLUE, LAST = BLUE * 2 };
typedef enum color color_t;
typedef unsigned char byte;
typedef byte pixel[3];
typedef pixel row[4];

static row image[2];
static const int table[LAST + 1] = {[RED] = 1, [GREEN] = 2, [BLUE] = 3, [LAST] = 4};
_Static_assert(sizeof(row) == 12, "row size");

static color_t next(color_t c) { return c == LAST ? RED : (color_t)(c + 1); }

int main(void) {
  color_t c = GREEN;
  image[1][2][0] = (byte)next(c);
  int s = 0;
  for (int i = 0; i <= LAST; ++i) s += table[i];
  return s + image[1][2][0] + (int)sizeof image;
}
