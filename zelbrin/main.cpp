/*
 * Hands the command line to app::entry and exits with its result.
 */
#include "zelbrin/app.h"

int main(int argc, char** argv) { return app::entry(argc, argv); }
