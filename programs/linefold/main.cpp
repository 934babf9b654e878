/*
 * Starts linefold by handing argc, argv and linefold::run to kit::program_main.
 */
#include "linefold/linefold.hpp"

int main(int argc, char** argv) { return kit::program_main(linefold::run, argc, argv); }
