/*
 * Starts the program with the embedded context and returns the resulting status.
 */
#include "lib/run.hpp"

int main()
{
    return nimbo::run(nimbo::buildEmbeddedContext);
}
