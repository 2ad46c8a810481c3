#pragma once

#include "commands/command.hpp"

#include <vector>

namespace nimbo {

class Statement;

// Binds `values` to the statement's parameters by number: "$N" and "?N" take the N-th value,
// a bare "?" the value after the previous bare one. The first parameter numbered past the end
// of `values` stops binding, leaving it and the rest NULL. Throws for named parameters.
void bindValues(Statement& statement, std::vector<Json> const& values);

// The current row as an object of column name to value, converted by storage class. An integer
// beyond ±(2^53 − 1) becomes its decimal text, which a double on the page could not hold.
Json readRow(Statement& statement);

}
