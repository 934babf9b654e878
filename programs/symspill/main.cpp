/*
 * Entry point: hands symspill::run and the command-line arguments to kit::program_main, and exits
 * with what it returns.
 */
#include "runtime/program.hpp"
#include "symspill/symspill.hpp"

int main(int argc, char** argv) { return kit::program_main(symspill::run, argc, argv); }
