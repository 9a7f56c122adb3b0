int a;
  # define N 3
	#define M 4
 int c d;
int b = N + M;
