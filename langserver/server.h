// orvls: the Language Server Protocol over a pair of streams: the
// messages framed as orvsim --dap frames them, each request answered, each
// change checked again by the assembler and its messages published.
#pragma once

#include <cstdio>

#include <nlohmann/json.hpp>

#include "server_state.h"

namespace orvls {

// Serves the client on in and out until exit or the end of the input.
// Returns the exit status: 0 after shutdown and exit, 1 otherwise.
int serve(std::FILE* in, std::FILE* out);

// Handles one message; a request's reply (a result or an error) is
// written to s.out with the notifications it causes. False after exit.
bool handle(Server& s, const nlohmann::json& message);

// Assembles again the modules that read file (the module itself and every
// one that includes it) and publishes the messages of the files they read.
void recheck(Server& s, const std::string& file);
// Every module of the workspace.
void check_all(Server& s);

}  // namespace orvls
