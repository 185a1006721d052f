#include "server.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "assembler_state.h"
#include "documents.h"
#include "message_framing.h"
#include "module_check.h"
#include "requests.h"

namespace orvls {

namespace {

using nlohmann::json;

// JSON-RPC's and the protocol's error codes.
constexpr int parse_error = -32700, invalid_request = -32600, method_not_found = -32601, invalid_params = -32602,
              not_initialized = -32002, request_failed = -32803, internal_error = -32603;

void send(Server& s, const json& message) { orv::framing::write_message(s.out, message); }

void reply(Server& s, const json& id, json result) {
    send(s, {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void reply_error(Server& s, const json& id, int code, const std::string& message) {
    send(s, {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void notify(Server& s, const std::string& method, json params) {
    send(s, {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
}

std::vector<std::string> string_list(const json& v) {
    std::vector<std::string> out;
    if (v.is_array())
        for (const json& e : v)
            if (e.is_string()) out.push_back(e.get<std::string>());
    return out;
}

// Settings from initializationOptions or a didChangeConfiguration's
// settings, either bare or under "orv" (or "orvls").
void take_settings(Server& s, const json& given) {
    if (!given.is_object()) return;
    const json* v = &given;
    if (given.contains("orv") && given["orv"].is_object()) v = &given["orv"];
    else if (given.contains("orvls") && given["orvls"].is_object()) v = &given["orvls"];
    Settings& st = s.settings;
    if (v->contains("includeDirs")) st.include_dirs = string_list((*v)["includeDirs"]);
    if (v->contains("defines")) {
        const json& d = (*v)["defines"];
        st.defines.clear();
        if (d.is_array()) st.defines = string_list(d);
        else if (d.is_object())
            for (auto it = d.begin(); it != d.end(); ++it)
                st.defines.push_back(it.value().is_null() ? it.key() : it.key() + "=" + (it.value().is_string() ? it.value().get<std::string>() : it.value().dump()));
    }
    if (v->contains("cpu") && (*v)["cpu"].is_string()) st.cpu = (*v)["cpu"].get<std::string>();
    if (v->contains("strict") && (*v)["strict"].is_boolean()) st.strict = (*v)["strict"].get<bool>();
    if (v->contains("inlayHints") && (*v)["inlayHints"].is_boolean()) st.inlay_hints = (*v)["inlayHints"].get<bool>();
    if (v->contains("debugFile") && (*v)["debugFile"].is_string()) st.debug_file = (*v)["debugFile"].get<std::string>();
    if (!st.cpu.empty() && !orv::parse_cpu_kind(st.cpu)) st.cpu.clear();  // orva would refuse to run
    s.has_image = false;
    if (!st.debug_file.empty()) {
        std::string text = file_text(s, st.debug_file);
        s.image = orv::dbg::read_dbg(text);
        s.has_image = !text.empty() && s.image.image;
    }
}

bool is_source(const std::string& name) { return name.ends_with(".s"); }

// True when some other module reads name: it is an include, not a module.
bool included_elsewhere(const Server& s, const std::string& name) {
    for (const auto& [mname, m] : s.modules)
        if (mname != name && m.files.count(name)) return true;
    return false;
}

void publish_changed(Server& s) {
    std::set<std::string> files;
    for (const auto& [name, m] : s.modules) files.insert(m.files.begin(), m.files.end());
    for (const auto& [name, d] : s.published) files.insert(name);
    for (const std::string& f : files) {
        json d = file_diagnostics(s, f);
        auto it = s.published.find(f);
        // Each file a module reads is published once, clean or not.
        if (it != s.published.end() && it->second == d) continue;
        s.published[f] = d;
        notify(s, "textDocument/publishDiagnostics", {{"uri", name_uri(s, f)}, {"diagnostics", d}});
    }
}

json capabilities() {
    return {
        {"textDocumentSync", {{"openClose", true}, {"change", 2}, {"save", false}}},
        {"hoverProvider", true},
        {"definitionProvider", true},
        {"declarationProvider", true},
        {"referencesProvider", true},
        {"documentHighlightProvider", true},
        {"documentSymbolProvider", true},
        {"workspaceSymbolProvider", true},
        {"completionProvider", {{"triggerCharacters", json::array({".", "@", "\""})}}},
        {"signatureHelpProvider", {{"triggerCharacters", json::array({" ", "\t", ","})}}},
        {"renameProvider", {{"prepareProvider", true}}},
        {"codeActionProvider", {{"codeActionKinds", json::array({"quickfix"})}}},
        {"foldingRangeProvider", true},
        {"semanticTokensProvider", {{"legend", semantic_legend()}, {"full", true}}},
        {"inlayHintProvider", true},
    };
}

json initialize(Server& s, const json& params) {
    std::string root;
    if (params.contains("rootUri") && params["rootUri"].is_string()) root = uri_path(params["rootUri"].get<std::string>());
    if (root.empty() && params.contains("workspaceFolders") && params["workspaceFolders"].is_array() &&
        !params["workspaceFolders"].empty() && params["workspaceFolders"][0].contains("uri"))
        root = uri_path(params["workspaceFolders"][0]["uri"].get<std::string>());
    if (root.empty() && params.contains("rootPath") && params["rootPath"].is_string())
        root = params["rootPath"].get<std::string>();
    std::error_code ec;
    if (!root.empty() && std::filesystem::is_directory(root, ec)) {
        s.root = std::filesystem::absolute(root, ec).lexically_normal().string();
        while (s.root.size() > 1 && s.root.back() == '/') s.root.pop_back();
        // orva is run in the workspace folder, so that its messages name
        // the files as a build there names them.
        if (::chdir(s.root.c_str()) != 0) s.root.clear();
    }
    if (params.contains("initializationOptions")) take_settings(s, params["initializationOptions"]);
    for (const std::string& f : scan_workspace(s)) s.workspace_files.insert(f);
    s.initialized = true;
    return {{"capabilities", capabilities()}, {"serverInfo", {{"name", "orvls"}, {"version", orva::version}}}};
}

void did_open(Server& s, const json& params) {
    const json& doc = params.at("textDocument");
    std::string name = uri_name(s, doc.at("uri").get<std::string>());
    if (name.empty()) return;
    s.buffers[name] = doc.at("text").get<std::string>();
    s.lines.clear();
    s.versions[name] = doc.value("version", 0);
    s.workspace_files.insert(name);
    recheck(s, name);
}

void did_change(Server& s, const json& params) {
    const json& doc = params.at("textDocument");
    std::string name = uri_name(s, doc.at("uri").get<std::string>());
    auto it = s.buffers.find(name);
    if (it == s.buffers.end()) return;
    for (const json& change : params.at("contentChanges"))
        if (!apply_change(it->second, change)) it->second = file_text(s, name);  // out of step: the file
    s.versions[name] = doc.value("version", 0);
    s.lines.clear();
    recheck(s, name);
}

void did_close(Server& s, const json& params) {
    std::string name = uri_name(s, params.at("textDocument").at("uri").get<std::string>());
    s.buffers.erase(name);
    s.versions.erase(name);
    s.lines.clear();
    std::error_code ec;
    if (!std::filesystem::exists(absolute_path(s, name), ec)) {
        s.workspace_files.erase(name);
        s.modules.erase(name);
    }
    recheck(s, name);
}

// Files changed on the disk (created 1, changed 2, deleted 3): those not
// open in the editor are checked again, with the modules that read them.
void did_change_files(Server& s, const json& params) {
    for (const json& change : params.at("changes")) {
        std::string name = uri_name(s, change.at("uri").get<std::string>());
        if (name.empty() || s.buffers.count(name) || !(name.ends_with(".s") || name.ends_with(".inc"))) continue;
        int type = change.value("type", 2);
        if (type == 3) {
            s.workspace_files.erase(name);
            s.modules.erase(name);
        } else {
            s.workspace_files.insert(name);
        }
        s.lines.clear();
        recheck(s, name);
    }
}

using Request = json (*)(const Server&, const json&);

const std::map<std::string, Request, std::less<>>& requests() {
    static const std::map<std::string, Request, std::less<>> table = {
        {"textDocument/hover", hover},
        {"textDocument/definition", definition},
        {"textDocument/declaration", declaration},
        {"textDocument/references", references},
        {"textDocument/documentHighlight", document_highlight},
        {"textDocument/documentSymbol", document_symbols},
        {"workspace/symbol", workspace_symbols},
        {"textDocument/completion", completion},
        {"textDocument/signatureHelp", signature_help},
        {"textDocument/rename", rename},
        {"textDocument/prepareRename", prepare_rename},
        {"textDocument/codeAction", code_actions},
        {"textDocument/foldingRange", folding_ranges},
        {"textDocument/semanticTokens/full", semantic_tokens},
        {"textDocument/inlayHint", inlay_hints},
    };
    return table;
}

bool handle_notification(Server& s, const std::string& method, const json& params) {
    if (method == "exit") return false;
    if (!s.initialized || s.shutdown) return true;
    if (method == "initialized") check_all(s);
    else if (method == "textDocument/didOpen") did_open(s, params);
    else if (method == "textDocument/didChange") did_change(s, params);
    else if (method == "textDocument/didClose") did_close(s, params);
    else if (method == "workspace/didChangeWatchedFiles") did_change_files(s, params);
    else if (method == "workspace/didChangeConfiguration") {
        if (params.contains("settings")) take_settings(s, params["settings"]);
        check_all(s);
    }
    return true;
}

}  // namespace

void check_all(Server& s) {
    s.modules.clear();
    for (const std::string& f : s.workspace_files)
        if (is_source(f)) s.modules[f] = check_module(s, f, false);
    // A .s file another module includes is part of that module.
    for (auto it = s.modules.begin(); it != s.modules.end();)
        it = included_elsewhere(s, it->first) ? s.modules.erase(it) : std::next(it);
    publish_changed(s);
}

void recheck(Server& s, const std::string& file) {
    std::vector<std::string> again;
    for (const auto& [name, m] : s.modules)
        if (m.files.count(file)) again.push_back(name);
    if (is_source(file) && !s.modules.count(file) && s.workspace_files.count(file) && !included_elsewhere(s, file))
        again.push_back(file);
    for (const std::string& name : again) s.modules[name] = check_module(s, name, false);
    for (auto it = s.modules.begin(); it != s.modules.end();)
        it = included_elsewhere(s, it->first) ? s.modules.erase(it) : std::next(it);
    publish_changed(s);
}

bool handle(Server& s, const json& message) {
    s.lines.clear();
    if (!message.is_object()) {
        reply_error(s, nullptr, invalid_request, "a message must be a JSON object");
        return true;
    }
    bool has_id = message.contains("id") && (message["id"].is_number_integer() || message["id"].is_string());
    json id = has_id ? message["id"] : json(nullptr);
    if (!message.contains("method") || !message["method"].is_string()) {
        // A response to a request of ours (none is made) is let be.
        if (!message.contains("result") && !message.contains("error"))
            reply_error(s, id, invalid_request, "a request needs a method");
        return true;
    }
    std::string method = message["method"].get<std::string>();
    json params = message.contains("params") ? message["params"] : json::object();
    if (message.contains("id") && !has_id) {
        reply_error(s, nullptr, invalid_request, "a request's id must be a number or a string");
        return true;
    }
    try {
        if (!has_id) return handle_notification(s, method, params);
        if (method == "initialize") {
            if (s.initialized) return reply_error(s, id, invalid_request, "initialize was already received"), true;
            reply(s, id, initialize(s, params));
            return true;
        }
        if (!s.initialized) return reply_error(s, id, not_initialized, "the server is not initialized yet"), true;
        if (s.shutdown) return reply_error(s, id, invalid_request, "the server is shutting down"), true;
        if (method == "shutdown") {
            s.shutdown = true;
            reply(s, id, nullptr);
            return true;
        }
        auto it = requests().find(method);
        if (it == requests().end()) return reply_error(s, id, method_not_found, "unknown method '" + method + "'"), true;
        detail_modules(s);
        reply(s, id, it->second(s, params));
    } catch (const Refusal& e) {
        if (has_id) reply_error(s, id, request_failed, e.what());
    } catch (const json::exception& e) {
        if (has_id) reply_error(s, id, invalid_params, std::string("invalid params: ") + e.what());
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        // Whatever else failed fails this request only.
        if (has_id) reply_error(s, id, internal_error, e.what());
    }
    return true;
}

int serve(std::FILE* in, std::FILE* out) {
    Server s;
    s.out = out;
    s.null_out = std::fopen("/dev/null", "w");
    // The objects checked are written and read back at every edit: in
    // memory where the system has a folder for that.
    std::error_code ec;
    std::filesystem::path tmp = std::getenv("TMPDIR") || !std::filesystem::is_directory("/dev/shm", ec)
                                    ? std::filesystem::temp_directory_path(ec)
                                    : std::filesystem::path("/dev/shm");
    std::string scratch = (tmp / "orvls.XXXXXX").string();
    if (const char* dir = ::mkdtemp(scratch.data())) s.scratch = dir;
    std::shared_ptr<orv::framing::Inbox> inbox = orv::framing::start_reader(in);
    int status = 1;
    for (;;) {
        std::optional<orv::framing::Incoming> msg = orv::framing::next_message(*inbox, true);
        if (msg->end) break;
        if (!msg->problem.empty()) {
            reply_error(s, nullptr, parse_error, msg->problem);
            continue;
        }
        if (!handle(s, msg->body)) {
            status = s.shutdown ? 0 : 1;
            break;
        }
    }
    if (!s.scratch.empty()) {
        std::filesystem::remove_all(s.scratch, ec);
    }
    if (s.null_out) std::fclose(s.null_out);
    return status;
}

}  // namespace orvls
