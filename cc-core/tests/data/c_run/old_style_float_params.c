// exit: 0
// Old-style definitions give no prototype: their callers pass the default
// promotions, a float argument as a double, whether the call sees a
// declaration without parameters or the definition itself, and the
// definition converts it back to its float parameter.
float scale(x, k)
     float x;
     char k;
{
  return x * k;
}

float twice(float y) { return scale(y, 2); }

float plus_half();

int main(void) {
  float scale();
  float c = 4.0f;
  if (scale(c, 3) != 12.0f) return 1;
  if (plus_half(c) != 4.5f) return 2;
  if (plus_half(2.5f) + scale(0.5f, 4) != 5.0f) return 3;
  if (twice(1.25f) != 2.5f) return 4;
  return 0;
}

float plus_half(x)
     float x;
{
  return x + 0.5f;
}
