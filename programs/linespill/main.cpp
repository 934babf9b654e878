/*
 * Hands linespill::run and the command line to kit::program_main, whose result is the exit status.
 */
#include "linespill/linespill.hpp"

int main(int argc, char** argv) { return kit::program_main(linespill::run, argc, argv); }
