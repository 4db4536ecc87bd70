// Alone, with the path in its compile definition: see gtk_checks.h.
#include "gtk_checks.h"

const char* page_deaths_check::hold_library() { return PALOX_HOLD_LIBRARY; }
