// options small
int counter;
short limit = 40;
int big[8];
int step(int by) { counter += by; return counter < limit ? big[by & 7] : 0; }
