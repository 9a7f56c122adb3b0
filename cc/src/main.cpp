// The program entry of da-zo.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::fputs("da-zo: error: no input files\n", stderr);
  return 2;
}
