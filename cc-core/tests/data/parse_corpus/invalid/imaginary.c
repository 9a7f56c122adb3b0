int x;
_Imaginary float im;
