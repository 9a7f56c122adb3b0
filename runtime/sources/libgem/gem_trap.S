; gem_trap.o of libgem.a.
