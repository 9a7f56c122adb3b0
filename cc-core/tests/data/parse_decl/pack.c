/* #pragma pack applies from the directive on, to whole definitions. */
struct Before { char c; int i; };
#pragma pack(2)
struct Two { char c; int i; };
#pragma pack(1)
struct One { char c; int i; };
#pragma pack()
struct Default { char c; int i; };
#pragma pack(4)
struct Inside {
  char a;
#pragma pack(1)
  int b;
#pragma pack(2)
  char c;
};
#pragma pack()
