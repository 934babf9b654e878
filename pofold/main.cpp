/*
 * Runs pofold::run through kit::program_main; its result is the process's exit status.
 */
#include "pofold/pofold.hpp"
#include "stream/program.hpp"

int main(int argc, char** argv) { return kit::program_main(pofold::run, argc, argv); }
