
_Complex int ci;
