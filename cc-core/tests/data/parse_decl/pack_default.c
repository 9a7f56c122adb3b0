//! pack 1
/* A default pack value from the command line, restored by an empty directive. */
struct D1 { char c; long l; };
#pragma pack(2)
struct D2 { char c; long l; };
#pragma pack()
struct D3 { char c; long l; };
