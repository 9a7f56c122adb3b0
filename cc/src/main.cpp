// The program entry of da-zo; everything it does lives in the library.
#include "cc/entry.hpp"

int main(int argc, char** argv) { return cc::main::entry(argc, argv); }
