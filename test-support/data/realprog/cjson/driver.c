/* cJSON's test driver: documents parsed and printed back, compact and
   indented; a tree built by hand, duplicated, compared and edited; numbers
   and strings that take the printer's and parser's edge paths. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "cJSON.h"

/* Sends fixed inputs through cJSON and prints the results in a form that can be compared between
   runs. Each text in the table is parsed, printed twice, copied and compared; one that fails to
   parse reports an offset and the loop moves on. A hand-built tree, a run of numbers and a long
   array follow. Document numbers in the output are table indexes, so inserting an entry renumbers
   those after it. */
static const char *const documents[] = {
  "{\"name\":\"da-zo\",\"cpus\":[68000,68020,68030,68040,68060],\"fpu\":null,\"ok\":true}",
  "[1, -2, 3.25, -0.5e3, 1e-7, 123456789, 2147483647, -2147483648, 4294967296]",
  "{\"nested\":{\"a\":{\"b\":{\"c\":[[],[{}],[[1,[2,[3]]]]]}}},\"e\":\"\\u00e9\\n\\t\\\"q\\\"\"}",
  "  [ \"\\u20AC\", \"\\ud83d\\ude00\", \"tab\\there\", \"\\/slash\" ]  ",
  "{\"bad\": [1, 2,}",
  "[true, false, null, 0.1, 0.2, 0.30000000000000004, 1.5e300, -1e-300]",
  "\"just a string\"",
  "{\"a\":1,\"a\":2,\"A\":3}",
};

/* Takes ownership of text, the heap string a cJSON print call returned, so callers can pass that
   call directly. A null prints as (null), and free accepts it. */
static void show(const char *label, char *text) {
  printf("%s: %s\n", label, text ? text : "(null)");
  free(text);
}

/* qsort hands over pointers to array elements that are themselves cJSON pointers, hence the double
   indirection. */
static int by_key(const void *a, const void *b) {
  const cJSON *x = *(const cJSON *const *)a, *y = *(const cJSON *const *)b;
  return strcmp(x->string, y->string);
}

int main(void) {
  size_t i;
  for (i = 0; i < sizeof documents / sizeof documents[0]; ++i) {
    cJSON *doc = cJSON_Parse(documents[i]);
    printf("document %u\n", (unsigned)i);
    if (!doc) {
      const char *err = cJSON_GetErrorPtr();
      printf("parse error at offset %d\n", err ? (int)(err - documents[i]) : -1);
      continue;
    }
    show("compact", cJSON_PrintUnformatted(doc));
    show("indented", cJSON_Print(doc));
    cJSON *copy = cJSON_Duplicate(doc, 1);
    printf("equal to copy: %d, size %d\n", cJSON_Compare(doc, copy, 1), cJSON_GetArraySize(doc));
    cJSON_Delete(copy);
    cJSON_Delete(doc);
  }

  /* A tree built by hand, its members sorted by a comparator. */
  cJSON *root = cJSON_CreateObject();
  cJSON_AddStringToObject(root, "zeta", "last");
  cJSON_AddNumberToObject(root, "alpha", 1.0 / 3.0);
  cJSON_AddBoolToObject(root, "mid", 1);
  int squares[10];
  for (i = 0; i < 10; ++i) squares[i] = (int)(i * i) - 20;
  cJSON_AddItemToObject(root, "squares", cJSON_CreateIntArray(squares, 10));
  const char *words[] = {"one", "two", "three"};
  cJSON_AddItemToObject(root, "words", cJSON_CreateStringArray(words, 3));
  /* Root has 5 members at this point; adding more than 3 needs a larger array. */
  cJSON *members[8];
  int n = 0;
  cJSON *it;
  cJSON_ArrayForEach(it, root) members[n++] = it;
  /* Sorts the pointers only; root keeps insertion order, so the built line still starts with zeta. */
  qsort(members, (size_t)n, sizeof members[0], by_key);
  for (i = 0; i < (size_t)n; ++i) printf("key %s type %d\n", members[i]->string, members[i]->type);
  show("built", cJSON_PrintUnformatted(root));
  cJSON_ReplaceItemInObject(root, "mid", cJSON_CreateString("replaced"));
  cJSON_DeleteItemFromObject(root, "zeta");
  /* Index 3 holds 3 * 3 - 20 = -11, so -16 is then followed by -4. */
  cJSON_DeleteItemFromArray(cJSON_GetObjectItem(root, "squares"), 3);
  show("edited", cJSON_PrintUnformatted(root));

  /* Numbers through the printer: every power of ten and a few fractions. */
  double d = 1.0;
  for (i = 0; i < 24; ++i, d *= 10.0) {
    /* The half survives up to 1e15; from 1e16 doubles are 2 apart and the sum rounds back to d. */
    cJSON *num = cJSON_CreateNumber(d + 0.5);
    char buffer[64];
    cJSON_PrintPreallocated(num, buffer, sizeof buffer, 0);
    printf("number %u: %s int %d\n", (unsigned)i, buffer, num->valueint);
    cJSON_Delete(num);
  }

  /* A long array, printed with a buffer that must grow. */
  cJSON *big = cJSON_CreateArray();
  for (i = 0; i < 300; ++i) cJSON_AddItemToArray(big, cJSON_CreateNumber((double)(i * 7919 % 1000)));
  char *text = cJSON_PrintBuffered(big, 16, 0);
  unsigned long sum = 0;
  for (i = 0; text[i]; ++i) sum = sum * 31 + (unsigned char)text[i];
  /* The mask gives the same hash whether unsigned long has 32 or 64 bits. */
  printf("big: %u chars, hash %08lx\n", (unsigned)strlen(text), sum & 0xffffffffUL);
  cJSON *back = cJSON_Parse(text);
  printf("big round trip equal: %d\n", cJSON_Compare(big, back, 1));
  free(text);
  cJSON_Delete(back);
  cJSON_Delete(big);
  char minified[] = "{ \"a\" : [ 1 , 2 ] , /* note */ \"b\" : \"x y\" // end\n }";
  /* Edits in place, so the text must be a writable array. */
  cJSON_Minify(minified);
  printf("minified: %s\n", minified);
  cJSON_Delete(root);
  return 0;
}
