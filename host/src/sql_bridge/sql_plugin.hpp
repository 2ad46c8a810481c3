#pragma once

#include "commands/command.hpp"
#include "commands/runtime.hpp"

#include <memory>

namespace nimbo {

class SqlBridge;

// The "sql" plugin: load, execute, select and close, each read from the request and run as a
// task of `runtime`. Its exit hook closes every database and waits for that.
Plugin makeSqlPlugin(std::shared_ptr<SqlBridge> bridge, AsyncRuntime& runtime);

}
