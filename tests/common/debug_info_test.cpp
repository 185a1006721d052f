// The .dbg reader and writer: the text both ways, damage, and the lookups a
// debugger makes.
#include "debug_info.h"

#include <gtest/gtest.h>

using namespace orv::dbg;

namespace {

// An image of two modules: main.s with a macro from defs.inc and a local
// label, and a library member without debug information.
DebugInfo sample() {
    DebugInfo d;
    d.image = true;
    d.base = 0x0400;
    d.length = 0x30;
    d.bytes = 58;
    d.check = 0x1234ABCD;
    d.modules = {{"main.obj", "", "", 0x0400, 0x20, "yes"},
                 {"lib/io.olb(putc.obj)", "lib/io.olb", "putc.obj", 0x0420, 0x10, "missing"}};
    d.files = {{"main.s", "/home/u/p/main.s"}, {"defs.inc", "/home/u/p/defs.inc"}, {"odd\tname\\-", "-"}};
    d.lines = {
        {0x0400, 2, 0, 5, 0, "", none, 0},
        {0x0402, 3, 0, 6, 0, "", none, 0},
        {0x0405, 2, 1, 3, 0, "setptr", 0, 7},  // setptr called at main.s:7
        {0x0407, 2, 1, 4, 0, "setptr", 0, 7},
        {0x0409, 2, 1, 3, 0, "setptr", 0, 9},  // and again at main.s:9
        {0x040B, 2, 1, 4, 0, "setptr", 0, 9},
        {0x040D, 1, 0, 10, 0, "", none, 0},
    };
    Symbol start{"START", SymKind::export_label, 0x0400, 0, 4, 0, "", 0, 0};
    Symbol loop{"@LOOP", SymKind::local, 0x0402, 0, 6, 0, "START", 0x0400, 0x040E};
    Symbol k{"K", SymKind::constant, -3, 0, 2, 0, "", 0, 0};
    Symbol putc{"PUTC", SymKind::import, 0x0420, none, 0, 0, "", 0, 0};
    Symbol putc_def{"PUTC", SymKind::export_label, 0x0420, none, 0, 1, "", 0, 0};
    Symbol freemem{"__FREEMEM", SymKind::label, 0x0430, none, 0, none, "", 0, 0};
    d.symbols = {start, loop, k, putc, putc_def, freemem};
    d.uses = {{"PUTC", 0, 8, 13, 0, "", none, 0}, {"PUTS", 1, 4, 0, 0, "setptr", 0, 9}};
    return d;
}

}  // namespace

TEST(DebugInfo, WritesAndReadsBackEveryRecord) {
    const DebugInfo d = sample();
    const std::string text = write_dbg(d);
    EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
              "orvdbg\t1\timage\nimage\t0400\t0030\t58\t1234ABCD\n");
    EXPECT_NE(text.find("\nmodule\t1\tlib/io.olb(putc.obj)\tlib/io.olb\tputc.obj\t0420\t0010\tmissing\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nfile\t2\todd\\tname\\\\-\t\\-\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nline\t0405\t2\t1\t3\t0\tsetptr\t0\t7\n"), std::string::npos);
    EXPECT_NE(text.find("\nline\t0400\t2\t0\t5\t0\t-\t-\t0\n"), std::string::npos);
    EXPECT_NE(text.find("\nsym\t@LOOP\tlocal\t0402\t0\t6\t0\tSTART\t0400\t040E\n"), std::string::npos);
    EXPECT_NE(text.find("\nsym\tK\tconstant\t-0003\t0\t2\t0\t-\t0000\t0000\n"), std::string::npos);
    EXPECT_NE(text.find("\nuse\tPUTC\t0\t8\t13\t0\t-\t-\t0\nuse\tPUTS\t1\t4\t0\t0\tsetptr\t0\t9\n"),
              std::string::npos);

    const DebugInfo r = read_dbg(text);
    EXPECT_EQ(r.problem, "");
    EXPECT_EQ(write_dbg(r), text);
    ASSERT_EQ(r.files.size(), 3u);
    EXPECT_EQ(r.files[2].name, "odd\tname\\-");
    EXPECT_EQ(r.files[2].path, "-");
    EXPECT_EQ(r.modules[0].library, "");
    EXPECT_EQ(r.symbols[2].value, -3);
    EXPECT_EQ(r.symbols[5].module, none);
}

