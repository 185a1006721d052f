// orvdump -a writes orva source that assembles back into modules linking to
// the same image bytes: assemble, link, dump -a, reassemble, relink, compare.
#include <gtest/gtest.h>

#include <filesystem>

#include "disassembler.h"
#include "image_format.h"
#include "object_format.h"
#include "dump_support.h"

using dumptest::orva;
using dumptest::orvbind;
using dumptest::orvdump;
using orvtest::TempDir;

namespace fs = std::filesystem;

namespace {

// dump -a of from into to (a .s file), then orva -o name in to's folder.
void write_back(const std::string& from, const std::string& to_dir, const std::string& name) {
    orvtest::RunResult d = orvdump({"-a", from});
    ASSERT_EQ(d.status, 0) << from << ":\n" << d.err;
    ASSERT_EQ(d.err, "");
    orvtest::write_file(to_dir + "/" + name + ".s", d.out);
    orvtest::RunResult a = orva(to_dir, {"-o", name, name + ".s"});
    ASSERT_EQ(a.status, 0) << from << ":\n" << d.out << a.out << a.err;
    ASSERT_EQ(a.out.find("Error"), std::string::npos) << from << ":\n" << d.out << a.out;
}

void expect_same_file(const std::string& a, const std::string& b) {
    ASSERT_TRUE(orvtest::file_exists(a)) << a;
    ASSERT_TRUE(orvtest::file_exists(b)) << b;
    EXPECT_EQ(orvtest::hex(orvtest::read_bytes(a)), orvtest::hex(orvtest::read_bytes(b))) << a;
}

// The start-up module, every library member and every example program, each
// written back through orvdump -a; the default library rebuilt from the
// written-back members; both programs relinked.
TEST(DumpRoundTrip, EveryExampleProgramLinksToTheSameImage) {
    TempDir first, second;
    dumptest::build_examples(first.path());
    const std::string a = first.path(), b = second.path();
    write_back(a + "/runtime.run", b, "runtime");
    fs::rename(b + "/runtime.obj", b + "/runtime.run");
    std::vector<std::string> stow = {"a", "c.olb"};
    for (const char* m : {"putc", "puts", "puthex", "puthexw", "mul16", "div16", "memcpy"}) {
        write_back(a + "/" + m + ".obj", b, m);
        stow.push_back(std::string(m) + ".obj");
    }
    ASSERT_EQ(orvtest::run(ORVSTOW_BIN, stow, dumptest::in(b)).status, 0);
    expect_same_file(a + "/c.olb", b + "/c.olb");

    fs::create_directory(b + "/hello");
    write_back(a + "/hello/hello.obj", b + "/hello", "hello");
    ASSERT_EQ(orvbind(b + "/hello", {"-o", "hello.bin", "hello.obj"}, b).status, 0);
    expect_same_file(a + "/hello/hello.bin", b + "/hello/hello.bin");

    fs::create_directory(b + "/calc");
    write_back(a + "/calc/calc.obj", b + "/calc", "calc");
    write_back(a + "/calc/data.obj", b + "/calc", "data");
    ASSERT_EQ(orvbind(b + "/calc", {"-o", "calc.bin", "calc.obj", "data.obj"}, b).status, 0);
    expect_same_file(a + "/calc/calc.bin", b + "/calc/calc.bin");
}

// An image written back links alone, at its own base, to the same bytes;
// with and without its map.
TEST(DumpRoundTrip, ImagesLinkBackAtTheirBase) {
    TempDir ex, out;
    dumptest::build_examples(ex.path());
    for (const char* prog : {"hello", "calc"}) {
        for (bool map : {false, true}) {
            SCOPED_TRACE(std::string(prog) + (map ? " with map" : ""));
            std::string dir = ex.path() + "/" + prog;
            std::vector<std::string> args = {"-a", dir + "/" + prog + ".bin"};
            if (map) args.insert(args.begin() + 1, {"-m", dir + "/" + prog + ".map"});
            orvtest::RunResult d = orvdump(args);
            ASSERT_EQ(d.status, 0) << d.err;
            EXPECT_NE(d.out.find("; Link it alone at the same base: orvbind -r -b0400"), std::string::npos);
            if (map) {
                EXPECT_NE(d.out.find("\nSTART\tLD"), std::string::npos) << d.out;
            }
            orvtest::write_file(out.file("i.s"), d.out);
            orvtest::RunResult a = orva(out.path(), {"i.s"});
            ASSERT_EQ(a.status, 0) << d.out << a.out;
            ASSERT_EQ(orvbind(out.path(), {"-r", "-b0400", "-o", "i.bin", "i.obj"}, ex.path()).status, 0);
            expect_same_file(dir + "/" + prog + ".bin", out.file("i.bin"));
        }
    }
}

// Every opcode of the 6502x and the 65c02 in an image, each that ends the
// flow jumped over by a BEQ so that all of them are reached: orvdump -c
// shows every byte as an instruction, and -a writes source that orva
// assembles and orvbind links back into the same image.
TEST(DumpRoundTrip, EveryOpcodeOfEachCpuLinksBackToTheSameImage) {
    for (orv::CpuKind cpu : {orv::CpuKind::mos6502x, orv::CpuKind::wdc65c02}) {
        const std::string name(orv::cpu_kind_name(cpu));
        SCOPED_TRACE(name);
        std::vector<std::uint8_t> code;
        for (unsigned op = 0; op < 256; ++op) {
            const orv::dis::Opcode& o = orv::dis::opcode_table_for(cpu)[op];
            if (!o.name) continue;
            std::uint8_t bytes[3] = {std::uint8_t(op), 0x12, 0x34};
            if (o.mode == orv::dis::Mode::rel) bytes[1] = 0x00;
            if (o.mode == orv::dis::Mode::zprel) bytes[2] = 0x00;
            const std::string_view n = o.name;
            if (n == "RTS" || n == "RTI" || n == "JMP" || n == "BRK" || n == "BRA" || n == "STP" || n == "JAM")
                code.insert(code.end(), {0xF0, o.length});
            code.insert(code.end(), bytes, bytes + o.length);
        }
        std::vector<std::uint8_t> file(10 + code.size());
        const std::uint8_t header[10] = {0x80, 0x08, 0x04, 0x00, std::uint8_t((code.size() + 10) >> 8),
                                         std::uint8_t(code.size() + 10), 'Q', 'K', '4', '7'};
        std::copy(header, header + 10, file.begin());
        std::copy(code.begin(), code.end(), file.begin() + 10);
        TempDir dir;
        orvtest::write_file(dir.file("all.bin"), file);

        orvtest::RunResult d = orvdump({"-d", "-c", name, dir.file("all.bin")});
        ASSERT_EQ(d.status, 0) << d.err;
        EXPECT_EQ(d.out.find(".byte"), std::string::npos) << d.out;

        d = orvdump({"-a", "-c", name, dir.file("all.bin")});
        ASSERT_EQ(d.status, 0) << d.err;
        orvtest::write_file(dir.file("back.s"), d.out);
        orvtest::RunResult a = orva(dir.path(), {"back.s"});
        ASSERT_EQ(a.status, 0) << d.out << a.out;
        ASSERT_EQ(orvbind(dir.path(), {"-r", "-b0400", "-o", "back.bin", "back.obj"}).status, 0);
        expect_same_file(dir.file("all.bin"), dir.file("back.bin"));
    }
}

// An opcode orva would not pick, before a relocated word, is written back
// as bytes: the word as its low and its high byte.
TEST(DumpRoundTrip, AnOpcodeWrittenAsBytesKeepsItsRelocatedWord) {
    TempDir dir;
    orvtest::write_file(dir.file("m.s"), " .cpu 6502x\nlab nop\n .byte $DC\n .word lab+5\n .byte $FC\n .word lab\n rts\n");
    ASSERT_EQ(orva(dir.path(), {"m.s"}).status, 0);
    ASSERT_EQ(orvbind(dir.path(), {"-r", "-b0400", "-o", "m.bin", "m.obj"}).status, 0);
    orvtest::RunResult d = orvdump({"-a", "-c", "6502x", dir.file("m.obj")});
    ASSERT_EQ(d.status, 0) << d.err;
    orvtest::write_file(dir.file("back.s"), d.out);
    orvtest::RunResult a = orva(dir.path(), {"back.s"});
    ASSERT_EQ(a.status, 0) << d.out << a.err;
    ASSERT_EQ(orvbind(dir.path(), {"-r", "-b0400", "-o", "back.bin", "back.obj"}).status, 0);
    expect_same_file(dir.file("m.bin"), dir.file("back.bin"));
}

// The suite's own test programs (tests/sim/programs), linked as the
// simulator's tests link them: after an empty start-up module.
TEST(DumpRoundTrip, EveryTestProgramLinksToTheSameImage) {
    int seen = 0;
    for (const auto& entry : fs::directory_iterator(SIM_PROGRAMS_DIR)) {
        if (entry.path().extension() != ".s") continue;
        ++seen;
        SCOPED_TRACE(entry.path().filename().string());
        TempDir dir;
        const std::string source = orvtest::read_text(entry.path().string());
        for (const std::string& d : {dir.path(), dir.file("back")}) {
            fs::create_directories(d);
            orvtest::write_file(d + "/rt.s", "");
            ASSERT_EQ(orva(d, {"-o", "runtime", "rt.s"}).status, 0);
            fs::rename(d + "/runtime.obj", d + "/runtime.run");
        }
        dumptest::assemble(dir.path(), "prog", source);
        write_back(dir.file("prog.obj"), dir.file("back"), "prog");
        for (const std::string& d : {dir.path(), dir.file("back")}) {
            orvtest::RunResult l = orvbind(d, {"-o", "prog.bin", "prog.obj"});
            ASSERT_EQ(l.status, 0) << l.out << l.err;
        }
        expect_same_file(dir.file("prog.bin"), dir.file("back/prog.bin"));
    }
    EXPECT_GT(seen, 0);
}

// Programs written for the cases the source must get exactly right. Each is
// linked with a module that defines what it imports.
struct Program {
    const char* what;
    std::string source;
};

std::string every_documented_opcode() {
    // One instruction per documented opcode, in orva's syntax, with operands
    // that keep their forms ($12 zero page, $1234 absolute); each flow-ending
    // instruction is followed by a global label so that the rest is code too.
    std::string s = "\t.globl\tstart\nstart\n";
    int n = 0;
    for (unsigned op = 0; op < 256; ++op) {
        const orv::dis::Opcode& o = orv::dis::opcode_table[op];
        if (!o.name) continue;
        std::uint8_t bytes[3] = {std::uint8_t(op), 0x12, 0x34};
        if (o.mode == orv::dis::Mode::rel) bytes[1] = 0x00;
        orv::dis::Insn ins = orv::dis::decode_insn(bytes, 0);
        s += "\t" + orv::dis::format_insn(ins, [](const orv::dis::Operand& x) -> std::optional<std::string> {
                 if (x.mode == orv::dis::Mode::rel) return "*+2";
                 return std::nullopt;
             }) + "\n";
        std::string_view name = o.name;
        if (name == "RTS" || name == "RTI" || name == "JMP" || name == "BRK") {
            std::string label = "next" + std::to_string(n++);
            s = "\t.globl\t" + label + "\n" + s + label + "\n";
        }
    }
    // Absolute forms of a number below $100, which orva writes only for a
    // constant defined further down, an opcode of a mode the mnemonic lacks
    // and an undocumented one: they come back as .byte.
    s += "\tlda\tzp\n\tlda\tzp,x\n\tldx\tzp,y\n\t.byte\t$89,$01,$FF,$02\nzp\t=\t$12\n";
    return s;
}

std::string many_imports() {
    // Imports numbered past 31 are named by long-index items.
    std::string s = "\t.globl\tstart\n";
    for (int i = 0; i < 40; ++i) s += "\t.globl\tx" + std::to_string(i) + "\n";
    s += "start\n";
    for (int i = 0; i < 40; ++i) s += "\tlda\t#x" + std::to_string(i) + "+1\\\n\tjsr\tx" + std::to_string(i) + "-2\n";
    return s;
}

const Program programs[] = {
    {"documented opcodes", every_documented_opcode()},
    {"relocations in every form",
     "\t.globl\tstart,ext,k,second,a\n"
     "start\n"
     "second\tlda\ttab\n"
     "\tlda\ttab+3,x\n"
     "\tsta\ttab-1,y\n"
     "\tjmp\t(vec+2)\n"
     "\tlda\t#tab^\n"
     "\tlda\t#tab+300\\\n"
     "\tlda\t#ext+3^\n"
     "\tldx\t#ext-1\\\n"
     "\tlda\t(ptr\\),y\n"
     "\tlda\t(ext\\,x)\n"
     "\tjsr\text+65535\n"
     "\tjsr\ta+0\n"
     "\tldax\t#tab+1\n"
     "\tlda\tvec+1\n"
     "\tbne\t*+100\n"
     "\tbeq\t*-50\n"
     "\tlbne\tstart\n"
     "\tlbeq\tfar\n"
     "\trts\n"
     "vec\t.word\tstart,ext,ext+2,far+10\n"
     "\t.byte\ttab\\,tab^,ext^,ext+1\\\n"
     "\t.byte\t$A5,ptr\\\n"
     "ptr\t.byte\t0\n"
     "tab\t.byte\t\"a ;, string\",13,10,0\n"
     "\t.blkb\t130\n"
     "far\trts\n"
     "k\t=\t$BEEF\n"},
    {"imports past index 31", many_imports()},
    {"labels at the end and branches into data",
     "\t.globl\tstart,fin\n"
     "start\tbcc\tmid+1\n"
     "\tbcs\tfin\n"
     "mid\t.byte\t$EA,$EA,$EA\n"
     "\tlda\tmid+2\n"
     "fin\n"},
    // The relocated field right behind a one-byte instruction is that
    // field's own line, not the instruction's operand.
    {"relocated data behind one-byte instructions",
     "\t.globl\tstart\n"
     "start\ttxa\n"
     "\t.byte\tstart^\n"
     "lab\tclc\n"
     "\t.word\tlab,ext\n"
     "\tasl\ta\n"
     "\t.byte\text\\\n"
     "\tjmp\tlab\n"},
};

// The names the programs import, defined in a second module.
std::string provider() {
    std::string s = "\t.globl\text,a\n";
    for (int i = 0; i < 40; ++i) s += "\t.globl\tx" + std::to_string(i) + "\n";
    s += "ext\trts\na\trts\n";
    for (int i = 0; i < 40; ++i) s += "x" + std::to_string(i) + "\t.byte\t" + std::to_string(i) + "\n";
    return s;
}

TEST(DumpRoundTrip, ProgramsOfTheHardCases) {
    for (const Program& p : programs) {
        SCOPED_TRACE(p.what);
        TempDir dir;
        dumptest::assemble(dir.path(), "m", p.source);
        dumptest::assemble(dir.path(), "provider", provider());
        orvtest::RunResult l = orvbind(dir.path(), {"-r", "-b1FF0", "-o", "one.bin", "m.obj", "provider.obj"});
        ASSERT_EQ(l.status, 0) << l.out << l.err;
        fs::create_directory(dir.file("back"));
        write_back(dir.file("m.obj"), dir.file("back"), "m");
        fs::copy_file(dir.file("provider.obj"), dir.file("back/provider.obj"));
        l = orvbind(dir.file("back"), {"-r", "-b1FF0", "-o", "two.bin", "m.obj", "provider.obj"});
        ASSERT_EQ(l.status, 0) << l.out << l.err;
        expect_same_file(dir.file("one.bin"), dir.file("back/two.bin"));
        // The symbol tables name the same entries, in the same order.
        orvtest::RunResult s1 = orvdump({"-s", dir.file("m.obj")}), s2 = orvdump({"-s", dir.file("back/m.obj")});
        auto names = [](const std::string& text) {
            std::vector<std::string> out;
            for (const std::string& line : dumptest::lines_of(text))
                if (line.size() > 60 && line[2] != 'i') out.push_back(line.substr(line.rfind(' ') + 1));
            return out;
        };
        EXPECT_EQ(names(s1.out), names(s2.out));
    }
}

TEST(DumpRoundTrip, InstructionsComeBackAsInstructions) {
    TempDir dir;
    dumptest::assemble(dir.path(), "m", every_documented_opcode());
    orvtest::RunResult d = orvdump({"-a", dir.file("m.obj")});
    ASSERT_EQ(d.status, 0) << d.err;
    int insns = 0, bytes = 0;
    for (const std::string& line : dumptest::lines_of(d.out)) {
        std::size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::string op = line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
        if (op == ".byte") ++bytes;
        if (op.size() == 3 && std::isupper((unsigned char)op[0])) ++insns;
    }
    EXPECT_EQ(insns, 151) << d.out;
    EXPECT_EQ(bytes, 4) << d.out;  // the three absolute forms; $89 $01 $FF $02
    EXPECT_TRUE(dumptest::has_line(d.out, "\t.byte\t$AD,$12,$00\t; LDA $0012")) << d.out;
}

}  // namespace

