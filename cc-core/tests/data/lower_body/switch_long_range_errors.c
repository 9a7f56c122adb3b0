int overlap(int x) {
  switch (x) {
  case 0 ... 1000000: return 1;
  case 500000 ... 2000000: return 2;
  case 3000000: case 2999000 ... 3001000: return 3;
  case 700000: return 4;
  }
  return 0;
}
