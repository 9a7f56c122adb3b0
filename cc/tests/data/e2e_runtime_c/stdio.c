/* stdio.h: printf's conversions (doubles to 17 significant digits), the
   string forms and their truncation, and files written and read back in
   binary and text modes, with seeks, ungetc, appending and renaming. */
#include <math.h>
#include <stdio.h>
#include <string.h>

static const double doubles[] = {0.1, 1.0 / 3.0, 2.0 / 3.0, 1e300, 1e-300, 4.9406564584124654e-324,
                                 2.2250738585072014e-308, 1.7976931348623157e308, 123456789.125, -0.0,
                                 9007199254740993.0, 0.5, 1e21, 1e22, 3.14159265358979, -2.5e-7, 100.0};

int main(void) {
  char buf[64], line[80];
  unsigned char bytes[256];
  FILE* f;
  int i, n, c;
  long pos;

  for (i = 0; i < (int)(sizeof doubles / sizeof *doubles); ++i)
    printf("%.17g|%e|%g|%.3f\n", doubles[i], doubles[i], doubles[i], doubles[i]);
  printf("%.0f %.1f %.2f %.20f\n", 1e21, 0.25, 1.005, 0.1);
  printf("%f %f %e %G\n", 2.5, -1.0 / 8, 12345.678, 1e-10);
  printf("%f %f %g %g\n", HUGE_VAL, -HUGE_VAL, fabs(NAN), -fabs(NAN));
  printf("[%8.3f] [%-8.2e] [%+.4g] [%08.2f] [% f]\n", 3.14159, 271.828, 0.000123456, -1.5, 2.0);
  printf("[%5d] [%-5d] [%05d] [%+d] [% d] [%x] [%X] [%#o] [%#x] [%c] [%%]\n", 42, 42, 42, 42, 42, 255, 255, 8,
         255, 'z');
  printf("[%ld] [%lu] [%lx] [%lld] [%llu] [%llx]\n", -2147483647L - 1, 4294967295UL, 0xdeadbeefUL,
         -9223372036854775807LL - 1, 18446744073709551615ULL, 0x123456789abcdefULL);
  printf("[%10s] [%-10s] [%.3s] [%*d] [%-*.*s]\n", "right", "left", "truncate", 6, 7, 8, 2, "xyz");
  n = snprintf(buf, 8, "%s-%d", "abcdef", 1234);
  printf("%d [%s]\n", n, buf);
  n = sprintf(buf, "%05.1f|%p", 9.96, (void*)0);
  printf("%d\n", n > 5);
  n = snprintf(NULL, 0, "%ld", 123456L);
  printf("%d\n", n);

  for (i = 0; i < 256; ++i) bytes[i] = (unsigned char)(i * 7 + 3);
  f = fopen("DATA.BIN", "wb");
  if (!f) return 2;
  if (fwrite(bytes, 1, 256, f) != 256 || fwrite(bytes, 2, 16, f) != 16) return 3;
  fclose(f);
  memset(bytes, 0, sizeof bytes);
  f = fopen("DATA.BIN", "rb");
  if (!f) return 4;
  fseek(f, 0, SEEK_END);
  pos = ftell(f);
  printf("size %ld\n", pos);
  fseek(f, 250, SEEK_SET);
  n = (int)fread(bytes, 1, 20, f);
  printf("read %d: %d %d %d pos %ld\n", n, bytes[0], bytes[5], bytes[19], ftell(f));
  fseek(f, -3, SEEK_CUR);
  c = fgetc(f);
  ungetc('Q', f);
  n = fgetc(f);
  i = fgetc(f);
  printf("%d %c %d\n", c, n, i);
  fseek(f, 0, SEEK_END);
  c = fgetc(f);
  printf("eof %d %d\n", c == EOF, feof(f) != 0);
  fclose(f);

  f = fopen("TEXT.TXT", "w");
  if (!f) return 5;
  fputs("first line\n", f);
  fprintf(f, "second %d\n", 2);
  fputc('3', f);
  fputc('\n', f);
  fclose(f);
  f = fopen("TEXT.TXT", "a");
  if (!f) return 6;
  fputs("appended\n", f);
  fclose(f);
  if (rename("TEXT.TXT", "MOVED.TXT") != 0) return 7;
  c = fopen("TEXT.TXT", "r") == NULL;
  printf("old gone %d\n", c);
  f = fopen("MOVED.TXT", "r");
  if (!f) return 8;
  while (fgets(line, sizeof line, f)) printf("<%s>", strtok(line, "\n"));
  printf("\n");
  fclose(f);
  c = remove("MOVED.TXT") == 0;
  n = remove("DATA.BIN") == 0;
  printf("removed %d %d\n", c, n);
  c = fopen("NOFILE.XYZ", "r") == NULL;
  printf("missing %d\n", c);
  return 0;
}
