struct B {
  unsigned w : 65;
};
