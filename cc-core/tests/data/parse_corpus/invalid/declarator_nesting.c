#define D4(x) ((((x))))
#define D16(x) D4(D4(D4(D4(x))))
#define D64(x) D16(D16(D16(D16(x))))
#define D256(x) D64(D64(D64(D64(x))))

int fine;
int D256(deep);
int after;
