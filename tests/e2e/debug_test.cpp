// Debug information through the real tools: orva -g beside the objects,
// orvbind -g and -L beside the image, checked against the listing's offsets
// and the map's addresses; stale and missing .dbg files; undefined names
// traced to their lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "debug_info.h"
#include "map_reader.h"
#include "test_support.h"

using orvtest::RunOptions;
using orvtest::RunResult;
using orvtest::TempDir;
namespace dbg = orv::dbg;

namespace {

const std::string examples = EXAMPLES_DIR;

// A program of two modules and a library of two members, with an include
// file, a macro that calls a macro, and local labels in every routine.
const char* defs_inc =
    "; defs.inc: the port and two macros\n"
    "PORT\t=\t$F001\n"
    "\t.macro\tputch\tc\n"
    "\tlda\t#c\n"
    "\tjsr\tputc\n"
    "\t.endm\n"
    "\t.macro\ttwice\tc\n"
    "\tputch\tc\n"
    "\tputch\tc\n"
    "\t.endm\n";
const char* main_s =
    "; main.s\n"
    "\t.globl\tstart,putc,prstr,shout\n"
    "\t.include \"defs.inc\"\n"
    "start\tldx\t#0\n"
    "@loop\tlda\tmsg,x\n"
    "\tbeq\t@done\n"
    "\tjsr\tputc\n"
    "\tinx\n"
    "\tbne\t@loop\n"
    "@done\ttwice\t'!'\n"
    "\tldax\t#msg\n"
    "\tjsr\tprstr\n"
    "\tjsr\tshout\n"
    "\tbrk\n"
    "msg\t.byte\t\"hi\",0\n";
const char* util_s =
    "; util.s\n"
    "\t.globl\tshout,putc\n"
    "shout\tldy\t#3\n"
    "@again\tlda\t#'*'\n"
    "\tjsr\tputc\n"
    "\tdey\n"
    "\tbne\t@again\n"
    "\trts\n";
const char* prstr_s =
    "; prstr.s: prints the string at A/X\n"
    "\t.globl\tprstr,putc\n"
    "prstr\tsta\t$02\n"
    "\tstx\t$03\n"
    "\tldy\t#0\n"
    "@next\tlda\t($02),y\n"
    "\tbeq\t@done\n"
    "\tjsr\tputc\n"
    "\tiny\n"
    "\tbne\t@next\n"
    "@done\trts\n";
const char* putc_s =
    "\t.globl\tputc\n"
    "\t.include \"defs.inc\"\n"
    "putc\tsta\tPORT\n"
    "\trts\n";

RunOptions in(const std::string& dir, const std::string& orvclib = "") {
    RunOptions o;
    o.cwd = dir;
    if (orvclib.empty())
        o.unset_env = {"ORVCLIB"};
    else
        o.set_env = {{"ORVCLIB", orvclib}};
    return o;
}

RunResult tool(const char* bin, const std::string& dir, const std::vector<std::string>& args,
               const std::string& orvclib = "") {
    return orvtest::run(bin, args, in(dir, orvclib));
}

void assemble(const std::string& dir, const std::vector<std::string>& args) {
    const RunResult r = tool(ORVA_BIN, dir, args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
}

dbg::DebugInfo read_dbg_file(const std::string& path) {
    dbg::DebugInfo d = dbg::read_dbg(orvtest::read_text(path));
    EXPECT_EQ(d.problem, "") << path;
    return d;
}

// Writes the program into dir (the library's sources into dir/lib) and
// builds it; with debug, every step with -g, and the link also with -L.
void build(const std::string& dir, bool debug) {
    const std::string lib = dir + "/lib";
    std::filesystem::create_directories(lib);
    for (const auto& [path, text] : {std::pair{dir + "/defs.inc", defs_inc}, {dir + "/main.s", main_s},
                                     {dir + "/util.s", util_s}, {lib + "/defs.inc", defs_inc},
                                     {lib + "/prstr.s", prstr_s}, {lib + "/putc.s", putc_s}})
        orvtest::write_file(path, text);
    const std::vector<std::string> g = debug ? std::vector<std::string>{"-g"} : std::vector<std::string>{};
    auto with_g = [&](std::vector<std::string> args) {
        args.insert(args.begin(), g.begin(), g.end());
        return args;
    };
    assemble(lib, with_g({"putc.s"}));
    assemble(lib, with_g({"prstr.s"}));
    ASSERT_EQ(tool(ORVSTOW_BIN, lib, {"a", "lib.olb", "putc.obj", "prstr.obj"}).status, 0);
    assemble(dir, with_g({"-l", "main.s"}));
    assemble(dir, with_g({"-l", "util.s"}));
    std::vector<std::string> link = {"-r", "-m", "-o", "prog.bin", "main.obj", "util.obj", "lib/lib.olb"};
    if (debug) link.insert(link.begin(), {"-g", "-L", "prog.lbl"});
    const RunResult r = tool(ORVBIND_BIN, dir, link);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
}

// The lines of a listing that put bytes into the segment: line number,
// offset, byte count, and the file (empty for a line a macro made, which
// the listing shows under its call).
using Row = std::tuple<unsigned, unsigned, unsigned, std::string>;

std::multiset<Row> listing_rows(const std::string& text) {
    static const std::regex first(R"(^ *(\d+)([ +]) ([0-9A-F]{4})  (.*)$)");
    static const std::regex more(R"(^        ([0-9A-F]{4})  (.*)$)");
    static const std::regex cell(R"(^[0-9A-F]{2}['*]? )");
    auto cells = [](std::string bytes) {
        bytes = bytes.substr(0, 26) + " ";
        unsigned n = 0;
        std::smatch m;
        while (std::regex_search(bytes, m, cell)) {
            ++n;
            bytes = m.suffix();
        }
        return n;
    };
    std::multiset<Row> rows;
    std::istringstream s(text);
    std::string file;
    Row row{};
    bool open = false;
    auto close = [&] {
        if (open && std::get<2>(row) > 0) rows.insert(row);
        open = false;
    };
    for (std::string line; std::getline(s, line);) {
        std::smatch m;
        if (line.rfind("File ", 0) == 0) {
            close();
            file = line.substr(5);
        } else if (std::regex_match(line, m, first)) {
            close();
            row = {unsigned(std::stoul(m[1])), unsigned(std::stoul(m[3], nullptr, 16)), cells(m[4]),
                   m[2] == "+" ? "" : file};
            open = true;
        } else if (open && std::regex_match(line, m, more)) {
            std::get<2>(row) += cells(m[2]);
        } else {
            close();
        }
    }
    close();
    return rows;
}

std::multiset<Row> debug_rows(const dbg::DebugInfo& d, unsigned base = 0, int module = 0) {
    std::multiset<Row> rows;
    for (const dbg::Line& l : d.lines)
        if (l.module == module)
            rows.insert({l.line, l.addr - base, l.count, l.macro.empty() ? d.files[std::size_t(l.file)].name : ""});
    return rows;
}

const dbg::Symbol* symbol(const dbg::DebugInfo& d, const std::string& name, int module = 0) {
    for (const dbg::Symbol& s : d.symbols)
        if (s.name == name && s.module == module && s.kind != dbg::SymKind::import) return &s;
    return nullptr;
}

class Debug : public ::testing::Test {
protected:
    void SetUp() override { build(dir(), true); }
    std::string dir() const { return tmp.path(); }
    std::string file(const std::string& name) const { return tmp.file(name); }
    TempDir tmp;
};

}  // namespace

TEST_F(Debug, ObjectLinesAreTheListingsOffsets) {
    for (const std::string name : {"main", "util"}) {
        const dbg::DebugInfo d = read_dbg_file(file(name + ".dbg"));
        EXPECT_EQ(debug_rows(d), listing_rows(orvtest::read_text(file(name + ".lst")))) << name;
        EXPECT_EQ(dbg::stale_reason(d, orvtest::read_text(file(name + ".obj"))), "");
    }
    const dbg::DebugInfo d = read_dbg_file(file("main.dbg"));
    ASSERT_EQ(d.files.size(), 2u);
    EXPECT_EQ(d.files[1].name, "defs.inc");
    EXPECT_EQ(d.files[1].path, std::filesystem::canonical(file("defs.inc")).string());
    // twice '!' at main.s:10 made putch's two lines twice: the body's lines,
    // the inner macro, and the call in main.s.
    std::vector<std::tuple<unsigned, unsigned, std::string, std::string, unsigned>> made;
    for (const dbg::Line& l : d.lines)
        if (!l.macro.empty())
            made.emplace_back(l.addr, l.line, d.files[std::size_t(l.file)].name + " " + l.macro,
                              d.files[std::size_t(l.call_file)].name, l.call_line);
    using M = decltype(made)::value_type;
    EXPECT_EQ(made, (std::vector<M>{{0x0D, 4, "defs.inc putch", "main.s", 10}, {0x0F, 5, "defs.inc putch", "main.s", 10},
                                    {0x12, 4, "defs.inc putch", "main.s", 10}, {0x14, 5, "defs.inc putch", "main.s", 10}}));
    EXPECT_EQ(dbg::addresses_of(d, "main.s", 10), (std::vector<unsigned>{0x0D}));
    EXPECT_EQ(dbg::addresses_of(d, "defs.inc", 5), (std::vector<unsigned>{0x0F, 0x14}));

    const dbg::Symbol* loop = symbol(d, "@LOOP");
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(std::tuple(loop->kind, loop->value, loop->line, loop->scope, loop->from, loop->to),
              std::tuple(dbg::SymKind::local, 2L, 5u, std::string("START"), 0u, 0x22u));  // up to MSG
    const dbg::Symbol* port = symbol(d, "PORT");
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(std::tuple(port->kind, port->value, d.files[std::size_t(port->file)].name, port->line),
              std::tuple(dbg::SymKind::constant, 0xF001L, std::string("defs.inc"), 2u));
    EXPECT_EQ(symbol(d, "START")->kind, dbg::SymKind::export_label);
    EXPECT_EQ(symbol(d, "MSG")->kind, dbg::SymKind::label);
}

TEST(DebugExamples, LinesOfTheExamplesAreTheListingsOffsetsAndTheMapsAddresses) {
    // The start-up module, the default library and calc, as make example
    // builds them, each module with -g and -l.
    TempDir tmp;
    const struct {
        std::string name;
        std::vector<std::string> sources;
    } modules[] = {{"runtime", {"runtime.s"}}, {"calc", {"calc.s", "calcout.s"}}, {"data", {"data.s"}},
                   {"putc", {"lib/putc.s"}},   {"puts", {"lib/puts.s"}},          {"puthex", {"lib/puthex.s"}},
                   {"puthexw", {"lib/puthexw.s"}}, {"mul16", {"lib/mul16.s"}},    {"div16", {"lib/div16.s"}},
                   {"memcpy", {"lib/memcpy.s"}},   {"hello", {"hello.s"}}};
    std::vector<std::string> stow = {"a", "c.olb"};
    for (const auto& m : modules) {
        std::vector<std::string> args = {"-g", "-l", "-o", m.name};
        for (const std::string& s : m.sources) args.push_back(examples + "/" + s);
        assemble(tmp.path(), args);
        const dbg::DebugInfo d = read_dbg_file(tmp.file(m.name + ".dbg"));
        EXPECT_EQ(debug_rows(d), listing_rows(orvtest::read_text(tmp.file(m.name + ".lst")))) << m.name;
        EXPECT_FALSE(d.lines.empty());
        if (m.sources[0].rfind("lib/", 0) == 0) stow.push_back(m.name + ".obj");
    }
    std::filesystem::rename(tmp.file("runtime.obj"), tmp.file("runtime.run"));
    ASSERT_EQ(tool(ORVSTOW_BIN, tmp.path(), stow).status, 0);
    const RunResult r = tool(ORVBIND_BIN, tmp.path(), {"-g", "-m", "-o", "prog.bin", "calc.obj", "data.obj"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const dbg::DebugInfo image = read_dbg_file(tmp.file("prog.dbg"));
    const orv::map::LinkMap map = orv::map::read_map(orvtest::read_text(tmp.file("prog.map")));
    ASSERT_EQ(image.modules.size(), map.modules.size());
    ASSERT_GT(map.modules.size(), 5u);  // members of c.olb among them
    for (std::size_t i = 0; i < map.modules.size(); ++i) {
        const dbg::Module& m = image.modules[i];
        EXPECT_EQ(std::tuple(m.name, m.base, m.base + m.size), std::tuple(map.modules[i].name, map.modules[i].from,
                                                                          map.modules[i].to));
        const std::string object = m.member.empty() ? m.name : m.member;
        EXPECT_EQ(debug_rows(image, m.base, int(i)), debug_rows(read_dbg_file(tmp.file(dbg::dbg_name(object)))))
            << m.name;
    }
    for (const orv::map::MapSymbol& y : map.symbols) {
        const auto found = std::find_if(image.symbols.begin(), image.symbols.end(), [&](const dbg::Symbol& s) {
            return s.name == y.name && s.kind != dbg::SymKind::import;
        });
        ASSERT_NE(found, image.symbols.end()) << y.name;
        EXPECT_EQ(found->value, long(y.value)) << y.name;
    }
}

TEST_F(Debug, ImageLinesAndNamesStandAtTheMapsAddresses) {
    const dbg::DebugInfo image = read_dbg_file(file("prog.dbg"));
    const orv::map::LinkMap map = orv::map::read_map(orvtest::read_text(file("prog.map")));
    ASSERT_EQ(map.problem, "");
    EXPECT_TRUE(image.image);
    EXPECT_EQ(dbg::stale_reason(image, orvtest::read_text(file("prog.bin"))), "");
    EXPECT_EQ(image.base, 0x0400u);
    EXPECT_EQ(image.base + image.length, map.modules.back().to);
    const std::string objects[] = {"main.dbg", "util.dbg", "lib/putc.dbg", "lib/prstr.dbg"};
    ASSERT_EQ(image.modules.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const dbg::Module& m = image.modules[i];
        EXPECT_EQ(m.name, map.modules[i].name);
        EXPECT_EQ(m.base, map.modules[i].from);
        EXPECT_EQ(m.base + m.size, map.modules[i].to);
        EXPECT_EQ(m.debug, "yes");
        EXPECT_EQ(debug_rows(image, m.base, int(i)), debug_rows(read_dbg_file(file(objects[i])))) << m.name;
    }
    EXPECT_EQ(image.modules[3].library, "lib/lib.olb");
    EXPECT_EQ(image.modules[3].member, "prstr.obj");
    // Every global of the map, at its value.
    for (const orv::map::MapSymbol& s : map.symbols) {
        const auto found = std::find_if(image.symbols.begin(), image.symbols.end(), [&](const dbg::Symbol& y) {
            return y.name == s.name && y.kind != dbg::SymKind::import;
        });
        ASSERT_NE(found, image.symbols.end()) << s.name;
        EXPECT_EQ(found->value, long(s.value)) << s.name;
        EXPECT_EQ(found->kind == dbg::SymKind::export_label, s.kind == 'R') << s.name;
    }
    // Local labels at the module's address plus their offset.
    const dbg::Symbol* again = symbol(image, "@AGAIN", 1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->value, long(image.modules[1].base + 2));
    EXPECT_EQ(again->scope, "SHOUT");
    EXPECT_EQ(dbg::label_at(image, unsigned(again->value) + 3, true), again);
    EXPECT_EQ(dbg::label_at(image, unsigned(again->value) + 3)->name, "SHOUT");
    const dbg::Line* l = dbg::line_at(image, unsigned(again->value));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(image.files[std::size_t(l->file)].name, "util.s");
    EXPECT_EQ(l->line, 4u);
    // An import takes the value the link gave it.
    const auto putc = std::find_if(image.symbols.begin(), image.symbols.end(), [](const dbg::Symbol& y) {
        return y.name == "PUTC" && y.kind == dbg::SymKind::import && y.module == 0;
    });
    ASSERT_NE(putc, image.symbols.end());
    EXPECT_EQ(putc->value, long(image.modules[2].base));
}

TEST_F(Debug, ViceLabelsHoldTheMapsNamesAndTheLocalOnes) {
    const std::string labels = orvtest::read_text(file("prog.lbl"));
    const orv::map::LinkMap map = orv::map::read_map(orvtest::read_text(file("prog.map")));
    std::istringstream s(labels);
    std::set<std::string> lines;
    for (std::string line; std::getline(s, line);) {
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(al C:[0-9A-F]{4} \.[_@?:A-Za-z][_@?:A-Za-z0-9]*)"))) << line;
        lines.insert(line);
    }
    char want[64];
    for (const orv::map::MapSymbol& y : map.symbols) {
        std::snprintf(want, sizeof want, "al C:%04X .%s", y.value, y.name.c_str());
        EXPECT_TRUE(lines.count(want)) << want;
    }
    const dbg::DebugInfo image = read_dbg_file(file("prog.dbg"));
    for (const auto& [name, module] : {std::pair{"@NEXT", 3}, {"@DONE", 3}, {"@LOOP", 0}, {"@DONE", 0}}) {
        const dbg::Symbol* y = symbol(image, name, module);
        ASSERT_NE(y, nullptr) << name;
        std::snprintf(want, sizeof want, "al C:%04lX .%s%s", y->value, y->scope.c_str(), name);
        EXPECT_TRUE(lines.count(want)) << want << "\n" << labels;
    }
    // A name met twice at two addresses is kept twice.
    EXPECT_TRUE(labels.find(" .START@DONE\n") != std::string::npos && labels.find(" .PRSTR@DONE\n") != std::string::npos);
    EXPECT_NE(labels.find(" .MSG\n"), std::string::npos);  // a module's own label
}

TEST_F(Debug, DebugFilesChangeNoByteOfObjectsLibrariesOrImages) {
    TempDir plain;
    build(plain.path(), false);
    for (const std::string name : {"main.obj", "util.obj", "lib/putc.obj", "lib/prstr.obj", "lib/lib.olb", "prog.bin"})
        EXPECT_EQ(orvtest::read_bytes(plain.file(name)), orvtest::read_bytes(file(name))) << name;
    EXPECT_EQ(orvtest::read_text(plain.file("prog.map")), orvtest::read_text(file("prog.map")));
    EXPECT_FALSE(orvtest::file_exists(plain.file("main.dbg")));
    EXPECT_FALSE(orvtest::file_exists(plain.file("prog.dbg")));
}

TEST_F(Debug, StaleAndMissingDebugFilesAreSaidOnceAndGiveNoLines) {
    const std::vector<std::string> link = {"-g", "-r", "-o", "prog.bin", "main.obj", "util.obj", "lib/lib.olb"};
    // A member's .dbg beside its library, else in ORVCLIB.
    const std::string elsewhere = file("elsewhere");
    std::filesystem::create_directory(elsewhere);
    std::filesystem::rename(file("lib/prstr.dbg"), elsewhere + "/prstr.dbg");
    RunResult r = tool(ORVBIND_BIN, dir(), link, elsewhere);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_dbg_file(file("prog.dbg")).modules[3].debug, "yes");

    r = tool(ORVBIND_BIN, dir(), link);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "lib/lib.olb(prstr.obj): no debug information ('lib/prstr.dbg' not found); it has no lines\n");
    dbg::DebugInfo image = read_dbg_file(file("prog.dbg"));
    EXPECT_EQ(image.modules[3].debug, "missing");
    EXPECT_TRUE(debug_rows(image, 0, 3).empty());
    const dbg::Symbol* prstr = symbol(image, "PRSTR", 3);  // its exports stay
    ASSERT_NE(prstr, nullptr);
    EXPECT_EQ(prstr->value, long(image.modules[3].base));

    // util.s changed and assembled again without -g: its .dbg is stale.
    orvtest::write_file(file("util.s"), std::string(util_s) + "\tnop\n");
    assemble(dir(), {"util.s"});
    std::filesystem::rename(elsewhere + "/prstr.dbg", file("lib/prstr.dbg"));
    r = tool(ORVBIND_BIN, dir(), link);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "util.obj: 'util.dbg' was written for another version of it; it has no lines\n");
    image = read_dbg_file(file("prog.dbg"));
    EXPECT_EQ(image.modules[1].debug, "stale");
    EXPECT_TRUE(debug_rows(image, 0, 1).empty());
    EXPECT_FALSE(debug_rows(image, 0, 0).empty());

