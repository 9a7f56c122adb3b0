volatile unsigned short *gp;
volatile int table[4];
int plain[4];

void through_parameter(volatile unsigned short *dev) {
  unsigned short dead;
  dead = dev[2];
  dead = dev[2];
}

int through_global_and_local(void) {
  volatile unsigned short *p = gp;
  return gp[1] + p[3] + 2[p];
}

int element_and_plain(int i) { return table[i] + plain[i]; }
