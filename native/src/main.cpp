/*
 * Process entry point: runs the application with no context adjustment.
 */
#include "lib.hpp"

int main() { return kestrova::run(); }
