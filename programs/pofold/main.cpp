/*
 * Hands pofold::run and the command line to kit::program_main, whose result is the exit status.
 */
#include "pofold/pofold.hpp"
#include "runtime/program.hpp"

int main(int argc, char** argv) { return kit::program_main(pofold::run, argc, argv); }
