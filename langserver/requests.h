// orvls: the answers to the requests, from what the assembler found.
// Each takes the request's params and gives its result; a refusal throws
// Refusal, whose message goes back in the error response.
#pragma once

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "server_state.h"

namespace orvls {

struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

nlohmann::json hover(const Server& s, const nlohmann::json& params);
nlohmann::json definition(const Server& s, const nlohmann::json& params);
nlohmann::json declaration(const Server& s, const nlohmann::json& params);
nlohmann::json references(const Server& s, const nlohmann::json& params);
nlohmann::json document_highlight(const Server& s, const nlohmann::json& params);
nlohmann::json document_symbols(const Server& s, const nlohmann::json& params);
nlohmann::json workspace_symbols(const Server& s, const nlohmann::json& params);
nlohmann::json completion(const Server& s, const nlohmann::json& params);
nlohmann::json signature_help(const Server& s, const nlohmann::json& params);
nlohmann::json rename(const Server& s, const nlohmann::json& params);
nlohmann::json prepare_rename(const Server& s, const nlohmann::json& params);
nlohmann::json code_actions(const Server& s, const nlohmann::json& params);
nlohmann::json folding_ranges(const Server& s, const nlohmann::json& params);
nlohmann::json semantic_tokens(const Server& s, const nlohmann::json& params);
nlohmann::json inlay_hints(const Server& s, const nlohmann::json& params);

// The legend of semantic_tokens, for the server's capabilities.
nlohmann::json semantic_legend();

// The diagnostics of a file: every message of the modules that read it,
// once, and the names imported with .globl that no module defines.
nlohmann::json file_diagnostics(const Server& s, const std::string& file);

}  // namespace orvls
