/*
 * Hands pospill::run and the command line to kit::program_main, whose result is the exit status.
 */
#include "pospill/pospill.hpp"
#include "runtime/program.hpp"

int main(int argc, char** argv) { return kit::program_main(pospill::run, argc, argv); }
