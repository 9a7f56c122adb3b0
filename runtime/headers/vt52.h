/* da-zo: vt52.h */

#ifndef _VT52_H
#define _VT52_H

/* The VT52 escape sequences of the TOS console, as string macros. */
#define VT52_ESC "\033"
#define CUR_UP "\033A"
#define CUR_DOWN "\033B"
#define CUR_RIGHT "\033C"
#define CUR_LEFT "\033D"
#define CLEAR_HOME "\033E"
#define CUR_HOME "\033H"
#define CUR_UP_SCROLL "\033I"
#define CLEAR_DOWN "\033J"
#define CLEAR_EOL "\033K"
#define INSERT_LINE "\033L"
#define DELETE_LINE "\033M"
#define GOTOXY "\033Y"
#define INK "\033b"
#define PAPER "\033c"
#define CLEAR_UP "\033d"
#define CUR_ON "\033e"
#define CUR_OFF "\033f"
#define SAVE_CUR "\033j"
#define REST_CUR "\033k"
#define CLEAR_LINE "\033l"
#define CLEAR_BOL "\033o"
#define REV_ON "\033p"
#define REV_OFF "\033q"
#define WRAP_ON "\033v"
#define WRAP_OFF "\033w"

/* Cursor position: the row and column each offset by 32. */
#define VT52_POS(row, col) "\033Y", (char)(32 + (row)), (char)(32 + (col))

#endif