TEST(DebugInfo, ObjectVariantAndUnknownRecordsAreRead) {
    const DebugInfo r = read_dbg(
        "orvdbg\t1\tobject\nobject\t50\tDEADBEEF\nmodule\t0\thello.obj\t-\t-\t0000\t000B\tyes\n"
        "file\t0\thello.s\t/x/hello.s\nnewthing\tskipped by readers of version 1\n"
        "line\t0008\t3\t0\t6\t0\t-\t-\t0\nline\t0000\t5\t0\t3\t0\t-\t-\t0\n");
    EXPECT_EQ(r.problem, "");
    EXPECT_FALSE(r.image);
    EXPECT_EQ(r.bytes, 50u);
    EXPECT_EQ(r.check, 0xDEADBEEFu);
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0].addr, 0u);  // sorted by address
    EXPECT_EQ(r.lines[1].addr, 8u);
    // Lines ended CR LF read the same.
    std::string crlf = write_dbg(r);
    for (std::size_t at = 0; (at = crlf.find('\n', at)) != std::string::npos; at += 2) crlf.insert(at, "\r");
    EXPECT_EQ(write_dbg(read_dbg(crlf)), write_dbg(r));
}

// A module's CPU: a cpu record only for a module not of the 6502, which a
// reader without one takes; a CPU unknown to the reader changes nothing.
TEST(DebugInfo, ModuleCpuRecords) {
    DebugInfo d = sample();
    EXPECT_EQ(write_dbg(d).find("\ncpu\t"), std::string::npos);
    d.modules[1].cpu = orv::CpuKind::wdc65c02;
    const std::string text = write_dbg(d);
    EXPECT_NE(text.find("\nmodule\t1\tlib/io.olb(putc.obj)\tlib/io.olb\tputc.obj\t0420\t0010\tmissing\ncpu\t1\t65c02\n"),
              std::string::npos)
        << text;
    const DebugInfo r = read_dbg(text);
    EXPECT_EQ(r.problem, "");
    EXPECT_EQ(r.modules[0].cpu, orv::CpuKind::mos6502);
    EXPECT_EQ(r.modules[1].cpu, orv::CpuKind::wdc65c02);
    EXPECT_EQ(program_cpu(r), orv::CpuKind::wdc65c02);
    EXPECT_EQ(program_cpu(sample()), std::nullopt);
    d.modules[0].cpu = orv::CpuKind::mos6502x;  // two CPUs: none is the program's
    EXPECT_EQ(program_cpu(d), std::nullopt);

    const std::string head = "orvdbg\t1\tobject\nobject\t50\tDEADBEEF\nmodule\t0\ta.obj\t-\t-\t0000\t0002\tyes\n";
    EXPECT_EQ(read_dbg(head + "cpu\t0\tz80\n").modules[0].cpu, orv::CpuKind::mos6502);
    EXPECT_EQ(read_dbg(head + "cpu\t0\t6502X\n").modules[0].cpu, orv::CpuKind::mos6502x);
    EXPECT_EQ(read_dbg(head + "cpu\t1\t65c02\n").problem, "line 4: field 2 holds a number of no record before it '1'");
    EXPECT_EQ(read_dbg(head + "cpu\t-\t65c02\n").problem, "line 4: field 2 holds no module '-'");
}

TEST(DebugInfo, DamageIsNamedWithItsLineAndEarlierRecordsKept) {
    const std::string head = "orvdbg\t1\tobject\nobject\t50\tDEADBEEF\nfile\t0\ta.s\t/a.s\n";
    const struct {
        std::string text, problem;
    } cases[] = {
        {"", "line 1: not a .dbg file (no 'orvdbg' line)"},
        {"FD FD\n", "line 1: not a .dbg file (no 'orvdbg' line)"},
        {"orvdbg\t2\tobject\n", "line 1: version 2, not 1"},
        {head + "line\t0000\t2\t0\t1", "line 4: cut short (no line end)"},
        {head + "line\t0000\t2\t0\t1\n", "line 4: a line record has 9 fields, not 5"},
        {head + "line\t00G0\t2\t0\t1\t-\t-\t-\t0\n", "line 4: field 2 holds a bad number '00G0'"},
        {head + "line\t0000\t2\t1\t1\t-\t-\t-\t0\n", "line 4: field 4 holds a number of no record before it '1'"},
        {head + "line\t0000\t0\t0\t1\t-\t-\t-\t0\n", "line 4: field 3 holds a count of no bytes '0'"},
        {head + "sym\tX\tfunny\t0000\t0\t1\t-\t-\t0000\t0000\n", "line 4: field 3 holds an unknown kind 'funny'"},
        {head + "file\t3\tb.s\t/b.s\n", "line 4: field 2 holds a number out of turn '3'"},
        {head + "file\t1\tb\\q\t/b.s\n", "line 4: field 3 holds an unknown escape 'b\\q'"},
        {head + "line\t10000\t2\t0\t1\t-\t-\t-\t0\n", "line 4: field 2 holds a bad number '10000'"},
    };
    for (const auto& c : cases) {
        const DebugInfo r = read_dbg(c.text);
        EXPECT_EQ(r.problem, c.problem) << c.text;
    }
    EXPECT_EQ(read_dbg(head + "bad\n").files.size(), 1u);
    EXPECT_EQ(read_dbg(head + "line\t0000\t2\t0\t1\n").files.size(), 1u);
}

