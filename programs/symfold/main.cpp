/*
 * Entry point: hands symfold::run and the command-line arguments to kit::program_main, and exits
 * with what it returns.
 */
#include "runtime/program.hpp"
#include "symfold/symfold.hpp"

int main(int argc, char** argv) { return kit::program_main(symfold::run, argc, argv); }