    // A damaged one is said with its fault.
    orvtest::write_file(file("util.dbg"), "orvdbg\t1\tobject\nline\tx\n");
    r = tool(ORVBIND_BIN, dir(), link);
    EXPECT_EQ(r.err, "util.obj: 'util.dbg' is damaged (line 2: a line record has 9 fields, not 2); it has no lines\n");
    // Without -g nothing is said.
    r = tool(ORVBIND_BIN, dir(), {"-r", "-o", "prog.bin", "main.obj", "util.obj", "lib/lib.olb"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// A .dbg edited by hand keeps its check value but lies about where its
// records lie: it is damaged, and the image's .dbg stays one its readers take.
TEST_F(Debug, ADebugFileWhoseRecordsLiePastTheModuleIsDamaged) {
    const std::string util = orvtest::read_text(file("util.dbg"));
    const struct {
        std::string from, to, fault;
    } cases[] = {
        // util is 11 bytes; its last line, RTS, is the byte at offset 000A.
        {"line\t000A\t1\t", "line\t000A\t100000\t", "the line at offset 000A runs past the module's 11 bytes"},
        {"SHOUT\t0000\t000B\n", "SHOUT\t0000\t10000\n", "the label @AGAIN lies outside the module's 11 bytes"},
    };
    for (const auto& c : cases) {
        std::string text = util;
        const std::size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from << "\n" << text;
        orvtest::write_file(file("util.dbg"), text.replace(at, c.from.size(), c.to));
        const RunResult r = tool(ORVBIND_BIN, dir(), {"-g", "-r", "-o", "prog.bin", "main.obj", "util.obj", "lib/lib.olb"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "util.obj: 'util.dbg' is damaged (" + c.fault + "); it has no lines\n") << c.to;
        const dbg::DebugInfo image = read_dbg_file(file("prog.dbg"));
        EXPECT_EQ(image.problem, "");
        EXPECT_EQ(image.modules[1].debug, "damaged");
    }
}

TEST_F(Debug, UndefinedNamesAreSaidWithTheLinesThatUseThem) {
    // A library without putc (naming one keeps the default library out).
    ASSERT_EQ(tool(ORVSTOW_BIN, file("lib"), {"a", "only.olb", "prstr.obj"}).status, 0);
    const std::vector<std::string> link = {"-r", "-o", "bad.bin", "main.obj", "util.obj", "lib/only.olb"};
    const RunResult r = tool(ORVBIND_BIN, dir(), link);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "main.s:7:6: error: undefined name 'PUTC'\n"
              "defs.inc:5: error: undefined name 'PUTC' (in macro putch called at main.s:10)\n"
              "util.s:5:6: error: undefined name 'PUTC'\n"
              "prstr.s:8:6: error: undefined name 'PUTC'\n");
    // Standard output is what it is without the .dbg files.
    for (const std::string name : {"main.dbg", "util.dbg", "lib/prstr.dbg"}) std::filesystem::remove(file(name));
    const RunResult plain = tool(ORVBIND_BIN, dir(), link);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(plain.err, "");
    EXPECT_NE(plain.out.find("Undefined symbol PUTC referenced in module lib/only.olb(prstr.obj)\n"), std::string::npos);
}

// The first disassembly row after the text at, or "" when none follows.
std::string next_row(const std::string& out, std::size_t at) {
    static const std::regex row(R"(^  ([0-9A-F]{4})  )");
    std::istringstream s(out.substr(at));
    std::smatch m;
    for (std::string line; std::getline(s, line);)
        if (std::regex_search(line, m, row)) return m[1];
    return "";
}

TEST_F(Debug, DisassemblyShowsEachSourceLineBeforeItsBytes) {
    const dbg::DebugInfo image = read_dbg_file(file("prog.dbg"));
    RunResult r = tool(ORVDUMP_BIN, dir(), {"-S", "prog.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Every line of main.s that made bytes, with its text, just before them.
    const std::vector<std::string> text = [] {
        std::vector<std::string> lines;
        std::istringstream s(main_s);
        for (std::string l; std::getline(s, l);) lines.push_back(l);
        return lines;
    }();
    char addr[8];
    for (const dbg::Line& l : image.lines) {
        if (l.module != 0 || !l.macro.empty()) continue;
        const std::string head = "main.s:" + std::to_string(l.line) + ": " + text[l.line - 1] + "\n";
        const std::size_t at = r.out.find(head);
        ASSERT_NE(at, std::string::npos) << head << r.out;
        std::snprintf(addr, sizeof addr, "%04X", l.addr);
        EXPECT_EQ(next_row(r.out, at), addr) << head;
    }
    // A macro call, then the body's line, then the expansion's bytes.
    const std::string call = "main.s:10: @done\ttwice\t'!'\ndefs.inc:4: \tlda\t#c\n";
    ASSERT_NE(r.out.find(call), std::string::npos) << r.out;
    std::snprintf(addr, sizeof addr, "%04X", image.modules[0].base + 0x0D);
    EXPECT_EQ(next_row(r.out, r.out.find(call)), addr);
    EXPECT_NE(r.out.find("JSR SHOUT"), std::string::npos);  // the .dbg's labels name addresses

    // An object: offsets, and its own labels by name.
    r = tool(ORVDUMP_BIN, dir(), {"-S", "main.obj"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::size_t at = r.out.find("main.s:15: msg\t.byte\t\"hi\",0\n");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(next_row(r.out, at), "0022");
    EXPECT_NE(r.out.find("LDA MSG,X"), std::string::npos) << r.out;

    // A library member: MEMBER.dbg beside the library.
    r = tool(ORVDUMP_BIN, dir(), {"-S", "lib/lib.olb"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::size_t next = r.out.find("prstr.s:6: @next\tlda\t($02),y\n");
    ASSERT_NE(next, std::string::npos) << r.out;
    EXPECT_EQ(next_row(r.out, next), "0006");

    // Stale: the object assembled again from another source.
    orvtest::write_file(file("main.s"), std::string(main_s) + "\tnop\n");
    assemble(dir(), {"main.s"});
    r = tool(ORVDUMP_BIN, dir(), {"-S", "main.obj"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "orvdump: main.dbg: stale: the object is 112 bytes long, its .dbg says 111\n");
    EXPECT_NE(r.out.find("Disassembly"), std::string::npos);
}

TEST_F(Debug, OrvdumpShowsADebugFileAndWhetherItBelongs) {
    RunResult r = tool(ORVDUMP_BIN, dir(), {"prog.dbg"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("prog.dbg: debug information for an image, version 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("lib/lib.olb(prstr.obj)"), std::string::npos);
    EXPECT_NE(r.out.find("(putch, called at main.s:10)"), std::string::npos);
    EXPECT_NE(r.out.find("It belongs to prog.bin."), std::string::npos) << r.out;
    r = tool(ORVDUMP_BIN, dir(), {"util.dbg"});
    EXPECT_NE(r.out.find("It belongs to util.obj."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("SHOUT @AGAIN"), std::string::npos) << r.out;

    std::string text = orvtest::read_text(file("util.dbg"));
    orvtest::write_file(file("util.dbg"), text.substr(0, text.find("\nline\t")) + "\nline\t0000\n");
    r = tool(ORVDUMP_BIN, dir(), {"util.dbg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "orvdump: util.dbg: damaged: line 5: a line record has 9 fields, not 2\n");

    orvtest::write_file(file("util.s"), std::string(util_s) + "\tnop\n");
    assemble(dir(), {"util.s"});
    orvtest::write_file(file("util.dbg"), text);
    r = tool(ORVDUMP_BIN, dir(), {"util.dbg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "orvdump: util.dbg: stale: written for another object than util.obj (the object is 47 bytes long, its "
              ".dbg says 46)\n");
}

TEST_F(Debug, TraceShowsTheLineAndNearestLabelOfEachInstruction) {
    const dbg::DebugInfo image = read_dbg_file(file("prog.dbg"));
    RunResult r = tool(ORVSIM_BIN, dir(), {"-t", "prog.bin"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "hi!!hi***");
    static const std::regex traced(R"(^([0-9A-F]{4})  .*cyc=\d+(.*)$)");
    std::istringstream s(r.err);
    unsigned lines = 0;
    for (std::string line; std::getline(s, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, traced)) continue;
        ++lines;
        const unsigned addr = unsigned(std::stoul(m[1], nullptr, 16));
        const dbg::Line* l = dbg::line_at(image, addr);
        const dbg::Symbol* y = dbg::label_at(image, addr);
        ASSERT_TRUE(l && y) << line;
        std::string want = "  " + image.files[std::size_t(l->file)].name + ":" + std::to_string(l->line) + "  " + y->name;
        if (addr > unsigned(y->value)) want += "+" + std::to_string(addr - unsigned(y->value));
        EXPECT_EQ(m[2], want) << line;
    }
    EXPECT_GT(lines, 30u);
    EXPECT_NE(r.err.find("0402  BD 22 04  LDA MSG,X"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  main.s:5  START+2\n"), std::string::npos);
    EXPECT_NE(r.err.find("  putc.s:3  PUTC\n"), std::string::npos);

    // A stale .dbg is said once and shows nothing; -d names another file.
    std::filesystem::rename(file("prog.dbg"), file("kept.dbg"));
    std::string text = orvtest::read_text(file("kept.dbg"));
    const std::size_t end = text.find('\n', text.find("\nimage\t") + 1);
    text.replace(end - 8, 8, "00000000");  // another check value
    orvtest::write_file(file("prog.dbg"), text);
    r = tool(ORVSIM_BIN, dir(), {"-t", "prog.bin"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("orvsim: prog.dbg: the image has changed since its .dbg was written; the trace shows no "
                         "lines\n"),
              0u)
        << r.err;
    EXPECT_EQ(r.err.find("main.s:"), std::string::npos);
    r = tool(ORVSIM_BIN, dir(), {"-t", "-d", "kept.dbg", "prog.bin"});
    EXPECT_NE(r.err.find("  main.s:5  START+2\n"), std::string::npos) << r.err;
    r = tool(ORVSIM_BIN, dir(), {"-t", "-d", "main.dbg", "prog.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "orvsim: main.dbg: not an image's debug information\n");
}

TEST(DebugUses, AMacroLineIsAUseForEachCallAndAPlainLineOnce) {
    TempDir tmp;
    orvtest::write_file(tmp.file("u.s"),
                        "\t.macro\tout\n"
                        "\tjsr\tputc\n"
                        "\t.endm\n"
                        "\tout\n"
                        "\tout\n"
                        "\tjsr\tputc\n"
                        "\t.word\tputc,putc+1\n"
                        "\tjsr\tdone\n"
                        "done\trts\n");
    assemble(tmp.path(), {"-g", "u.s"});
    const dbg::DebugInfo d = read_dbg_file(tmp.file("u.dbg"));
    std::vector<std::tuple<std::string, unsigned, unsigned, unsigned>> uses;
    for (const dbg::Use& u : d.uses) uses.emplace_back(u.name, u.line, u.col, u.call_line);
    using U = decltype(uses)::value_type;
    // DONE, defined further down, is no import.
    EXPECT_EQ(uses, (std::vector<U>{{"PUTC", 2, 0, 4}, {"PUTC", 2, 0, 5}, {"PUTC", 6, 6, 0}, {"PUTC", 7, 8, 0},
                                    {"PUTC", 7, 13, 0}}));
}

TEST_F(Debug, DebugFilesAreNeverWrittenOverAnInput) {
    // The image's main.dbg would replace main.obj's: the image's is
    // main.bin.dbg, where orvsim and orvdump look next, and a second link
    // still finds the object's.
    const std::string before = orvtest::read_text(file("main.dbg"));
    for (int link = 0; link < 2; ++link) {
        RunResult r = tool(ORVBIND_BIN, dir(), {"-g", "-r", "-o", "main.bin", "main.obj", "util.obj", "lib/lib.olb"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(orvtest::read_text(file("main.dbg")), before);
        EXPECT_EQ(orvtest::read_text(file("main.bin.dbg")), orvtest::read_text(file("prog.dbg")));
    }
    RunResult r = tool(ORVSIM_BIN, dir(), {"-t", "main.bin"});
    EXPECT_NE(r.err.find("  main.s:5  START+2\n"), std::string::npos) << r.err;
    r = tool(ORVDUMP_BIN, dir(), {"-S", "main.bin"});
    EXPECT_NE(r.out.find("main.s:5:"), std::string::npos) << r.out;
    r = tool(ORVBIND_BIN, dir(), {"-r", "-L", "x.bin", "-o", "x.bin", "main.obj", "util.obj", "lib/lib.olb"});
    EXPECT_EQ(r.err, "label file 'x.bin' would overwrite the output file\n\n");

    // orva: a source named like the .dbg is refused as for the listing.
    orvtest::write_file(file("src.dbg"), "\trts\n");
    r = tool(ORVA_BIN, dir(), {"-g", "src.dbg"});
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.err, "Debug file 'src.dbg' is also an input file\n");
    EXPECT_EQ(orvtest::read_text(file("src.dbg")), "\trts\n");
    // orvsim -o: never the .dbg beside the image (read by -t, -p and -i,
    // and by any run's name for it), by any name, nor the map.
    const std::string image_dbg = orvtest::read_text(file("prog.dbg")), map = orvtest::read_text(file("prog.map"));
    std::filesystem::create_symlink("prog.dbg", file("link.dbg"));
    const std::vector<std::vector<std::string>> refused = {
        {"-t", "-o", "prog.dbg"}, {"-p", "-o", "./prog.dbg"}, {"-o", "prog.dbg"},
        {"-t", "-o", "link.dbg"}, {"-m", "prog.map", "-o", "prog.map"}};
    for (std::vector<std::string> args : refused) {
        const std::string out = args.back();
        args.push_back("prog.bin");
        r = tool(ORVSIM_BIN, dir(), args);
        EXPECT_EQ(r.status, 1) << out;
        EXPECT_EQ(r.err, "orvsim: -o " + out + " would overwrite an input\n");
        EXPECT_EQ(r.out, "") << out << ": the program ran";
    }
    EXPECT_EQ(orvtest::read_text(file("prog.dbg")), image_dbg);
    EXPECT_EQ(orvtest::read_text(file("prog.map")), map);

    // Written only with the object: not after an error.
    orvtest::write_file(file("bad.s"), "\tlda\t#1,x\n");
    r = tool(ORVA_BIN, dir(), {"-g", "bad.s"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(orvtest::file_exists(file("bad.obj")));
    EXPECT_FALSE(orvtest::file_exists(file("bad.dbg")));
}

namespace {

// Module a ends with a label, module b begins with its routine at the same
// address: both global, so that only the module tells them apart.
void build_shared_address(const TempDir& tmp) {
    orvtest::write_file(tmp.file("a.s"),
                        "\t.globl\tstart,tabend\n"
                        "start\tjsr\tsub\n"
                        "\tlda\ttable\n"
                        "\tbrk\n"
                        "table\t.byte\t1,2,3\n"
                        "tabend\n");
    orvtest::write_file(tmp.file("b.s"),
                        "\t.globl\tsub\n"
                        "sub\tlda\t#1\n"
                        "\trts\n");
    assemble(tmp.path(), {"-g", "a.s"});
    assemble(tmp.path(), {"-g", "b.s"});
    const RunResult r = tool(ORVBIND_BIN, tmp.path(), {"-r", "-g", "-m", "-o", "p.bin", "a.obj", "b.obj"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
}

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// SUB at $040A is b's; a's TABEND there names no byte of b, in every tool.
TEST(SharedAddress, TheModuleWhoseBytesAreThereNamesThem) {
    TempDir tmp;
    build_shared_address(tmp);
    RunOptions o = in(tmp.path());
    o.input = "b sub\nc\nbt\ndisas $040A 1\nq\n";
    RunResult r = orvtest::run(ORVSIM_BIN, {"-i", "p.bin"}, o);
    EXPECT_TRUE(holds(r.out, "breakpoint 1 at $040A SUB (b.s:2)\n")) << r.out;
    EXPECT_TRUE(holds(r.out, "#0  $040A SUB (b.s:2)\n")) << r.out;
    EXPECT_TRUE(holds(r.out, "SUB:\n=> 040A  A9 01")) << r.out;
    EXPECT_FALSE(holds(r.out, "TABEND")) << r.out;

    // The trace, with and without the map: the operand and the place.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-t", "p.bin"}, {"-t", "-m", "p.map", "p.bin"}}) {
        r = tool(ORVSIM_BIN, tmp.path(), args);
        EXPECT_TRUE(holds(r.err, "JSR SUB ")) << r.err;
        EXPECT_TRUE(holds(r.err, "  b.s:2  SUB\n")) << r.err;
        EXPECT_TRUE(holds(r.err, "  b.s:3  SUB+2\n")) << r.err;
        EXPECT_FALSE(holds(r.err, "TABEND")) << r.err;
    }
    r = tool(ORVSIM_BIN, tmp.path(), {"-p", "p.bin"});
    EXPECT_TRUE(holds(r.err, "  SUB ($040A)\n")) << r.err;

    r = tool(ORVDUMP_BIN, tmp.path(), {"-S", "p.bin"});
    EXPECT_TRUE(holds(r.out, "  0400  20 0A 04                 START   JSR SUB\n")) << r.out;
    EXPECT_TRUE(holds(r.out, "  040A  A9 01                    SUB     LDA #$01\n")) << r.out;
}

// The module's CPU travels in the .dbg files: orvsim runs and orvdump -S
// disassembles a 65c02 program without -c; -c still decides.
TEST(DebugCpu, TheDebugFilesCpuIsTheDefault) {
    TempDir tmp;
    orvtest::write_file(tmp.file("c.s"),
                        "\t.globl\tstart\n"
                        "start\tlda\t#'!'\n"
                        "\tphx\n"
                        "\tplx\n"
                        "\tsta\t$F001\n"
                        "\tstp\n");
    assemble(tmp.path(), {"-g", "--cpu", "65c02", "c.s"});
    EXPECT_TRUE(holds(orvtest::read_text(tmp.file("c.dbg")), "\ncpu\t0\t65c02\n"));
    RunResult r = tool(ORVBIND_BIN, tmp.path(), {"-r", "-g", "-o", "p.bin", "c.obj"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = tool(ORVSIM_BIN, tmp.path(), {"p.bin"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "!");
    EXPECT_EQ(r.err, "STP at $0407\n");
    r = tool(ORVSIM_BIN, tmp.path(), {"-c", "6502", "p.bin"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "undocumented opcode $DA at $0402\n");
    r = tool(ORVDUMP_BIN, tmp.path(), {"-S", "p.bin"});
    EXPECT_TRUE(holds(r.out, "  0402  DA                               PHX\n")) << r.out;
    r = tool(ORVDUMP_BIN, tmp.path(), {"-S", "c.obj"});
    EXPECT_TRUE(holds(r.out, "PHX\n")) << r.out;
    r = tool(ORVDUMP_BIN, tmp.path(), {"-S", "-c", "6502", "p.bin"});
    EXPECT_FALSE(holds(r.out, "PHX")) << r.out;

    // Without the .dbg, the stop names the CPU that has the opcode.
    std::filesystem::remove(tmp.file("p.dbg"));
    r = tool(ORVSIM_BIN, tmp.path(), {"p.bin"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "undocumented opcode $DA at $0402\norvsim: PHX is an instruction of the 65c02: run it with -c 65c02\n");
    // A module of the 6502 writes no cpu record: .dbg files stay as they were.
    orvtest::write_file(tmp.file("n.s"), "\tnop\n");
    assemble(tmp.path(), {"-g", "n.s"});
    EXPECT_FALSE(holds(orvtest::read_text(tmp.file("n.dbg")), "\ncpu\t"));
}

// -S takes the lines of data directives for data, even where a label
// stands; an eight-letter label keeps a blank before the operation.
TEST(DebugDump, DataLinesAreNoCodeAndLongLabelsStandApart) {
    TempDir tmp;
    orvtest::write_file(tmp.file("m.s"),
                        "\t.globl\tstart\n"
                        "start\tlda\tmsg\n"
                        "abcdefgh\tnop\n"
                        "\trts\n"
                        "msg\t.byte\t\"Hello, w\"\n"
                        "tab:\t.word\tstart\n");
    assemble(tmp.path(), {"-g", "m.s"});
    RunResult r = tool(ORVBIND_BIN, tmp.path(), {"-r", "-g", "-o", "p.bin", "m.obj"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const std::string file : {"p.bin", "m.obj"}) {
        r = tool(ORVDUMP_BIN, tmp.path(), {"-S", file});
        EXPECT_TRUE(holds(r.out, "MSG     .byte \"Hello, w\"\n")) << r.out;
        EXPECT_FALSE(holds(r.out, "PHA")) << r.out;
        EXPECT_TRUE(holds(r.out, "ABCDEFGH\n")) << r.out;
        EXPECT_FALSE(holds(r.out, "ABCDEFGHNOP")) << r.out;
    }
    r = tool(ORVDUMP_BIN, tmp.path(), {"-S", "p.bin"});
    EXPECT_TRUE(holds(r.out, "TAB     .byte $00,$04\n")) << r.out;
}

// A file:line the monitor cannot place says why: no .dbg, or one without
// that file (and which files it has).
TEST(SharedAddress, NoLinesKnownSaysWhy) {
    TempDir tmp;
    build_shared_address(tmp);
    RunOptions o = in(tmp.path());
    o.input = "b nosuch.s:1\nq\n";
    RunResult r = orvtest::run(ORVSIM_BIN, {"-i", "p.bin"}, o);
    EXPECT_TRUE(holds(r.out, "no lines known for nosuch.s: the debug information has no such file (it has a.s, b.s)\n"))
        << r.out;
    std::filesystem::remove(tmp.file("p.dbg"));
    o.input = "b a.s:2\nq\n";
    r = orvtest::run(ORVSIM_BIN, {"-i", "p.bin"}, o);
    EXPECT_TRUE(holds(r.out, "no lines known for a.s: no debug information was read (orvbind -g writes the image's .dbg)\n"))
        << r.out;
}
