/* da-zo: fenv.h */

#ifndef _FENV_H
#define _FENV_H

/* The floating-point environment: the 68881/68882 control and status
   registers (emulated under software floating point). */
typedef unsigned long fexcept_t;
typedef struct {
  /* The three longs follow the order in which fmovem stores the control, status and instruction
     address registers. */
  unsigned long __control;
  unsigned long __status;
  unsigned long __iaddr;
} fenv_t;

/* These are the accrued exception bits of the 68881 status register, so flags and register need no
   translation. Together they make 0xF8. */
#define FE_INEXACT 0x08
#define FE_DIVBYZERO 0x10
#define FE_UNDERFLOW 0x20
#define FE_OVERFLOW 0x40
#define FE_INVALID 0x80
#define FE_ALL_EXCEPT (FE_INEXACT | FE_DIVBYZERO | FE_UNDERFLOW | FE_OVERFLOW | FE_INVALID)

/* Rounding modes sit in bits 4 and 5 of the control register. They are values of a two-bit field,
   not flags: FE_UPWARD equals the other two nonzero modes or-ed together. */
#define FE_TONEAREST 0x00
#define FE_TOWARDZERO 0x10
#define FE_DOWNWARD 0x20
#define FE_UPWARD 0x30

extern const fenv_t __kz_fe_dfl_env;
#define FE_DFL_ENV (&__kz_fe_dfl_env)

int feclearexcept(int excepts);
int fegetexceptflag(fexcept_t* flagp, int excepts);
int feraiseexcept(int excepts);
int fesetexceptflag(const fexcept_t* flagp, int excepts);
int fetestexcept(int excepts);
int fegetround(void);
int fesetround(int round);
int fegetenv(fenv_t* envp);
/* Pairs with feupdateenv, which restores the saved environment and then raises again what was
   raised in between. */
int feholdexcept(fenv_t* envp);
int fesetenv(const fenv_t* envp);
int feupdateenv(const fenv_t* envp);

#endif