TEST(DebugInfo, CheckValueAndStaleness) {
    EXPECT_EQ(check_value("123456789"), 0xCBF43926u);  // the CRC-32 check value
    EXPECT_EQ(check_value(""), 0u);
    const std::string obj("\xFD\xFD\x02\x00\x0B\x00\x00\x00\x00\x00", 10);
    DebugInfo d;
    d.bytes = obj.size();
    d.check = check_value(obj);
    d.modules = {{"x.obj", "", "", 0, 0x0B, "yes"}};
    EXPECT_EQ(stale_reason(d, obj), "");
    std::string changed = obj;
    changed[9] = 1;
    EXPECT_EQ(stale_reason(d, changed), "the object has changed since its .dbg was written");
    EXPECT_EQ(stale_reason(d, obj + "x"), "the object is 11 bytes long, its .dbg says 10");
    d.modules[0].size = 0x0C;
    EXPECT_EQ(stale_reason(d, obj), "the object's segment size differs from its .dbg's");
}

TEST(DebugInfo, DbgName) {
    const std::pair<const char*, const char*> cases[] = {
        {"x.obj", "x.dbg"},       {"out/hello.bin", "out/hello.dbg"}, {"a.b/prog", "a.b/prog.dbg"},
        {"foo.com", "foo.dbg"},   {"p.v2.prg", "p.v2.dbg"},           {".hidden", ".hidden.dbg"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(dbg_name(in), out) << in;
}

TEST(DebugInfo, LineAndModuleAtAnAddress) {
    const DebugInfo d = sample();
    EXPECT_EQ(line_at(d, 0x03FF), nullptr);
    EXPECT_EQ(line_at(d, 0x0400)->line, 5u);
    EXPECT_EQ(line_at(d, 0x0404)->line, 6u);
    const Line* m = line_at(d, 0x040A);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->macro, "setptr");
    EXPECT_EQ(m->call_line, 9u);
    EXPECT_EQ(line_at(d, 0x040E), nullptr);  // a gap: no line put bytes there
    EXPECT_EQ(module_at(d, 0x041F)->name, "main.obj");
    EXPECT_EQ(module_at(d, 0x0420)->member, "putc.obj");
    EXPECT_EQ(module_at(d, 0x0430), nullptr);
}

TEST(DebugInfo, AddressesOfFileLine) {
    const DebugInfo d = sample();
    using V = std::vector<unsigned>;
    EXPECT_EQ(addresses_of(d, "main.s", 6), V{0x0402});
    EXPECT_EQ(addresses_of(d, "/home/u/p/main.s", 6), V{0x0402});
    EXPECT_EQ(addresses_of(d, "p/main.s", 6), V{});  // neither name, path nor basename
    EXPECT_EQ(addresses_of(d, "defs.inc", 4), (V{0x0407, 0x040B}));  // once per expansion
    EXPECT_EQ(addresses_of(d, "main.s", 7), V{0x0405});  // a call: its expansion's first byte
    EXPECT_EQ(addresses_of(d, "main.s", 9), V{0x0409});
    EXPECT_EQ(addresses_of(d, "main.s", 8), V{});
    EXPECT_EQ(addresses_of(d, "", 5), V{});
}

TEST(DebugInfo, NearestLabel) {
    const DebugInfo d = sample();
    EXPECT_EQ(label_at(d, 0x03FF), nullptr);
    EXPECT_EQ(label_at(d, 0x0400)->name, "START");
    EXPECT_EQ(label_at(d, 0x0403)->name, "START");
    EXPECT_EQ(label_at(d, 0x0403, true)->name, "@LOOP");
    EXPECT_EQ(label_at(d, 0x041F, true)->name, "START");  // past @LOOP's span
    EXPECT_EQ(label_at(d, 0x0425)->name, "PUTC");         // the member's own, not the import
    EXPECT_EQ(label_at(d, 0x0425)->module, 1);
    EXPECT_EQ(label_at(d, 0x0431)->name, "__FREEMEM");    // outside every module
}
