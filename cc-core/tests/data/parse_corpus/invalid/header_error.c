#include "corpus_inc.h"

int fine;
