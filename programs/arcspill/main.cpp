/*
 * Starts arcspill by handing argc, argv and arcspill::run to kit::program_main.
 */
#include "arcspill/arcspill.hpp"

int main(int argc, char** argv) { return kit::program_main(arcspill::run, argc, argv); }
