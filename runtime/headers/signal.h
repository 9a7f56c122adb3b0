/* da-zo: signal.h */

#ifndef _SIGNAL_H
#define _SIGNAL_H

/* Numbers the signals and declares the calls that install a handler for one and raise it. */
typedef int sig_atomic_t;
typedef void (*__sighandler_t)(int);

/* Marker values to compare with, not functions to call. */
#define SIG_DFL ((__sighandler_t)0)
#define SIG_IGN ((__sighandler_t)1)
#define SIG_ERR ((__sighandler_t)-1)

#define SIGHUP 1
#define SIGINT 2
#define SIGQUIT 3
#define SIGILL 4
#define SIGTRAP 5
#define SIGABRT 6
#define SIGFPE 8
#define SIGKILL 9
#define SIGBUS 10
#define SIGSEGV 11
#define SIGPIPE 13
#define SIGALRM 14
#define SIGTERM 15
#define NSIG 32

__sighandler_t signal(int sig, __sighandler_t handler);
int raise(int sig);

#endif
