// orvdump's views of object modules, libraries and images.
#include <gtest/gtest.h>

#include <cstdio>

#include "dump_support.h"

using dumptest::has_line;
using dumptest::orvdump;
using orvtest::TempDir;
using orvtest::unhex;

namespace {

// The two-symbol example module: LDAX #msg, JSR putc, RTS, msg: "HI",0.
const orvtest::Bytes example = unhex(
    "FD FD 15 00 0B 00 15 00 02 00"
    "04 50 55 54 43 00 00 04 00"
    "05 53 54 41 52 54 00 00 07 00"
    "01 A9 22 08 00 01 A2 21 08 00 01 20 40 00 00 01 60 03 48 49 00");

TEST(DumpObject, ExampleModuleInEveryView) {
    TempDir dir;
    orvtest::write_file(dir.file("ex.obj"), example);
    orvtest::RunResult r = orvdump({"ex.obj"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const char* const expected[] = {
        "ex.obj: object module",
        "  seg_nsbytes  0015  symbol table of 19 bytes",
        "  seg_max_pc   000B  segment of 11 bytes",
        "  seg_nbytes   0015  code stream of 21 bytes",
        "  seg_nsyms    0002  2 symbols",
        "      0  0000   0004   import  global                               PUTC",
        "      1  0000   0007   export  defined relocatable global           START",
        "     0000    0000  literal run        1 byte: A9",
        "     0001    0002  segment low byte   addend 0008  = L0008\\",
        "     0003    0007  segment high byte  addend 0008  = L0008^",
        "     0005    000C  symbol word        PUTC, entry 0, addend 0000  = PUTC",
        "     0008    0011  literal run        3 bytes: 48 49 00",
        "  0000  A9 08                    START   LDA #L0008\\",
        "  0002  A2 00                            LDX #L0008^",
        "  0004  20 00 00                         JSR PUTC",
        "  0007  60                               RTS",
        "  0008  48 49 00                 L0008   .byte $48,$49,$00",
    };
    for (const char* line : expected) EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out;

    // Each option alone shows its part only.
    r = orvdump({"-r", "ex.obj"}, dir.path());
    EXPECT_TRUE(has_line(r.out, "Relocations (3):")) << r.out;
    EXPECT_TRUE(has_line(r.out, "     0005    000C  symbol word        PUTC, entry 0, addend 0000  = PUTC"));
    EXPECT_EQ(r.out.find("literal run"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Symbols"), std::string::npos) << r.out;
    r = orvdump({"-s", "ex.obj"}, dir.path());
    EXPECT_TRUE(has_line(r.out, "      1  0000   0007   export  defined relocatable global           START"));
    EXPECT_EQ(r.out.find("Disassembly"), std::string::npos) << r.out;
    r = orvdump({"-d", "ex.obj"}, dir.path());
    EXPECT_TRUE(has_line(r.out, "  0004  20 00 00                         JSR PUTC")) << r.out;
    EXPECT_EQ(r.out.find("Symbols"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("seg_nbytes"), std::string::npos) << r.out;
}

TEST(DumpObject, RelocatedOperandsAreShownByName) {
    TempDir dir;
    dumptest::assemble(dir.path(), "m",
                       "\t.globl\ttable,putc,start,count\n"
                       "start\tlda\ttable+3,x\n"
                       "\tldx\t#table-1^\n"
                       "\tlda\t#msg^\n"
                       "\tjsr\tputc\n"
                       "\tlda\t(ptr\\),y\n"
                       "\tlda\t(table\\,x)\n"
                       "\tbne\tstart\n"
                       "\tjmp\t(vec)\n"
                       "vec\t.word\tstart,putc+1\n"
                       "msg\t.byte\t\"HI\",0\n"
                       "ptr\t.byte\t0\n"
                       "count\t=\t5\n");
    orvtest::RunResult r = orvdump({"m.obj"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const char* const expected[] = {
        "      1  0005   000D   export  defined global absolute              COUNT",
        "  0000  BD 03 00                 START   LDA TABLE+3,X",
        "  0003  A2 FF                            LDX #TABLE-1^",
        "  0005  A9 00                            LDA #L0017^",
        "  0007  20 00 00                         JSR PUTC",
        "  000A  B1 1A                            LDA (L001A\\),Y",
        "  000C  A1 00                            LDA (TABLE\\,X)",
        "  000E  D0 F0                            BNE START",
        "  0010  6C 13 00                         JMP (L0013)",
        "  0013  00 00                    L0013   .word START",
        "  0015  01 00                            .word PUTC+1",
        "  0017  48 49 00                 L0017   .byte $48,$49,$00",
        "  001A  00                       L001A   .byte $00",
    };
    for (const char* line : expected) EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out;

    // Into a table of this module with a global name: the name and the
    // distance, while what a .word points to gets a label of its own.
    dumptest::assemble(dir.path(), "t",
                       "\t.globl\tstart,table\n"
                       "start\tldx\t#2\n"
                       "\tlda\ttable+3,x\n"
                       "\tsta\ttable+1\n"
                       "\trts\n"
                       "table\t.byte\t1,2,3,4,5\n"
                       "\t.word\ttable+2\n");
    r = orvdump({"-d", "t.obj"}, dir.path());
    const char* const table[] = {
        "  0002  BD 0C 00                         LDA TABLE+3,X",
        "  0005  8D 0A 00                         STA TABLE+1",
        "  0009  01 02                    TABLE   .byte $01,$02",
        "  000B  03 04 05                 L000B   .byte $03,$04,$05",
        "  000E  0B 00                            .word L000B",
    };
    for (const char* line : table) EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out;
}

TEST(DumpLibrary, DirectoryThenMembersAndExportsLikeNm) {
    TempDir dir;
    dumptest::assemble(dir.path(), "one", "\t.globl\tfirst,k\nfirst\trts\nk\t=\t$1234\n");
    dumptest::assemble(dir.path(), "two", "\t.globl\tsecond,first\n\tnop\nsecond\tjmp\tfirst\n");
    ASSERT_EQ(orvtest::run(ORVSTOW_BIN, {"a", "l.olb", "one.obj", "two.obj"}, dumptest::in(dir.path())).status, 0);
    orvtest::RunResult r = orvdump({"l.olb"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // one.obj: 10 + (5 + 5) + (5 + 1) + 2 = 28 bytes (the entries FIRST and
    // K, a 1-byte literal run); two.obj: 10 + 11 + 10 + 2 + 2 + 3 = 38.
    const char* const expected[] = {
        "l.olb: library of 2 members",
        "  member  name           size  offset",
        "       0  one.obj          28  000024",
        "       1  two.obj          38  000040",
        "l.olb(one.obj): object module",
        "l.olb(two.obj): object module",
        "  0001  4C 00 00                 SECOND  JMP FIRST",
    };
    for (const char* line : expected) EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out;

    r = orvdump({"-s", "l.olb"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "l.olb:\n"
              "\nl.olb(one.obj):\n1234 A K\n0000 R FIRST\n"
              "\nl.olb(two.obj):\n0001 R SECOND\n");
}

TEST(DumpLibrary, EmptyLibraryAndEmptyModuleAreSound) {
    TempDir dir;
    orvtest::write_file(dir.file("e.olb"), unhex("FC FC 01 00 00 00 00 00"));
    orvtest::write_file(dir.file("e.obj"), unhex("FD FD 02 00 00 00 00 00 00 00"));
    for (const char* view : {"-s", "-d", "-a", "-r"}) {
        orvtest::RunResult r = orvdump({view, "e.olb", "e.obj"}, dir.path());
        EXPECT_EQ(r.status, 0) << view << r.err;
        EXPECT_EQ(r.err, "");
    }
    orvtest::RunResult r = orvdump({"e.olb"}, dir.path());
    EXPECT_TRUE(has_line(r.out, "e.olb: library of 0 members")) << r.out;
}

TEST(DumpImage, HeaderAndDisassemblyFromTheBaseWithMapNames) {
    TempDir dir;
    dumptest::assemble(dir.path(), "p",
                       "\t.globl\tstart,sub\n"
                       "start\tjsr\tsub\n"
                       "loop\tbne\tloop\n"
                       "\tlda\ttext\n"
                       "\trts\n"
                       "text\t.byte\t\"abc\"\n"
                       "sub\tsta\t$f001\n"
                       "\trts\n");
    orvtest::RunResult l = dumptest::orvbind(dir.path(), {"-r", "-b2000", "-m", "-o", "p.bin", "p.obj"});
    ASSERT_EQ(l.status, 0) << l.out << l.err;
    orvtest::RunResult r = orvdump({"p.bin"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const char* const plain[] = {
        "p.bin: executable image",
        "  base    2000",
        "  length  001A  26 bytes: the 10-byte header and 16 bytes to load",
        "  2000  20 0C 20                         JSR L200C",
        "  2003  D0 FE                    L2003   BNE L2003",
        "  2005  AD 09 20                         LDA L2009",
        "  2008  60                               RTS",
        "  2009  61 62 63                 L2009   .byte \"abc\"",
        "  200C  8D 01 F0                 L200C   STA $F001",
    };
    for (const char* line : plain) EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out;

    r = orvdump({"-d", "-m", "p.map", "p.bin"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const char* const named[] = {
        "                                  ; module p.obj",
        "  2000  20 0C 20                 START   JSR SUB",
        "  200C  8D 01 F0                 SUB     STA $F001",
    };
    for (const char* line : named) EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out;
    EXPECT_EQ(r.out.find("  base"), std::string::npos) << r.out;
}

// An image at $0400 around code.
orvtest::Bytes image_at_0400(const std::string& code_hex) {
    const unsigned length = 10 + unsigned(code_hex.size() + 1) / 3;
    char header[64];
    std::snprintf(header, sizeof header, "80 08 04 00 %02X %02X 51 4B 34 37 ", (length >> 8) & 0xFF, length & 0xFF);
    return unhex(header + code_hex);
}

// -c: the same bytes are instructions of one CPU and data of another; -a
// names the CPU and writes as bytes what orva would write differently.
TEST(DumpCpu, EachCpuDisassemblesItsOwnOpcodes) {
    TempDir dir;
    // PHX / LDA ($12) / INC A / STZ $1234 / STZ $0012 / BBR0 $12,+3 /
    // SMB0 $12 / an unused opcode / JMP ($0400,X)
    orvtest::write_file(dir.file("c.bin"), image_at_0400("DA B2 12 1A 9C 34 12 9C 12 00 0F 12 03 87 12 03 7C 00 04"));
    // NOP ($1A) / NOP / LAX $12 / LAX $0012 / NOP #$05 / SBC #$05 ($EB) /
    // ANC #$01 / JAM
    orvtest::write_file(dir.file("x.bin"), image_at_0400("1A EA A7 12 AF 12 00 80 05 EB 05 0B 01 02"));
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {{"-d", "c.bin"},
         {"  0400  DA B2 12 1A 9C 34 12 9C          .byte $DA,$B2,$12,$1A,$9C,$34,$12,$9C"}},
        {{"-d", "-c", "65C02", "c.bin"},
         {"  0400  DA                       L0400   PHX", "  0401  B2 12                            LDA ($12)",
          "  0403  1A                               INC A", "  0404  9C 34 12                         STZ $1234",
          "  0407  9C 12 00                         STZ $0012", "  040A  0F 12 03                         BBR0 $12,L0410",
          "  040D  87 12                            SMB0 $12", "  040F  03                               .byte $03",
          "  0410  7C 00 04                 L0410   JMP (L0400,X)"}},
        {{"-a", "-c65c02", "c.bin"},
         {"; c.bin: image at 0400, written as orva source by orvdump.",
          "; Link it alone at the same base: orvbind -r -b0400", "\t.cpu\t65c02", "L0400\tPHX", "\tLDA\t($12)",
          "\tINC\tA", "\tSTZ\t$1234", "\t.byte\t$9C,$12,$00\t; STZ $0012", "\tBBR0\t$12,L0410", "\tSMB0\t$12",
          "\t.byte\t$03", "L0410\tJMP\t(L0400,X)"}},
        {{"-d", "-c", "6502x", "x.bin"},
         {"  0400  1A                               NOP", "  0402  A7 12                            LAX $12",
          "  0407  80 05                            NOP #$05", "  0409  EB 05                            SBC #$05",
          "  040B  0B 01                            ANC #$01", "  040D  02                               JAM"}},
        {{"-a", "-c", "6502x", "x.bin"},
         {"\t.cpu\t6502x", "\t.byte\t$1A\t; NOP", "\tNOP", "\tLAX\t$12", "\t.byte\t$AF,$12,$00\t; LAX $0012",
          "\tNOP\t#$05", "\t.byte\t$EB,$05\t; SBC #$05", "\tANC\t#$01", "\tJAM"}},
        // The default CPU writes no .cpu line.
        {{"-a", "x.bin"}, {"\t.byte\t$1A,$EA,$A7,$12,$AF,$12,$00,$80,$05,$EB,$05,$0B,$01,$02"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[c.args.size() - 2]);
        orvtest::RunResult r = orvdump(c.args, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        for (const std::string& line : c.lines) EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out;
        EXPECT_EQ(r.out.find(".cpu") != std::string::npos, c.args[1] != "x.bin" && c.args[0] == "-a") << r.out;
    }
}

TEST(DumpCommandLine, HelpVersionAndUsageErrors) {
    orvtest::RunResult r = orvdump({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "orvdump 1.0\n");
    r = orvdump({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage: orvdump [-s | -d | -r | -a | -S] [-c cpu] [-m mapfile] file ..."), std::string::npos);

    struct Case { std::vector<std::string> args; const char* message; };
    const Case cases[] = {
        {{}, "Usage: orvdump"},
        {{"-x", "a.obj"}, "unknown option '-x'"},
        {{"-a", "-s", "a.obj"}, "-a cannot be combined with -s, -d, -r or -S"},
        {{"a.obj", "-m"}, "-m needs a map file"},
        {{"a.obj", "-c"}, "-c needs a CPU name"},
        {{"-c", "6510", "a.obj"}, "unknown CPU '6510'; the known CPUs are 6502, 6502x and 65c02"},
    };
    for (const Case& c : cases) {
        r = orvdump(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

}  // namespace
