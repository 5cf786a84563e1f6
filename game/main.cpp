// Kumipaz entry point: the program takes no arguments and hands over to RunKumipaz.
// Depends on program.h.
#include "program.h"

int main() { return RunKumipaz(); }
