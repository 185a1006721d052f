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

// Assembles the module name (a file of the workspace) with the settings.
ModuleResult check_module(Server& s, const std::string& name);

// The names the module's messages give for a file, and each message as
// orva writes it on standard error.
std::string message_line(const orva::diagnostic& d);

}  // namespace orvls
