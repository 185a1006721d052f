// orvls driven over its standard input: a whole session of framed
// messages, and what it answers, against what orva says of the same text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <tuple>

#include "test_support.h"

namespace {

using nlohmann::json;
using orvtest::TempDir;

std::string frame(const json& m) {
    std::string body = m.dump();
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

json request(int id, const std::string& method, json params) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

json notification(const std::string& method, json params) {
    return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

// The messages of the server's output, in order.
std::vector<json> unframe(const std::string& out) {
    std::vector<json> messages;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t head = out.find("\r\n\r\n", at);
        if (head == std::string::npos) break;
        std::size_t len = std::stoul(out.substr(at + 16, head - at - 16));
        messages.push_back(json::parse(out.substr(head + 4, len)));
        at = head + 4 + len;
    }
    return messages;
}

struct Session {
    TempDir dir;
    std::string input;
    std::vector<json> output;
    int status = -1;

    std::string uri(const std::string& name) const { return "file://" + dir.file(name); }
    void send(const json& m) { input += frame(m); }
    void start(json options = json::object()) {
        send(request(1, "initialize", {{"rootUri", "file://" + dir.path()}, {"capabilities", json::object()},
                                       {"initializationOptions", options}}));
        send(notification("initialized", json::object()));
    }
    void run(bool finish = true) {
        if (finish) {
            send(request(9999, "shutdown", nullptr));
            send(notification("exit", nullptr));
        }
        orvtest::RunOptions o;
        o.input = input;
        orvtest::RunResult r = orvtest::run(ORVLS_BIN, {}, o);
        status = r.status;
        output = unframe(r.out);
    }
    json reply(int id) const {
        for (const json& m : output)
            if (m.contains("id") && m["id"] == id) return m;
        return nullptr;
    }
    // The diagnostics last published for a file.
    json diagnostics(const std::string& name) const {
        json last;
        for (const json& m : output)
            if (m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri(name))
                last = m["params"]["diagnostics"];
        return last;
    }
    json position(const std::string& name, int line, int character) const {
        return {{"textDocument", {{"uri", uri(name)}}}, {"position", {{"line", line}, {"character", character}}}};
    }
};

// A message as both give it: the line and column of the client's range
// (from 0) and of orva's FILE:LINE[:COL] (from 1; no column: the line's
// start), the severity and the text.
using Message = std::tuple<int, int, std::string, std::string>;

std::vector<Message> published(const json& diags) {
    std::vector<Message> out;
    for (const json& d : diags)
        out.push_back({d["range"]["start"]["line"].get<int>(), d["range"]["start"]["character"].get<int>(),
                       d["severity"] == 1 ? "error" : "warning", d["message"].get<std::string>()});
    return out;
}

std::vector<Message> orva_messages(const std::string& err) {
    std::vector<Message> out;
    std::istringstream in(err);
    for (std::string l; std::getline(in, l);) {
        std::size_t sev = l.find(": error: ") != std::string::npos ? l.find(": error: ") : l.find(": warning: ");
        std::string where = l.substr(0, sev), level = l.compare(sev, 9, ": error: ") == 0 ? "error" : "warning";
        std::string text = l.substr(sev + (level == "error" ? 9 : 11));
        int line = 0, col = 0;
        std::sscanf(where.substr(where.find(':') + 1).c_str(), "%d:%d", &line, &col);
        out.push_back({line - 1, col > 0 ? col - 1 : 0, level, text});
    }
    return out;
}

// The bytes field of orva's listing row for a line of a file.
std::string listing_bytes(const std::string& listing, const std::string& file, int line) {
    std::istringstream in(listing);
    bool in_file = false;
    for (std::string l; std::getline(in, l);) {
        if (l.starts_with("File ")) in_file = l == "File " + file;
        if (in_file && l.size() > 14 && std::atoi(l.substr(0, 6).c_str()) == line) return l.substr(14, 24);
    }
    return "";
}

const char* main_text =
    "\t.globl\tstart,putc\n"
    "\t.include \"defs.inc\"\n"
    "start\tldx\t#0\n"
    "@loop\tlda\tmsg,x\n"
    "\tbeq\t@done\n"
    "\tjsr\tputc\n"
    "\tinx\n"
    "\tbne\t@loop\n"
    "@done\tsetptr\t$10,msg\n"
    "\tldx #n - 1\n"
    "\tlda\t#<msg\n"
    "rts\n"
    "msg\t.byte\t\"Hi\",0\n";

const char* defs_text =
    "n = 3\n"
    "\t.macro\tsetptr\tzp,addr\n"
    "\tlda\t#addr\\\n"
    "\tsta\tzp\n"
    "\t.endm\n";

const char* putc_text =
    "\t.globl\tputc,gone\n"
    "putc\tsta\t$F001\n"
    "\tjsr\tgone\n"
    "\trts\n";

void write_workspace(const TempDir& dir) {
    orvtest::write_file(dir.file("main.s"), main_text);
    orvtest::write_file(dir.file("defs.inc"), defs_text);
    std::system(("mkdir -p " + dir.file("lib")).c_str());
    orvtest::write_file(dir.file("lib/putc.s"), putc_text);
}

TEST(Orvls, DiagnosticsAreOrvasMessagesAndTheUndefinedImports) {
    Session s;
    write_workspace(s.dir);
    s.start();
    s.run();
    EXPECT_EQ(s.status, 0);
    orvtest::RunOptions o;
    o.cwd = s.dir.path();
    orvtest::RunResult orva = orvtest::run(ORVA_BIN, {"main.s"}, o);
    ASSERT_EQ(orva.status, 1);
    EXPECT_EQ(published(s.diagnostics("main.s")), orva_messages(orva.err));
    // putc.s assembles cleanly, but nothing defines GONE.
    json lib = s.diagnostics("lib/putc.s");
    ASSERT_EQ(lib.size(), 1u);
    EXPECT_EQ(lib[0]["message"], "undefined name 'GONE': no module of the workspace defines it");
    EXPECT_EQ(lib[0]["severity"], 2);
    EXPECT_EQ(lib[0]["range"]["start"], json({{"line", 2}, {"character", 5}}));
}

TEST(Orvls, UnsavedBuffersAndIncrementalChangesAreChecked) {
    Session s;
    write_workspace(s.dir);
    s.start();
    // The buffer holds a line the file on disk does not: an error there.
    std::string text = std::string(main_text) + "\tbogus\n";
    s.send(notification("textDocument/didOpen",
                        {{"textDocument", {{"uri", s.uri("main.s")}, {"languageId", "orv"}, {"version", 1}, {"text", text}}}}));
    // Then the error on "#<msg" is mended by an edit of that line only:
    // "\\" is put after msg (character 10 of line 10), then the "<" (6-7)
    // taken out, each change on the text the one before it left.
    json edits = json::array({{{"range", {{"start", {{"line", 10}, {"character", 10}}}, {"end", {{"line", 10}, {"character", 10}}}}}, {"text", "\\"}},
                              {{"range", {{"start", {{"line", 10}, {"character", 6}}}, {"end", {{"line", 10}, {"character", 7}}}}}, {"text", ""}}});
    s.send(notification("textDocument/didChange", {{"textDocument", {{"uri", s.uri("main.s")}, {"version", 2}}}, {"contentChanges", edits}}));
    s.run();
    std::string changed = text;
    changed.replace(changed.find("#<msg"), 5, "#msg\\");
    orvtest::write_file(s.dir.file("changed.s"), changed);
    orvtest::RunOptions o;
    o.cwd = s.dir.path();
    orvtest::RunResult orva = orvtest::run(ORVA_BIN, {"changed.s"}, o);
    std::string expected = orva.err;
    for (std::size_t at; (at = expected.find("changed.s")) != std::string::npos;) expected.replace(at, 9, "main.s");
    EXPECT_EQ(published(s.diagnostics("main.s")), orva_messages(expected));
    EXPECT_NE(expected.find("'bogus' is neither"), std::string::npos);
    EXPECT_EQ(expected.find("needs a selector"), std::string::npos);
}

TEST(Orvls, SettingsGiveOrvasOptions) {
    Session s;
    orvtest::write_file(s.dir.file("t.s"), "\t.if\tFAST\n\tlda\t#1\n\t.endc\n\tstz\t$10\n\tldx #n - 1\nn = 1\n");
    s.start({{"cpu", "65c02"}, {"defines", json::array({"FAST=2"})}, {"strict", true}});
    s.run();
    orvtest::RunOptions o;
    o.cwd = s.dir.path();
    orvtest::RunResult orva = orvtest::run(ORVA_BIN, {"--strict", "--cpu", "65c02", "-D", "FAST=2", "t.s"}, o);
    EXPECT_EQ(published(s.diagnostics("t.s")), orva_messages(orva.err));
    EXPECT_NE(orva.err.find("error: the blank ends"), std::string::npos);  // --strict made it an error
}

TEST(Orvls, BadMessagesAndUnknownMethodsGetErrors) {
    Session s;
    s.send(request(5, "textDocument/hover", json::object()));  // before initialize
    s.input += "Content-Length: 7\r\n\r\n{oops!}";
    s.input += "Content-Length: nine\r\n\r\n";
    s.start();
    s.send(request(6, "no/such/method", json::object()));
    s.send(request(7, "textDocument/hover", {{"textDocument", 3}}));
    s.send({{"jsonrpc", "2.0"}, {"id", json::array()}, {"method", "shutdown"}});
    s.send(json::array({1, 2}));
    s.run();
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.reply(5)["error"]["code"], -32002);
    EXPECT_EQ(s.reply(6)["error"]["code"], -32601);
    EXPECT_EQ(s.reply(7)["error"]["code"], -32602);
    int parse_errors = 0, invalid = 0;
    for (const json& m : s.output)
        if (m.contains("error") && m["id"].is_null()) (m["error"]["code"] == -32700 ? parse_errors : invalid)++;
    EXPECT_EQ(parse_errors, 2);
    EXPECT_EQ(invalid, 2);
    EXPECT_EQ(s.reply(9999)["result"], nullptr);  // still serving after them
}

TEST(Orvls, ExitWithoutShutdownAndEndOfInputFail) {
    Session s;
    s.start();
    s.send(notification("exit", nullptr));
    s.run(false);
    EXPECT_EQ(s.status, 1);
    Session t;
    t.start();
    t.run(false);
    EXPECT_EQ(t.status, 1);
    ASSERT_FALSE(t.reply(1).is_null());
}

TEST(Orvls, HoverShowsBytesCyclesNamesAndNumbers) {
    Session s;
    write_workspace(s.dir);
    s.start();
    s.send(request(10, "textDocument/hover", s.position("main.s", 3, 7)));    // lda msg,x
    s.send(request(11, "textDocument/hover", s.position("main.s", 5, 6)));    // putc
    s.send(request(12, "textDocument/hover", s.position("main.s", 8, 8)));    // setptr
    s.send(request(13, "textDocument/hover", s.position("main.s", 8, 14)));   // $10
    s.send(request(14, "textDocument/hover", s.position("main.s", 4, 1)));    // beq
    s.send(request(15, "textDocument/hover", s.position("main.s", 9, 6)));    // n: a constant of defs.inc
    s.run();
    orvtest::RunOptions o;
    o.cwd = s.dir.path();
    ASSERT_EQ(orvtest::run(ORVA_BIN, {"-l", "main.s"}, o).status, 1);
    std::string listing = orvtest::read_text(s.dir.file("main.lst"));
    // The bytes as the listing shows them, marks and all.
    std::string lda = s.reply(10)["result"]["contents"]["value"];
    std::string row = listing_bytes(listing, "main.s", 4);
    ASSERT_NE(row.find("'"), std::string::npos) << listing;
    std::size_t code = lda.find("```\n") + 4;
    std::string shown = lda.substr(code, lda.find("\n", code) - code);
    EXPECT_EQ(row.substr(0, shown.size()), shown) << lda;
    EXPECT_NE(lda.find("4 cycles on the 6502, +1 when the indexed address crosses a page; flags changed: NZ"), std::string::npos) << lda;
    std::string putc = s.reply(11)["result"]["contents"]["value"];
    EXPECT_NE(putc.find("exported label at offset $0000 of lib/putc.s"), std::string::npos) << putc;
    EXPECT_NE(putc.find("Defined at lib/putc.s:2"), std::string::npos) << putc;
    std::string macro = s.reply(12)["result"]["contents"]["value"];
    EXPECT_NE(macro.find(".macro setptr zp,addr**, defined at defs.inc:2"), std::string::npos) << macro;
    // The expansion's first line, listed under the call with a +.
    std::size_t made = listing.find("\n     3+");
    ASSERT_NE(made, std::string::npos) << listing;
    EXPECT_NE(macro.find("A9 " + listing.substr(made + 18, 2)), std::string::npos) << macro << listing;
    EXPECT_NE(macro.find("85 10"), std::string::npos) << macro;
    EXPECT_EQ(s.reply(13)["result"]["contents"]["value"], "`$10` = $10 = 16 = %00010000");
    std::string beq = s.reply(14)["result"]["contents"]["value"];
    EXPECT_NE(beq.find("+1 when the branch is taken, +1 more when it goes to another page; flags changed: none"), std::string::npos);
    EXPECT_NE(s.reply(15)["result"]["contents"]["value"].get<std::string>().find("constant = $0003 (3)"), std::string::npos);
}

int split_count(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// The text after each fix of a code action, one edit applied to its line.
std::string apply_action(const std::string& text, const json& action) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    for (const auto& [uri, edits] : action["edit"]["changes"].items())
        for (const json& e : edits) {
            std::string& l = lines[e["range"]["start"]["line"].get<std::size_t>()];
            std::size_t from = e["range"]["start"]["character"], to = e["range"]["end"]["character"];
            l = l.substr(0, from) + e["newText"].get<std::string>() + l.substr(to);
        }
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// orvls's diagnostics of text as t.s, and in session t (on the same text)
// the code actions asked for each, as requests 20, 21, ...
json ask_code_actions(Session& t, const std::string& text) {
    Session s;
    orvtest::write_file(s.dir.file("t.s"), text);
    s.start();
    s.run(false);
    json diags = s.diagnostics("t.s");
    orvtest::write_file(t.dir.file("t.s"), text);
    t.start();
    for (std::size_t k = 0; k < diags.size(); ++k)
        t.send(request(int(20 + k), "textDocument/codeAction",
                       {{"textDocument", {{"uri", t.uri("t.s")}}}, {"range", diags[k]["range"]},
                        {"context", {{"diagnostics", json::array({diags[k]})}}}}));
    t.run();
    return diags;
}

TEST(Orvls, CodeActionsMendWhatOrvaReports) {
    const std::string text = "n = 3\n\tldx #n - 1\nrts\n\tlda\t#<msg\nmsg\t.byte\t1\n";
    Session t;
    json diags = ask_code_actions(t, text);
    ASSERT_EQ(diags.size(), 3u) << diags.dump();
    // Each fix, applied alone, leaves orva's other messages and not its own.
    struct Case {
        int id;
        std::string fixed_line;
    } cases[] = {{20, "\tldx #n-1"}, {21, "\trts"}, {22, "\tlda\t#msg\\"}};
    for (const Case& c : cases) {
        json actions = t.reply(c.id)["result"];
        ASSERT_FALSE(actions.empty()) << c.id;
        std::string fixed = apply_action(text, actions[0]);
        EXPECT_NE(fixed.find(c.fixed_line + "\n"), std::string::npos) << fixed;
        orvtest::write_file(t.dir.file("fixed.s"), fixed);
        orvtest::RunOptions o;
        o.cwd = t.dir.path();
        orvtest::RunResult r = orvtest::run(ORVA_BIN, {"fixed.s"}, o);
        EXPECT_EQ(split_count(r.err), 2) << fixed << r.err;
    }
    EXPECT_EQ(t.reply(22)["result"][1]["title"], "Write #msg^ (the high byte)");
}

// Another assembler's high byte, with '#' or in .byte: the first fix is
// the byte it meant there, and orva takes the mended line.
TEST(Orvls, CodeActionsMendAnotherAssemblersHighByte) {
    struct Case {
        std::string line, title, fixed_line;
    } cases[] = {{"\tldx\t#>msg", "Write #msg^ (the high byte)", "\tldx\t#msg^"},
                 {"\t.byte\t1,>msg", "Write msg^ (the high byte)", "\t.byte\t1,msg^"}};
    for (const Case& c : cases) {
        const std::string text = "msg\tnop\n" + c.line + "\n";
        Session t;
        json diags = ask_code_actions(t, text);
        ASSERT_EQ(diags.size(), 1u) << diags.dump();
        json actions = t.reply(20)["result"];
        ASSERT_EQ(actions.size(), 2u) << actions.dump();
        EXPECT_EQ(actions[0]["title"], c.title);
        std::string fixed = apply_action(text, actions[0]);
        EXPECT_EQ(fixed, "msg\tnop\n" + c.fixed_line + "\n");
        orvtest::write_file(t.dir.file("fixed.s"), fixed);
        orvtest::RunOptions o;
        o.cwd = t.dir.path();
        orvtest::RunResult r = orvtest::run(ORVA_BIN, {"-q", "fixed.s"}, o);
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

TEST(Orvls, FoldingSymbolsTokensAndHints) {
    Session s;
    orvtest::write_file(s.dir.file("t.s"),
                        "k = 2\n"
                        "\t.macro\tm\tx\n\t.byte\tx\n\t.endm\n"
                        "main\t.if\tk\n\t.rept\t2\n\tnop\n\t.endr\n\t.endc\n"
                        "@l\tlda\t$1234,x ; c\n"
                        "buf\t.blkb\t4\n"
                        "\t.cpu\t65c02\n\tstz\tbuf\n\tbra\tbuf\n");
    s.start({{"inlayHints", true}});
    json doc = {{"textDocument", {{"uri", s.uri("t.s")}}}};
    s.send(request(30, "textDocument/foldingRange", doc));
    s.send(request(31, "textDocument/documentSymbol", doc));
    s.send(request(32, "textDocument/semanticTokens/full", doc));
    s.send(request(33, "textDocument/inlayHint", {{"textDocument", doc["textDocument"]},
                                                  {"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 20}, {"character", 0}}}}}}));
    s.send(notification("workspace/didChangeConfiguration", {{"settings", {{"orv", {{"inlayHints", false}}}}}}));
    s.send(request(34, "textDocument/inlayHint", {{"textDocument", doc["textDocument"]},
                                                  {"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 20}, {"character", 0}}}}}}));
    s.send(request(35, "workspace/symbol", {{"query", "BU"}}));
    s.run();
    std::vector<std::pair<int, int>> folds;
    json ranges = s.reply(30)["result"];
    for (const json& f : ranges) folds.push_back({f["startLine"], f["endLine"]});
    std::sort(folds.begin(), folds.end());
    EXPECT_EQ(folds, (std::vector<std::pair<int, int>>{{1, 3}, {4, 8}, {5, 7}}));
    json syms = s.reply(31)["result"];
    std::vector<std::string> shown;
    for (const json& y : syms) shown.push_back(y["name"].get<std::string>() + ":" + y["detail"].get<std::string>());
    EXPECT_EQ(shown, (std::vector<std::string>{"k:constant", "m:macro", "main:label", "buf:reservation"}));
    ASSERT_EQ(syms[2]["children"].size(), 1u);
    EXPECT_EQ(syms[2]["children"][0]["name"], "@l");
    // Line 9 "@l\tlda\t$1234,x ; c": local, mnemonic, number, comment.
    json data = s.reply(32)["result"]["data"];
    std::vector<std::vector<int>> line9;
    int line = 0, col = 0, stz_mods = -1;
    for (std::size_t k = 0; k + 4 < data.size(); k += 5) {
        int dl = data[k], dc = data[k + 1];
        col = dl ? dc : col + dc;
        line += dl;
        if (line == 9) line9.push_back({col, data[k + 2].get<int>(), data[k + 3].get<int>()});
        if (line == 12 && col == 1) stz_mods = data[k + 4];
    }
    EXPECT_EQ(line9, (std::vector<std::vector<int>>{{0, 2, 1}, {3, 3, 5}, {7, 5, 6}, {15, 3, 8}}));
    EXPECT_EQ(stz_mods, 4);  // cpu65c02: a mnemonic the 65c02 adds
    json hints = s.reply(33)["result"];
    std::vector<std::string> labels;
    for (const json& h : hints) labels.push_back(std::to_string(h["position"]["line"].get<int>()) + h["label"].get<std::string>());
    // A repeated line has one hint, as it has one line.
    EXPECT_EQ(labels, (std::vector<std::string>{"6 2 cycles", "9 4-5 cycles", "12 4 cycles", "13 3-4 cycles"}));
    // The cycles orva's listing shows for those lines.
    orvtest::RunOptions o;
    o.cwd = s.dir.path();
    ASSERT_EQ(orvtest::run(ORVA_BIN, {"-l", "--cycles", "t.s"}, o).status, 0);
    std::istringstream listing(orvtest::read_text(s.dir.file("t.lst")));
    std::vector<std::string> listed;
    for (std::string row; std::getline(listing, row);) {
        if (row.size() <= 48 || std::atoi(row.substr(0, 6).c_str()) <= 0 || !std::isdigit((unsigned char)row[40])) continue;
        std::string c = row.substr(40, 8);
        c.erase(c.find(' '));
        // A repeated line is listed once for each repetition, hinted once.
        std::string hint = std::to_string(std::atoi(row.substr(0, 6).c_str()) - 1) + " " + c + " cycles";
        if (listed.empty() || listed.back() != hint) listed.push_back(hint);
    }
    EXPECT_EQ(labels, listed);
    EXPECT_TRUE(s.reply(34)["result"].empty());
    ASSERT_EQ(s.reply(35)["result"].size(), 1u);
    EXPECT_EQ(s.reply(35)["result"][0]["name"], "buf");
}

TEST(Orvls, DeclarationsHighlightsSignaturesAndCompletionInScope) {
    Session s;
    write_workspace(s.dir);
    orvtest::write_file(s.dir.file("second.s"), "\t.globl\tputc\nother\tjsr\tputc\n@loop\tbne\t@loop\n");
    // The image the modules link into, with its debug information.
    orvtest::RunOptions o;
    o.cwd = s.dir.path();
    for (const char* m : {"main.s", "lib/putc.s"}) orvtest::run(ORVA_BIN, {"-q", "-k", "-g", m}, o);
    // The link fails on GONE, as the server warns, and keeps the image (-k).
    orvtest::RunResult link = orvtest::run(ORVBIND_BIN, {"-k", "-g", "-r", "-b400", "-o", "prog.bin", "main.obj", "lib/putc.obj"}, o);
    ASSERT_NE(link.err.find("undefined name 'GONE'"), std::string::npos) << link.err;
    std::string image_putc;
    std::istringstream dbg(orvtest::read_text(s.dir.file("prog.dbg")));
    const std::string record = "sym\tPUTC\texport-label\t";
    for (std::string l; std::getline(dbg, l);)
        if (l.starts_with(record)) image_putc = l.substr(record.size(), 4);
    ASSERT_EQ(image_putc.size(), 4u);
    s.start({{"debugFile", "prog.dbg"}});
    s.send(request(40, "textDocument/declaration", s.position("lib/putc.s", 1, 1)));
    s.send(request(41, "textDocument/documentHighlight", s.position("main.s", 3, 1)));  // @loop
    s.send(request(42, "textDocument/signatureHelp", s.position("main.s", 8, 18)));    // setptr $10,m|sg
    s.send(request(43, "textDocument/completion", s.position("main.s", 5, 5)));        // the operand of jsr
    s.send(request(44, "textDocument/completion", s.position("second.s", 2, 5)));
    s.send(request(45, "textDocument/hover", s.position("second.s", 1, 11)));
    s.send(notification("textDocument/didOpen", {{"textDocument", {{"uri", s.uri("second.s")}, {"languageId", "orv"}, {"version", 1},
                                                                   {"text", "\tbogus\n"}}}}));
    s.send(notification("textDocument/didClose", {{"textDocument", {{"uri", s.uri("second.s")}}}}));
    s.run();
    std::vector<std::pair<std::string, int>> decls;
    json d = s.reply(40)["result"];
    for (const json& l : d) decls.push_back({l["uri"], l["range"]["start"]["line"]});
    std::sort(decls.begin(), decls.end());
    EXPECT_EQ(decls, (std::vector<std::pair<std::string, int>>{{s.uri("lib/putc.s"), 0}, {s.uri("main.s"), 0}, {s.uri("second.s"), 0}}));
    // @loop of main.s: its definition and the bne, not second.s's own @loop.
    std::vector<std::pair<int, int>> marks;
    json h = s.reply(41)["result"];
    for (const json& m : h) marks.push_back({m["range"]["start"]["line"], m["kind"]});
    EXPECT_EQ(marks, (std::vector<std::pair<int, int>>{{3, 3}, {7, 2}}));
    json sig = s.reply(42)["result"];
    EXPECT_EQ(sig["signatures"][0]["label"], "setptr zp,addr");
    EXPECT_EQ(sig["activeParameter"], 1);
    auto labels = [&](int id) {
        std::set<std::string> out;
        json items = s.reply(id)["result"]["items"];
        for (const json& i : items) out.insert(i["label"]);
        return out;
    };
    std::set<std::string> main_names = labels(43), second_names = labels(44);
    for (const char* n : {"start", "@loop", "@done", "msg", "N", "PUTC"}) EXPECT_TRUE(main_names.count(n)) << n;
    EXPECT_TRUE(second_names.count("@loop"));
    EXPECT_FALSE(second_names.count("@done"));  // main.s's routine, not this one
    std::string hover = s.reply(45)["result"]["contents"]["value"];
    EXPECT_NE(hover.find("In the linked image at $" + image_putc), std::string::npos) << hover;
    // Closed, second.s is checked from the disk again: its bogus line is gone.
    EXPECT_TRUE(s.diagnostics("second.s").empty());
}

TEST(Orvls, IncludeFileNamesAreCompleted) {
    Session s;
    write_workspace(s.dir);
    orvtest::write_file(s.dir.file("lib/more.inc"), "x = 1\n");
    s.start({{"includeDirs", json::array({"lib"})}});
    s.send(notification("textDocument/didOpen", {{"textDocument", {{"uri", s.uri("main.s")}, {"languageId", "orv"}, {"version", 1},
                                                                   {"text", "\t.include \"\n"}}}}));
    s.send(request(50, "textDocument/completion", s.position("main.s", 0, 11)));
    s.run();
    std::set<std::string> names;
    json items = s.reply(50)["result"]["items"];
    for (const json& i : items) names.insert(i["label"]);
    EXPECT_EQ(names, (std::set<std::string>{"defs.inc", "main.s", "more.inc", "putc.s"}));
}

}  // namespace
