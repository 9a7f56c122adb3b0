// exit: 0
// A bytecode loop over doubles: 32 cases, each with 18 temporaries of its
// own that die with the case, beside a small array of the loop's own.
// Every value is a small integer, so the results are exact; main compares
// them with m68k-linux-gnu-gcc's build. The cases differ only in their
// registers and factors.
double r[8];

double run(const unsigned char *code, int n) {
  double acc = 0.0, hold[3] = {0.0, 0.0, 0.0};
  int pc;
  for (pc = 0; pc < n; pc++) {
    switch (code[pc]) {
    case 0: {
      double t0 = r[1] + r[2];
      double t1 = r[0] - t0;
      double t2 = t1 + t1 * -1.0;
      double t3 = t2 + t0 * -3.0;
      double t4 = t3 + t1 * 3.0;
      double t5 = t4 + t0 * -2.0;
      double t6 = t5 + t1 * 1.0;
      double t7 = t6 + t0 * 2.0;
      double t8 = t7 + t1 * -1.0;
      double t9 = t8 + t0 * -3.0;
      double t10 = t9 + t1 * 3.0;
      double t11 = t10 + t0 * -2.0;
      double t12 = t11 + t1 * 1.0;
      double t13 = t12 + t0 * 2.0;
      double t14 = t13 + t1 * -1.0;
      double t15 = t14 + t0 * -3.0;
      double t16 = t15 + t1 * 3.0;
      double t17 = t16 + t0 * -2.0;
      r[0] = (double)((long)t17 % 997);
      r[3] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 1: {
      double t0 = r[4] + r[7];
      double t1 = r[1] - t0;
      double t2 = t1 + t1 * -3.0;
      double t3 = t2 + t0 * 3.0;
      double t4 = t3 + t1 * -2.0;
      double t5 = t4 + t0 * 1.0;
      double t6 = t5 + t1 * 2.0;
      double t7 = t6 + t0 * -1.0;
      double t8 = t7 + t1 * -3.0;
      double t9 = t8 + t0 * 3.0;
      double t10 = t9 + t1 * -2.0;
      double t11 = t10 + t0 * 1.0;
      double t12 = t11 + t1 * 2.0;
      double t13 = t12 + t0 * -1.0;
      double t14 = t13 + t1 * -3.0;
      double t15 = t14 + t0 * 3.0;
      double t16 = t15 + t1 * -2.0;
      double t17 = t16 + t0 * 1.0;
      r[1] = (double)((long)t17 % 997);
      r[2] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 2: {
      double t0 = r[7] + r[4];
      double t1 = r[2] - t0;
      double t2 = t1 + t1 * 3.0;
      double t3 = t2 + t0 * -2.0;
      double t4 = t3 + t1 * 1.0;
      double t5 = t4 + t0 * 2.0;
      double t6 = t5 + t1 * -1.0;
      double t7 = t6 + t0 * -3.0;
      double t8 = t7 + t1 * 3.0;
      double t9 = t8 + t0 * -2.0;
      double t10 = t9 + t1 * 1.0;
      double t11 = t10 + t0 * 2.0;
      double t12 = t11 + t1 * -1.0;
      double t13 = t12 + t0 * -3.0;
      double t14 = t13 + t1 * 3.0;
      double t15 = t14 + t0 * -2.0;
      double t16 = t15 + t1 * 1.0;
      double t17 = t16 + t0 * 2.0;
      r[2] = (double)((long)t17 % 997);
      r[1] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 3: {
      double t0 = r[2] + r[1];
      double t1 = r[3] - t0;
      double t2 = t1 + t1 * -2.0;
      double t3 = t2 + t0 * 1.0;
      double t4 = t3 + t1 * 2.0;
      double t5 = t4 + t0 * -1.0;
      double t6 = t5 + t1 * -3.0;
      double t7 = t6 + t0 * 3.0;
      double t8 = t7 + t1 * -2.0;
      double t9 = t8 + t0 * 1.0;
      double t10 = t9 + t1 * 2.0;
      double t11 = t10 + t0 * -1.0;
      double t12 = t11 + t1 * -3.0;
      double t13 = t12 + t0 * 3.0;
      double t14 = t13 + t1 * -2.0;
      double t15 = t14 + t0 * 1.0;
      double t16 = t15 + t1 * 2.0;
      double t17 = t16 + t0 * -1.0;
      r[3] = (double)((long)t17 % 997);
      r[0] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 4: {
      double t0 = r[5] + r[6];
      double t1 = r[4] - t0;
      double t2 = t1 + t1 * 1.0;
      double t3 = t2 + t0 * 2.0;
      double t4 = t3 + t1 * -1.0;
      double t5 = t4 + t0 * -3.0;
      double t6 = t5 + t1 * 3.0;
      double t7 = t6 + t0 * -2.0;
      double t8 = t7 + t1 * 1.0;
      double t9 = t8 + t0 * 2.0;
      double t10 = t9 + t1 * -1.0;
      double t11 = t10 + t0 * -3.0;
      double t12 = t11 + t1 * 3.0;
      double t13 = t12 + t0 * -2.0;
      double t14 = t13 + t1 * 1.0;
      double t15 = t14 + t0 * 2.0;
      double t16 = t15 + t1 * -1.0;
      double t17 = t16 + t0 * -3.0;
      r[4] = (double)((long)t17 % 997);
      r[7] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 5: {
      double t0 = r[0] + r[3];
      double t1 = r[5] - t0;
      double t2 = t1 + t1 * 2.0;
      double t3 = t2 + t0 * -1.0;
      double t4 = t3 + t1 * -3.0;
      double t5 = t4 + t0 * 3.0;
      double t6 = t5 + t1 * -2.0;
      double t7 = t6 + t0 * 1.0;
      double t8 = t7 + t1 * 2.0;
      double t9 = t8 + t0 * -1.0;
      double t10 = t9 + t1 * -3.0;
      double t11 = t10 + t0 * 3.0;
      double t12 = t11 + t1 * -2.0;
      double t13 = t12 + t0 * 1.0;
      double t14 = t13 + t1 * 2.0;
      double t15 = t14 + t0 * -1.0;
      double t16 = t15 + t1 * -3.0;
      double t17 = t16 + t0 * 3.0;
      r[5] = (double)((long)t17 % 997);
      r[6] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 6: {
      double t0 = r[3] + r[0];
      double t1 = r[6] - t0;
      double t2 = t1 + t1 * -1.0;
      double t3 = t2 + t0 * -3.0;
      double t4 = t3 + t1 * 3.0;
      double t5 = t4 + t0 * -2.0;
      double t6 = t5 + t1 * 1.0;
      double t7 = t6 + t0 * 2.0;
      double t8 = t7 + t1 * -1.0;
      double t9 = t8 + t0 * -3.0;
      double t10 = t9 + t1 * 3.0;
      double t11 = t10 + t0 * -2.0;
      double t12 = t11 + t1 * 1.0;
      double t13 = t12 + t0 * 2.0;
      double t14 = t13 + t1 * -1.0;
      double t15 = t14 + t0 * -3.0;
      double t16 = t15 + t1 * 3.0;
      double t17 = t16 + t0 * -2.0;
      r[6] = (double)((long)t17 % 997);
      r[5] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 7: {
      double t0 = r[6] + r[5];
      double t1 = r[7] - t0;
      double t2 = t1 + t1 * -3.0;
      double t3 = t2 + t0 * 3.0;
      double t4 = t3 + t1 * -2.0;
      double t5 = t4 + t0 * 1.0;
      double t6 = t5 + t1 * 2.0;
      double t7 = t6 + t0 * -1.0;
      double t8 = t7 + t1 * -3.0;
      double t9 = t8 + t0 * 3.0;
      double t10 = t9 + t1 * -2.0;
      double t11 = t10 + t0 * 1.0;
      double t12 = t11 + t1 * 2.0;
      double t13 = t12 + t0 * -1.0;
      double t14 = t13 + t1 * -3.0;
      double t15 = t14 + t0 * 3.0;
      double t16 = t15 + t1 * -2.0;
      double t17 = t16 + t0 * 1.0;
      r[7] = (double)((long)t17 % 997);
      r[4] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 8: {
      double t0 = r[1] + r[2];
      double t1 = r[0] - t0;
      double t2 = t1 + t1 * 3.0;
      double t3 = t2 + t0 * -2.0;
      double t4 = t3 + t1 * 1.0;
      double t5 = t4 + t0 * 2.0;
      double t6 = t5 + t1 * -1.0;
      double t7 = t6 + t0 * -3.0;
      double t8 = t7 + t1 * 3.0;
      double t9 = t8 + t0 * -2.0;
      double t10 = t9 + t1 * 1.0;
      double t11 = t10 + t0 * 2.0;
      double t12 = t11 + t1 * -1.0;
      double t13 = t12 + t0 * -3.0;
      double t14 = t13 + t1 * 3.0;
      double t15 = t14 + t0 * -2.0;
      double t16 = t15 + t1 * 1.0;
      double t17 = t16 + t0 * 2.0;
      r[0] = (double)((long)t17 % 997);
      r[3] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 9: {
      double t0 = r[4] + r[7];
      double t1 = r[1] - t0;
      double t2 = t1 + t1 * -2.0;
      double t3 = t2 + t0 * 1.0;
      double t4 = t3 + t1 * 2.0;
      double t5 = t4 + t0 * -1.0;
      double t6 = t5 + t1 * -3.0;
      double t7 = t6 + t0 * 3.0;
      double t8 = t7 + t1 * -2.0;
      double t9 = t8 + t0 * 1.0;
      double t10 = t9 + t1 * 2.0;
      double t11 = t10 + t0 * -1.0;
      double t12 = t11 + t1 * -3.0;
      double t13 = t12 + t0 * 3.0;
      double t14 = t13 + t1 * -2.0;
      double t15 = t14 + t0 * 1.0;
      double t16 = t15 + t1 * 2.0;
      double t17 = t16 + t0 * -1.0;
      r[1] = (double)((long)t17 % 997);
      r[2] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 10: {
      double t0 = r[7] + r[4];
      double t1 = r[2] - t0;
      double t2 = t1 + t1 * 1.0;
      double t3 = t2 + t0 * 2.0;
      double t4 = t3 + t1 * -1.0;
      double t5 = t4 + t0 * -3.0;
      double t6 = t5 + t1 * 3.0;
      double t7 = t6 + t0 * -2.0;
      double t8 = t7 + t1 * 1.0;
      double t9 = t8 + t0 * 2.0;
      double t10 = t9 + t1 * -1.0;
      double t11 = t10 + t0 * -3.0;
      double t12 = t11 + t1 * 3.0;
      double t13 = t12 + t0 * -2.0;
      double t14 = t13 + t1 * 1.0;
      double t15 = t14 + t0 * 2.0;
      double t16 = t15 + t1 * -1.0;
      double t17 = t16 + t0 * -3.0;
      r[2] = (double)((long)t17 % 997);
      r[1] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 11: {
      double t0 = r[2] + r[1];
      double t1 = r[3] - t0;
      double t2 = t1 + t1 * 2.0;
      double t3 = t2 + t0 * -1.0;
      double t4 = t3 + t1 * -3.0;
      double t5 = t4 + t0 * 3.0;
      double t6 = t5 + t1 * -2.0;
      double t7 = t6 + t0 * 1.0;
      double t8 = t7 + t1 * 2.0;
      double t9 = t8 + t0 * -1.0;
      double t10 = t9 + t1 * -3.0;
      double t11 = t10 + t0 * 3.0;
      double t12 = t11 + t1 * -2.0;
      double t13 = t12 + t0 * 1.0;
      double t14 = t13 + t1 * 2.0;
      double t15 = t14 + t0 * -1.0;
      double t16 = t15 + t1 * -3.0;
      double t17 = t16 + t0 * 3.0;
      r[3] = (double)((long)t17 % 997);
      r[0] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 12: {
      double t0 = r[5] + r[6];
      double t1 = r[4] - t0;
      double t2 = t1 + t1 * -1.0;
      double t3 = t2 + t0 * -3.0;
      double t4 = t3 + t1 * 3.0;
      double t5 = t4 + t0 * -2.0;
      double t6 = t5 + t1 * 1.0;
      double t7 = t6 + t0 * 2.0;
      double t8 = t7 + t1 * -1.0;
      double t9 = t8 + t0 * -3.0;
      double t10 = t9 + t1 * 3.0;
      double t11 = t10 + t0 * -2.0;
      double t12 = t11 + t1 * 1.0;
      double t13 = t12 + t0 * 2.0;
      double t14 = t13 + t1 * -1.0;
      double t15 = t14 + t0 * -3.0;
      double t16 = t15 + t1 * 3.0;
      double t17 = t16 + t0 * -2.0;
      r[4] = (double)((long)t17 % 997);
      r[7] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 13: {
      double t0 = r[0] + r[3];
      double t1 = r[5] - t0;
      double t2 = t1 + t1 * -3.0;
      double t3 = t2 + t0 * 3.0;
      double t4 = t3 + t1 * -2.0;
      double t5 = t4 + t0 * 1.0;
      double t6 = t5 + t1 * 2.0;
      double t7 = t6 + t0 * -1.0;
      double t8 = t7 + t1 * -3.0;
      double t9 = t8 + t0 * 3.0;
      double t10 = t9 + t1 * -2.0;
      double t11 = t10 + t0 * 1.0;
      double t12 = t11 + t1 * 2.0;
      double t13 = t12 + t0 * -1.0;
      double t14 = t13 + t1 * -3.0;
      double t15 = t14 + t0 * 3.0;
      double t16 = t15 + t1 * -2.0;
      double t17 = t16 + t0 * 1.0;
      r[5] = (double)((long)t17 % 997);
      r[6] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 14: {
      double t0 = r[3] + r[0];
      double t1 = r[6] - t0;
      double t2 = t1 + t1 * 3.0;
      double t3 = t2 + t0 * -2.0;
      double t4 = t3 + t1 * 1.0;
      double t5 = t4 + t0 * 2.0;
      double t6 = t5 + t1 * -1.0;
      double t7 = t6 + t0 * -3.0;
      double t8 = t7 + t1 * 3.0;
      double t9 = t8 + t0 * -2.0;
      double t10 = t9 + t1 * 1.0;
      double t11 = t10 + t0 * 2.0;
      double t12 = t11 + t1 * -1.0;
      double t13 = t12 + t0 * -3.0;
      double t14 = t13 + t1 * 3.0;
      double t15 = t14 + t0 * -2.0;
      double t16 = t15 + t1 * 1.0;
      double t17 = t16 + t0 * 2.0;
      r[6] = (double)((long)t17 % 997);
      r[5] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 15: {
      double t0 = r[6] + r[5];
      double t1 = r[7] - t0;
      double t2 = t1 + t1 * -2.0;
      double t3 = t2 + t0 * 1.0;
      double t4 = t3 + t1 * 2.0;
      double t5 = t4 + t0 * -1.0;
      double t6 = t5 + t1 * -3.0;
      double t7 = t6 + t0 * 3.0;
      double t8 = t7 + t1 * -2.0;
      double t9 = t8 + t0 * 1.0;
      double t10 = t9 + t1 * 2.0;
      double t11 = t10 + t0 * -1.0;
      double t12 = t11 + t1 * -3.0;
      double t13 = t12 + t0 * 3.0;
      double t14 = t13 + t1 * -2.0;
      double t15 = t14 + t0 * 1.0;
      double t16 = t15 + t1 * 2.0;
      double t17 = t16 + t0 * -1.0;
      r[7] = (double)((long)t17 % 997);
      r[4] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 16: {
      double t0 = r[1] + r[2];
      double t1 = r[0] - t0;
      double t2 = t1 + t1 * 1.0;
      double t3 = t2 + t0 * 2.0;
      double t4 = t3 + t1 * -1.0;
      double t5 = t4 + t0 * -3.0;
      double t6 = t5 + t1 * 3.0;
      double t7 = t6 + t0 * -2.0;
      double t8 = t7 + t1 * 1.0;
      double t9 = t8 + t0 * 2.0;
      double t10 = t9 + t1 * -1.0;
      double t11 = t10 + t0 * -3.0;
      double t12 = t11 + t1 * 3.0;
      double t13 = t12 + t0 * -2.0;
      double t14 = t13 + t1 * 1.0;
      double t15 = t14 + t0 * 2.0;
      double t16 = t15 + t1 * -1.0;
      double t17 = t16 + t0 * -3.0;
      r[0] = (double)((long)t17 % 997);
      r[3] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 17: {
      double t0 = r[4] + r[7];
      double t1 = r[1] - t0;
      double t2 = t1 + t1 * 2.0;
      double t3 = t2 + t0 * -1.0;
      double t4 = t3 + t1 * -3.0;
      double t5 = t4 + t0 * 3.0;
      double t6 = t5 + t1 * -2.0;
      double t7 = t6 + t0 * 1.0;
      double t8 = t7 + t1 * 2.0;
      double t9 = t8 + t0 * -1.0;
      double t10 = t9 + t1 * -3.0;
      double t11 = t10 + t0 * 3.0;
      double t12 = t11 + t1 * -2.0;
      double t13 = t12 + t0 * 1.0;
      double t14 = t13 + t1 * 2.0;
      double t15 = t14 + t0 * -1.0;
      double t16 = t15 + t1 * -3.0;
      double t17 = t16 + t0 * 3.0;
      r[1] = (double)((long)t17 % 997);
      r[2] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 18: {
      double t0 = r[7] + r[4];
      double t1 = r[2] - t0;
      double t2 = t1 + t1 * -1.0;
      double t3 = t2 + t0 * -3.0;
      double t4 = t3 + t1 * 3.0;
      double t5 = t4 + t0 * -2.0;
      double t6 = t5 + t1 * 1.0;
      double t7 = t6 + t0 * 2.0;
      double t8 = t7 + t1 * -1.0;
      double t9 = t8 + t0 * -3.0;
      double t10 = t9 + t1 * 3.0;
      double t11 = t10 + t0 * -2.0;
      double t12 = t11 + t1 * 1.0;
      double t13 = t12 + t0 * 2.0;
      double t14 = t13 + t1 * -1.0;
      double t15 = t14 + t0 * -3.0;
      double t16 = t15 + t1 * 3.0;
      double t17 = t16 + t0 * -2.0;
      r[2] = (double)((long)t17 % 997);
      r[1] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 19: {
      double t0 = r[2] + r[1];
      double t1 = r[3] - t0;
      double t2 = t1 + t1 * -3.0;
      double t3 = t2 + t0 * 3.0;
      double t4 = t3 + t1 * -2.0;
      double t5 = t4 + t0 * 1.0;
      double t6 = t5 + t1 * 2.0;
      double t7 = t6 + t0 * -1.0;
      double t8 = t7 + t1 * -3.0;
      double t9 = t8 + t0 * 3.0;
      double t10 = t9 + t1 * -2.0;
      double t11 = t10 + t0 * 1.0;
      double t12 = t11 + t1 * 2.0;
      double t13 = t12 + t0 * -1.0;
      double t14 = t13 + t1 * -3.0;
      double t15 = t14 + t0 * 3.0;
      double t16 = t15 + t1 * -2.0;
      double t17 = t16 + t0 * 1.0;
      r[3] = (double)((long)t17 % 997);
      r[0] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 20: {
      double t0 = r[5] + r[6];
      double t1 = r[4] - t0;
      double t2 = t1 + t1 * 3.0;
      double t3 = t2 + t0 * -2.0;
      double t4 = t3 + t1 * 1.0;
      double t5 = t4 + t0 * 2.0;
      double t6 = t5 + t1 * -1.0;
      double t7 = t6 + t0 * -3.0;
      double t8 = t7 + t1 * 3.0;
      double t9 = t8 + t0 * -2.0;
      double t10 = t9 + t1 * 1.0;
      double t11 = t10 + t0 * 2.0;
      double t12 = t11 + t1 * -1.0;
      double t13 = t12 + t0 * -3.0;
      double t14 = t13 + t1 * 3.0;
      double t15 = t14 + t0 * -2.0;
      double t16 = t15 + t1 * 1.0;
      double t17 = t16 + t0 * 2.0;
      r[4] = (double)((long)t17 % 997);
      r[7] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 21: {
      double t0 = r[0] + r[3];
      double t1 = r[5] - t0;
      double t2 = t1 + t1 * -2.0;
      double t3 = t2 + t0 * 1.0;
      double t4 = t3 + t1 * 2.0;
      double t5 = t4 + t0 * -1.0;
      double t6 = t5 + t1 * -3.0;
      double t7 = t6 + t0 * 3.0;
      double t8 = t7 + t1 * -2.0;
      double t9 = t8 + t0 * 1.0;
      double t10 = t9 + t1 * 2.0;
      double t11 = t10 + t0 * -1.0;
      double t12 = t11 + t1 * -3.0;
      double t13 = t12 + t0 * 3.0;
      double t14 = t13 + t1 * -2.0;
      double t15 = t14 + t0 * 1.0;
      double t16 = t15 + t1 * 2.0;
      double t17 = t16 + t0 * -1.0;
      r[5] = (double)((long)t17 % 997);
      r[6] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 22: {
      double t0 = r[3] + r[0];
      double t1 = r[6] - t0;
      double t2 = t1 + t1 * 1.0;
      double t3 = t2 + t0 * 2.0;
      double t4 = t3 + t1 * -1.0;
      double t5 = t4 + t0 * -3.0;
      double t6 = t5 + t1 * 3.0;
      double t7 = t6 + t0 * -2.0;
      double t8 = t7 + t1 * 1.0;
      double t9 = t8 + t0 * 2.0;
      double t10 = t9 + t1 * -1.0;
      double t11 = t10 + t0 * -3.0;
      double t12 = t11 + t1 * 3.0;
      double t13 = t12 + t0 * -2.0;
      double t14 = t13 + t1 * 1.0;
      double t15 = t14 + t0 * 2.0;
      double t16 = t15 + t1 * -1.0;
      double t17 = t16 + t0 * -3.0;
      r[6] = (double)((long)t17 % 997);
      r[5] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 23: {
      double t0 = r[6] + r[5];
      double t1 = r[7] - t0;
      double t2 = t1 + t1 * 2.0;
      double t3 = t2 + t0 * -1.0;
      double t4 = t3 + t1 * -3.0;
      double t5 = t4 + t0 * 3.0;
      double t6 = t5 + t1 * -2.0;
      double t7 = t6 + t0 * 1.0;
      double t8 = t7 + t1 * 2.0;
      double t9 = t8 + t0 * -1.0;
      double t10 = t9 + t1 * -3.0;
      double t11 = t10 + t0 * 3.0;
      double t12 = t11 + t1 * -2.0;
      double t13 = t12 + t0 * 1.0;
      double t14 = t13 + t1 * 2.0;
      double t15 = t14 + t0 * -1.0;
      double t16 = t15 + t1 * -3.0;
      double t17 = t16 + t0 * 3.0;
      r[7] = (double)((long)t17 % 997);
      r[4] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 24: {
      double t0 = r[1] + r[2];
      double t1 = r[0] - t0;
      double t2 = t1 + t1 * -1.0;
      double t3 = t2 + t0 * -3.0;
      double t4 = t3 + t1 * 3.0;
      double t5 = t4 + t0 * -2.0;
      double t6 = t5 + t1 * 1.0;
      double t7 = t6 + t0 * 2.0;
      double t8 = t7 + t1 * -1.0;
      double t9 = t8 + t0 * -3.0;
      double t10 = t9 + t1 * 3.0;
      double t11 = t10 + t0 * -2.0;
      double t12 = t11 + t1 * 1.0;
      double t13 = t12 + t0 * 2.0;
      double t14 = t13 + t1 * -1.0;
      double t15 = t14 + t0 * -3.0;
      double t16 = t15 + t1 * 3.0;
      double t17 = t16 + t0 * -2.0;
      r[0] = (double)((long)t17 % 997);
      r[3] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 25: {
      double t0 = r[4] + r[7];
      double t1 = r[1] - t0;
      double t2 = t1 + t1 * -3.0;
      double t3 = t2 + t0 * 3.0;
      double t4 = t3 + t1 * -2.0;
      double t5 = t4 + t0 * 1.0;
      double t6 = t5 + t1 * 2.0;
      double t7 = t6 + t0 * -1.0;
      double t8 = t7 + t1 * -3.0;
      double t9 = t8 + t0 * 3.0;
      double t10 = t9 + t1 * -2.0;
      double t11 = t10 + t0 * 1.0;
      double t12 = t11 + t1 * 2.0;
      double t13 = t12 + t0 * -1.0;
      double t14 = t13 + t1 * -3.0;
      double t15 = t14 + t0 * 3.0;
      double t16 = t15 + t1 * -2.0;
      double t17 = t16 + t0 * 1.0;
      r[1] = (double)((long)t17 % 997);
      r[2] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 26: {
      double t0 = r[7] + r[4];
      double t1 = r[2] - t0;
      double t2 = t1 + t1 * 3.0;
      double t3 = t2 + t0 * -2.0;
      double t4 = t3 + t1 * 1.0;
      double t5 = t4 + t0 * 2.0;
      double t6 = t5 + t1 * -1.0;
      double t7 = t6 + t0 * -3.0;
      double t8 = t7 + t1 * 3.0;
      double t9 = t8 + t0 * -2.0;
      double t10 = t9 + t1 * 1.0;
      double t11 = t10 + t0 * 2.0;
      double t12 = t11 + t1 * -1.0;
      double t13 = t12 + t0 * -3.0;
      double t14 = t13 + t1 * 3.0;
      double t15 = t14 + t0 * -2.0;
      double t16 = t15 + t1 * 1.0;
      double t17 = t16 + t0 * 2.0;
      r[2] = (double)((long)t17 % 997);
      r[1] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 27: {
      double t0 = r[2] + r[1];
      double t1 = r[3] - t0;
      double t2 = t1 + t1 * -2.0;
      double t3 = t2 + t0 * 1.0;
      double t4 = t3 + t1 * 2.0;
      double t5 = t4 + t0 * -1.0;
      double t6 = t5 + t1 * -3.0;
      double t7 = t6 + t0 * 3.0;
      double t8 = t7 + t1 * -2.0;
      double t9 = t8 + t0 * 1.0;
      double t10 = t9 + t1 * 2.0;
      double t11 = t10 + t0 * -1.0;
      double t12 = t11 + t1 * -3.0;
      double t13 = t12 + t0 * 3.0;
      double t14 = t13 + t1 * -2.0;
      double t15 = t14 + t0 * 1.0;
      double t16 = t15 + t1 * 2.0;
      double t17 = t16 + t0 * -1.0;
      r[3] = (double)((long)t17 % 997);
      r[0] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 28: {
      double t0 = r[5] + r[6];
      double t1 = r[4] - t0;
      double t2 = t1 + t1 * 1.0;
      double t3 = t2 + t0 * 2.0;
      double t4 = t3 + t1 * -1.0;
      double t5 = t4 + t0 * -3.0;
      double t6 = t5 + t1 * 3.0;
      double t7 = t6 + t0 * -2.0;
      double t8 = t7 + t1 * 1.0;
      double t9 = t8 + t0 * 2.0;
      double t10 = t9 + t1 * -1.0;
      double t11 = t10 + t0 * -3.0;
      double t12 = t11 + t1 * 3.0;
      double t13 = t12 + t0 * -2.0;
      double t14 = t13 + t1 * 1.0;
      double t15 = t14 + t0 * 2.0;
      double t16 = t15 + t1 * -1.0;
      double t17 = t16 + t0 * -3.0;
      r[4] = (double)((long)t17 % 997);
      r[7] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 29: {
      double t0 = r[0] + r[3];
      double t1 = r[5] - t0;
      double t2 = t1 + t1 * 2.0;
      double t3 = t2 + t0 * -1.0;
      double t4 = t3 + t1 * -3.0;
      double t5 = t4 + t0 * 3.0;
      double t6 = t5 + t1 * -2.0;
      double t7 = t6 + t0 * 1.0;
      double t8 = t7 + t1 * 2.0;
      double t9 = t8 + t0 * -1.0;
      double t10 = t9 + t1 * -3.0;
      double t11 = t10 + t0 * 3.0;
      double t12 = t11 + t1 * -2.0;
      double t13 = t12 + t0 * 1.0;
      double t14 = t13 + t1 * 2.0;
      double t15 = t14 + t0 * -1.0;
      double t16 = t15 + t1 * -3.0;
      double t17 = t16 + t0 * 3.0;
      r[5] = (double)((long)t17 % 997);
      r[6] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 30: {
      double t0 = r[3] + r[0];
      double t1 = r[6] - t0;
      double t2 = t1 + t1 * -1.0;
      double t3 = t2 + t0 * -3.0;
      double t4 = t3 + t1 * 3.0;
      double t5 = t4 + t0 * -2.0;
      double t6 = t5 + t1 * 1.0;
      double t7 = t6 + t0 * 2.0;
      double t8 = t7 + t1 * -1.0;
      double t9 = t8 + t0 * -3.0;
      double t10 = t9 + t1 * 3.0;
      double t11 = t10 + t0 * -2.0;
      double t12 = t11 + t1 * 1.0;
      double t13 = t12 + t0 * 2.0;
      double t14 = t13 + t1 * -1.0;
      double t15 = t14 + t0 * -3.0;
      double t16 = t15 + t1 * 3.0;
      double t17 = t16 + t0 * -2.0;
      r[6] = (double)((long)t17 % 997);
      r[5] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    case 31: {
      double t0 = r[6] + r[5];
      double t1 = r[7] - t0;
      double t2 = t1 + t1 * -3.0;
      double t3 = t2 + t0 * 3.0;
      double t4 = t3 + t1 * -2.0;
      double t5 = t4 + t0 * 1.0;
      double t6 = t5 + t1 * 2.0;
      double t7 = t6 + t0 * -1.0;
      double t8 = t7 + t1 * -3.0;
      double t9 = t8 + t0 * 3.0;
      double t10 = t9 + t1 * -2.0;
      double t11 = t10 + t0 * 1.0;
      double t12 = t11 + t1 * 2.0;
      double t13 = t12 + t0 * -1.0;
      double t14 = t13 + t1 * -3.0;
      double t15 = t14 + t0 * 3.0;
      double t16 = t15 + t1 * -2.0;
      double t17 = t16 + t0 * 1.0;
      r[7] = (double)((long)t17 % 997);
      r[4] = (double)((long)(t1 - t17) % 499);
      acc += t17;
      break;
    }
    default:
      hold[pc % 3] += acc;
      acc -= 1.0;
      break;
    }
  }
  return acc + hold[0] - hold[1] + hold[2];
}

int main(void) {
  unsigned char code[200];
  int i;
  long sum = 0;
  double acc;
  for (i = 0; i < 8; i++) r[i] = i * 3 + 1;
  for (i = 0; i < 200; i++) code[i] = (unsigned char)((i * 7 + 3) % 33);
  acc = run(code, 200);
  for (i = 0; i < 8; i++) sum = sum * 3 + (long)r[i];
  if ((long)acc != -200676L) return 1;
  if (sum != 970619L) return 2;
  return 0;
}
