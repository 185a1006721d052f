// The toolchain's library folder: lib/orv beside the folder of the running
// program, PREFIX/lib/orv for an installed tool in PREFIX/bin and
// build/lib/orv in the build tree. It holds the start-up module, the default
// library and the include file of the test assertions.
#pragma once

#include <string>

namespace orv {

// "" when the program's own path cannot be read.
const std::string& installed_lib_dir();

}  // namespace orv
