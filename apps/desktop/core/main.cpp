/*
 * Hands the program's arguments to the desktop's run function, whose result becomes the exit code.
 */
#include <zarn/desktop/run.hpp>

int main(int argc, char** argv) { return zarn::desktop::run(argc, argv); }
