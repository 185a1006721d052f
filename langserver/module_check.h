// orvls: one module assembled as orva assembles it, from the open buffers
// where the client has them, into what the requests need.
#pragma once

#include <string>
#include <vector>

#include "server_state.h"

namespace orvls {

// The command line orva would be given for the module name with the
// client's settings, without the outputs the server adds for itself.
std::vector<std::string> orva_arguments(const Settings& settings, const std::string& name);

// Assembles the module name (a file of the workspace) with the settings:
// its messages, names and files; detailed adds what orva -g finds (each
// line's bytes, each name's definition), which costs as much again.
ModuleResult check_module(Server& s, const std::string& name, bool detailed);

// Assembles again with the details the modules checked without them, for
// the requests that need them.
void detail_modules(Server& s);

}  // namespace orvls
