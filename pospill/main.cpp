/*
 * Passes pospill::run with argc and argv to kit::program_main and returns its status.
 */
#include "pospill/pospill.hpp"
#include "stream/program.hpp"

int main(int argc, char** argv) { return kit::program_main(pospill::run, argc, argv); }