namespace {

// What orva cannot write back is said; the source is still written whole.
TEST(DumpRoundTrip, ModulesOrvaCannotWriteBackAreReported) {
    using orv::obj::Select;
    struct Case { orv::obj::Symbol sym; const char* message; };
    const Case cases[] = {
        {{"putc", 0, 0x4}, "the name 'putc' cannot be written in orva source"},
        {{"FAR", 0x20, 0x7}, "FAR lies beyond the segment ($0020)"},
        {{"X", 0, 0x2}, "X is undefined but relocatable (flags 0002)"},
        {{"BOTH", 1, 0xB}, "BOTH is both relocatable and absolute (flags 000B)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        orv::obj::CodeStream code;
        code.literal({0x20});
        code.symbol(Select::word, 0, 0);
        code.literal({0x60});
        TempDir dir;
        orvtest::write_file(dir.file("m.obj"), orv::obj::encode_module({c.sym}, code));
        orvtest::RunResult r = orvdump({"-a", "m.obj"}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("orvdump: m.obj: cannot be written back exactly: ") + c.message + "\n");
        EXPECT_TRUE(dumptest::has_line(r.out, "\t.globl\t" + c.sym.name)) << r.out;
        EXPECT_TRUE(dumptest::has_line(r.out, "\tJSR\t" + c.sym.name)) << r.out;
        EXPECT_TRUE(dumptest::has_line(r.out, "\tRTS")) << r.out;
    }
    // An image's names come from its map.
    TempDir dir;
    orvtest::Bytes image = orv::img::encode_header(0x0400, 11);
    image.push_back(0x60);
    orvtest::write_file(dir.file("i.bin"), image);
    orvtest::write_file(dir.file("i.map"), "Base address 0400\n i.obj                        data from 0400 to 0401:"
                                            "     1. bytes\n\nstart      0400 R  ");
    orvtest::RunResult r = orvdump({"-a", "-m", "i.map", "i.bin"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "orvdump: i.bin: cannot be written back exactly: the name 'start' cannot be written in orva source\n");
    EXPECT_TRUE(dumptest::has_line(r.out, "start\tRTS")) << r.out;
}

}  // namespace
