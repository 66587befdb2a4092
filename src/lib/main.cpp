/*
 * Enters the program and returns run's result as the exit code.
 */
#include "lib/arranque.hpp"

int main(int argc, char** argv) { return skiro::run(argc, argv); }
