// ravel: look at AVIRIS and PRISM flight lines through libravel.
#include "ravel_cli.h"

int main(int argc, char **argv) { return ravel_cli::run(argc, argv); }
