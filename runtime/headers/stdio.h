/* da-zo: hosted/stdio.h */

#ifndef _STDIO_H
#define _STDIO_H

#define __need_size_t
#define __need_NULL
#include <stddef.h>
#define __need___va_list
#include <stdarg.h>

/* Left incomplete, so programs can hold only pointers to it and cannot depend on its layout. */
typedef struct __kz_file FILE;
typedef long fpos_t;

/* Outside the range 0 to 255 that fgetc returns for bytes, so keep the result in an int; a char
   cannot tell EOF from byte 255. */
#define EOF (-1)
#define BUFSIZ 1024
#define FOPEN_MAX 20
#define FILENAME_MAX 128
#define L_tmpnam 16
#define TMP_MAX 1000
#define _IOFBF 0
#define _IOLBF 1
#define _IONBF 2
#ifndef SEEK_SET
/* Guarded because another header may define the same three names. */
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#endif

extern FILE* stdin;
extern FILE* stdout;
extern FILE* stderr;

int remove(const char* name);
int rename(const char* from, const char* to);
FILE* tmpfile(void);
/* With a null s the name goes to a static buffer that the next call may overwrite; otherwise s
   needs L_tmpnam bytes. */
char* tmpnam(char* s);
int fclose(FILE* f);
int fflush(FILE* f);
FILE* fopen(const char* name, const char* mode);
FILE* freopen(const char* name, const char* mode, FILE* f);
FILE* fdopen(int fd, const char* mode);
int fileno(FILE* f);
void setbuf(FILE* f, char* buf);
/* Call it after opening and before any other operation on the stream. A supplied buffer must last
   until the stream is closed. */
int setvbuf(FILE* f, char* buf, int mode, size_t size);
int fprintf(FILE* f, const char* format, ...);
int fscanf(FILE* f, const char* format, ...);
int printf(const char* format, ...);
int scanf(const char* format, ...);
int snprintf(char* s, size_t n, const char* format, ...);
int sprintf(char* s, const char* format, ...);
int sscanf(const char* s, const char* format, ...);
/* Uses __gnuc_va_list because only the type was requested from stdarg.h; callers that need
   va_start include that header themselves. */
int vfprintf(FILE* f, const char* format, __gnuc_va_list ap);
int vfscanf(FILE* f, const char* format, __gnuc_va_list ap);
int vprintf(const char* format, __gnuc_va_list ap);
int vscanf(const char* format, __gnuc_va_list ap);
int vsnprintf(char* s, size_t n, const char* format, __gnuc_va_list ap);
int vsprintf(char* s, const char* format, __gnuc_va_list ap);
int vsscanf(const char* s, const char* format, __gnuc_va_list ap);
int fgetc(FILE* f);
/* Reads at most n - 1 characters and keeps the newline if it fits: n 4 on "abcdef" stores "abc". */
char* fgets(char* s, int n, FILE* f);
int fputc(int c, FILE* f);
int fputs(const char* s, FILE* f);
int getc(FILE* f);
int getchar(void);
int putc(int c, FILE* f);
int putchar(int c);
int puts(const char* s);
int ungetc(int c, FILE* f);
/* Counts whole items, not bytes; a short count needs feof or ferror to tell end of file from an
   error. */
size_t fread(void* p, size_t size, size_t n, FILE* f);
size_t fwrite(const void* p, size_t size, size_t n, FILE* f);
int fgetpos(FILE* f, fpos_t* pos);
int fseek(FILE* f, long offset, int whence);
int fsetpos(FILE* f, const fpos_t* pos);
long ftell(FILE* f);
void rewind(FILE* f);
void clearerr(FILE* f);
int feof(FILE* f);
int ferror(FILE* f);
void perror(const char* s);

#endif
