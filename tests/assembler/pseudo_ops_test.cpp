// Pseudo-ops, conditional assembly and the macro instructions.
#include <gtest/gtest.h>

#include <tuple>

#include "asm_test_support.h"

using namespace asmtest;
using orvtest::hex;
using orvtest::unhex;
namespace obj = orv::obj;

namespace {

struct Case {
    const char* source;
    const char* expected;  // segment bytes at base 0x1000, externals 0xBEEF
};

void expect_cases(const Case* begin, const Case* end, int errors = 0) {
    for (const Case* c = begin; c != end; ++c) {
        Result r = assemble_text(c->source);
        ASSERT_TRUE(r.has_obj) << c->source;
        EXPECT_EQ(hex(segment(r.module, 0x1000, 0xBEEF)), hex(unhex(c->expected))) << c->source << r.out;
        EXPECT_EQ(error_count(r.out), errors) << c->source << r.out;
    }
}

TEST(AsmPseudoOps, DataDirectives) {
    const Case cases[] = {
        {" .byte", "00"},
        {" .word", "00 00"},
        {" .dbyt", ""},
        {" .byte \"AB\",13,\"\"", "41 42 0D"},
        {" .byte \"a,b c\",-1", "61 2C 62 20 63 FF"},
        {" .BYTE 1\n .Byte 2", "01 02"},
        {" .dbyt $123", "01 23"},
        {" .word $123", "23 01"},
        {" .word 1,$203", "01 00 03 02"},
        {" .dbyt 1,$203", "00 01 02 03"},
        {" .blkb 3", "00 00 00"},
        {" .blkb 0", ""},
        {" .blkb -1", ""},
        {" ldax #$123", "A9 23 A2 01"},
        {"C = $234\n ldax #C+1", "A9 35 A2 02"},
        {" .word ext+2", "F1 BE"},
        {" .byte ext+1^,ext\\", "BE EF"},
        {"d .byte 1\nw .word 2\nb .blkb 1\nx .dbyt 3\n .word d,w,b,x", "01 02 00 00 00 03 00 10 01 10 03 10 04 10"},
    };
    expect_cases(std::begin(cases), std::end(cases));
}

TEST(AsmPseudoOps, EquatesAndGlobals) {
    const Case cases[] = {
        {"C = 2\n .byte C\nC = 3\n .byte C", "02 03"},  // no redefinition check
        {"C=$1FF\n .word C", "FF 01"},
        {"C = 5\n .globl C\n .word C", "05 00"},
        {" .globl C\nC = 5\n .word C", "05 00"},
        {" .if 1\nX .endc\n .word X", "EF BE"},  // the label of a directive line is not defined
        {"X .if 1\n .endc\n .word X", "EF BE"},
        {"X .IFZ 0\n .ENDC\n .word X", "EF BE"},
        {"X .globl Y\n .word X", "EF BE"},
    };
    expect_cases(std::begin(cases), std::end(cases));

    for (const char* src : {"C = 5\n .globl C\n", " .globl C\nC = 5\n"}) {
        Result r = assemble_text(src);
        ASSERT_EQ(r.module.symbols.size(), 1u);
        EXPECT_EQ(r.module.symbols[0].flags, 0xDu);
        EXPECT_EQ(r.module.symbols[0].value, 5u);
    }
}

TEST(AsmPseudoOps, ConditionalAssembly) {
    const Case cases[] = {
        {" .if 0\n .byte 1\n .endc\n .byte 2", "02"},
        {" .if 1\n .byte 1\n .endc\n .byte 2", "01 02"},
        {" .ifnz 0\n .byte 1\n .endc", ""},
        {" .ifne 7\n .byte 1\n .endc", "01"},
        {" .ifeq 1\n .byte 1\n .endc", ""},
        {" .ifz 0\n .byte 1\n .endc", "01"},
        {" .IFZ 0\n .byte 1\n .ENDC", "01"},
        // Conditionals nest: an inner one ends at its own .endc.
        {" .ifz 1\n .ifz 0\n .endc\n .byte 1\n .endc\n .byte 2", "02"},
        // Suppressed: instructions, labels, data, equates, macros.
        {" .if 0\nL nop\nM\nC = 1\n ldax #1\n lbeq L\n .blkb 2\n .endc\n .word L,M,C", "EF BE EF BE EF BE"},
        // Suppressed macro instructions define no label either.
        {" .if 0\nA ldax #1\nB lbeq B\n .endc\n .word A,B", "EF BE EF BE"},
        // Not suppressed: .globl and .end.
        {" .if 0\n .globl G\n .endc\n .byte 1", "01"},
    };
    expect_cases(std::begin(cases), std::end(cases));

    // .end ends the file inside a false .if, which is then left open.
    Result r = assemble_text(" .byte 1\n .if 0\n .end\n .endc\n .byte 2");
    EXPECT_EQ(hex(segment(r.module)), "01");
    EXPECT_NE(r.out.find("Error: .if without .endc at the end of the file\n"), std::string::npos) << r.out;

    // A message after the last line lists that line's fields, also when the
    // line was an instruction inside a false .if, or only a comment.
    const std::pair<const char*, const char*> last_lines[] = {
        {"\n .if 0\n  lda #';' ; c", "    3     0000                    lda   #';'      ; c\n"},
        {"\n nop\n ; last", "    3                                             ; last\n"},
    };
    for (const auto& [tail, listed] : last_lines) {
        r = assemble_text(" lda " + std::string(256, 'a') + tail);
        EXPECT_NE(r.out.find(std::string(listed) + "Error: symbol name longer than 255"), std::string::npos) << r.out;
    }

    // An operation not known is skipped in a false branch like every other line.
    r = assemble_text(" .if 0\n .globl G\n bogus\n .endc\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("Error: "), std::string::npos);
    ASSERT_EQ(r.module.symbols.size(), 1u);
    EXPECT_EQ(r.module.symbols[0].flags, 0x4u);
}

TEST(AsmPseudoOps, MacroInstructionsDefineTheirLabel) {
    const Case cases[] = {
        {" nop\nL1 ldax #1\n jmp L1", "EA A9 01 A2 00 4C 01 10"},
        {" nop\nL2 lbeq L2\n jmp L2", "EA F0 FE 4C 01 10"},
        {" nop\nL3 LDAX #$102\nL4 LBNE L3\n jmp L4", "EA A9 02 A2 01 D0 FA 4C 05 10"},
    };
    expect_cases(std::begin(cases), std::end(cases));
}

TEST(AsmPseudoOps, LdaxRelocatableCarriesTheWholeValue) {
    Result r = assemble_text(" ldax #msg+1\n .blkb $FE\nmsg rts\n");
    EXPECT_EQ(r.status, 0) << r.out;
    auto items = obj::decode_items(r.module.code);
    ASSERT_GE(items.size(), 4u);
    EXPECT_EQ(items[1].select, obj::Select::low);
    EXPECT_EQ(items[1].addend, 0x103u);
    EXPECT_EQ(items[3].select, obj::Select::high);
    EXPECT_EQ(items[3].addend, 0x103u);
    Bytes seg = segment(r.module, 0x10FF);
    EXPECT_EQ(hex(Bytes(seg.begin(), seg.begin() + 4)), "A9 02 A2 12");
}

TEST(AsmPseudoOps, LdaxWithoutHash) {
    Result r = assemble_text(" ldax msg\n");
    EXPECT_EQ(error_count(r.out), 1);
    EXPECT_NE(r.out.find("Error: operand must be immediate\n"), std::string::npos);
    ASSERT_EQ(r.module.symbols.size(), 1u);
    EXPECT_EQ(r.module.symbols[0].name, "SG");  // the rest after the first character
    EXPECT_EQ(hex(segment(r.module, 0, 0x1234)), "A9 34 A2 12");
}

TEST(AsmPseudoOps, LongBranches) {
    // Forms to an external name, with the opposite condition over a JMP.
    const struct {
        const char* op;
        const char* bytes;
    } far[] = {{"lbeq", "D0"}, {"lbne", "F0"}, {"lbcs", "90"}, {"lbcc", "B0"}, {"lbpl", "30"}, {"lbmi", "10"}};
    for (const auto& f : far) {
        Result r = assemble_text(std::string(" ") + f.op + " ext\n");
        EXPECT_EQ(hex(segment(r.module, 0, 0xBEEF)), std::string(f.bytes) + " 03 4C EF BE") << f.op;
        EXPECT_EQ(r.status, 0);
    }
    // The offset beside an external name travels in the symbol item.
    Result r = assemble_text(" lbne ext+5\n");
    EXPECT_EQ(hex(segment(r.module, 0, 0xBEEF)), "F0 03 4C F4 BE");
    const Case near[] = {
        {" lbeq T\nT", "F0 00"}, {" lbne T\nT", "D0 00"}, {" lbcs T\nT", "B0 00"},
        {" lbcc T\nT", "90 00"}, {" lbpl T\nT", "10 00"}, {" lbmi T\nT", "30 00"},
        // The offset beside a label is kept; a plain number is a
        // displacement from the branch, as for a short branch.
        {" lbeq T+5\nT", "F0 05"},
        {"C = $1234\n lbeq C", "D0 03 4C 34 12"},
        {" lbeq 5", "F0 03"},
        {" lbeq *+5", "F0 03"},
        {" nop\n lbeq *-1", "EA F0 FD"},
        {" lbeq C\nC = $1234", "D0 03 4C 34 12"},
        // An offset beside a constant counts, wherever the constant is defined.
        {"C = $1234\n lbeq C+1", "D0 03 4C 35 12"},
        {" lbeq C+1\nC = $1234", "D0 03 4C 35 12"},
        {"T nop\n lbne T", "EA D0 FD"},
    };
    expect_cases(std::begin(near), std::end(near));
}

TEST(AsmPseudoOps, LongBranchBoundariesFromSource) {
    for (int gap : {120, 121}) {
        Result r = assemble_text(" lbne T\n .blkb " + std::to_string(gap) + "\nT rts\n");
        Bytes seg = segment(r.module, 0x1000);
        EXPECT_EQ(hex(Bytes(seg.begin(), seg.begin() + (gap == 120 ? 2 : 5))),
                  gap == 120 ? "D0 78" : "F0 03 4C 7E 10");
        EXPECT_EQ(r.module.header.max_pc, seg.size());
    }
    for (int gap : {119, 120}) {
        Result r = assemble_text("T .blkb " + std::to_string(gap) + "\n lbcc T\n");
        Bytes seg = segment(r.module, 0x1000);
        EXPECT_EQ(hex(Bytes(seg.begin() + gap, seg.end())), gap == 119 ? "90 87" : "B0 03 4C 00 10");
    }
    // The long form jumps to the label plus the offset beside it, ahead or behind.
    for (const auto& [src, at, bytes] : {std::tuple{" lbne T+4\n .blkb 130\nT rts\n", 0, "F0 03 4C 8B 10"},
                                         std::tuple{"T .blkb 130\n lbcc T+3\n", 130, "B0 03 4C 03 10"}}) {
        Bytes seg = segment(assemble_text(src).module, 0x1000);
        EXPECT_EQ(hex(Bytes(seg.begin() + at, seg.begin() + at + 5)), bytes) << src;
    }
}

TEST(AsmPseudoOps, OperandRequired) {
    for (const char* src : {"C =", " .blkb", " .if\n .endc", " .ifnz\n .endc", " .ifne\n .endc",
                            " .ifeq\n .endc", " .ifz\n .endc", " ldax", " lbeq", " lbne", " lbcs", " lbcc",
                            " lbpl", " lbmi"}) {
        Result r = assemble_text(std::string(src) + "\n .byte 1\n");
        EXPECT_EQ(error_count(r.out), 1) << src << r.out;
        EXPECT_NE(r.out.find("Error: operand required\n"), std::string::npos) << src;
        EXPECT_EQ(hex(segment(r.module)), "01") << src;  // nothing made, nothing suppressed
    }
    Result r = assemble_text(" = 5\n");
    EXPECT_NE(r.out.find("Error: label required\n"), std::string::npos);
    EXPECT_EQ(error_count(r.out), 1);
}

TEST(AsmPseudoOps, OriginIsRejected) {
    for (const char* src : {" *= $1000\n", " org $1000\n", " ORG 1\n", " .if 0\n org 1\n .endc\n"}) {
        Result r = assemble_text(src);
        EXPECT_EQ(error_count(r.out), 1) << src;
        EXPECT_NE(r.out.find("Error: not in relocatable mode you don't!\n"), std::string::npos) << src;
        EXPECT_EQ(segment(r.module).size(), 0u);
    }
}

TEST(AsmPseudoOps, RelocatableValuesWhereNoneCanBeCarried) {
    const struct {
        const char* source;
        int reports;
    } cases[] = {
        {"start nop\nend nop\nlen = end-start+start\n .byte len", 1},
        {"FOO = EXTNAME\n .byte FOO", 1},
        {"l nop\n .dbyt l,l-l", 0},  // a high-byte and a low-byte item, then 00 00
        {"l nop\n .blkb l", 1},
        {"l nop\n .if l\n .endc", 1},
        {" .ifz later\n .endc\nlater nop", 1},
        {"C = 4\n .dbyt C\n .blkb C-3\n .if C\n .endc", 0},
    };
    for (const auto& c : cases) {
        Result r = assemble_text(std::string(c.source) + "\n");
        EXPECT_EQ(error_count(r.out), c.reports) << c.source << r.out;
        if (c.reports) {
            EXPECT_NE(r.out.find("Error: relocatable value where a constant is required\n"), std::string::npos);
        }
    }
    // Label differences are constants once the module is sized.
    Result r = assemble_text("start nop\nend nop\nlen = end-start+7\n .byte len\nl nop\n .dbyt l-start+$102\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(hex(segment(r.module, 0x1000)), "EA EA 08 EA 01 05");
}

TEST(AsmPseudoOps, UnterminatedString) {
    Result r = assemble_text(" .byte \"AB\n");
    EXPECT_EQ(hex(segment(r.module)), "41 42");
    EXPECT_EQ(error_count(r.out), 1);
    EXPECT_NE(r.out.find("Error: unterminated string\n"), std::string::npos);
}

TEST(AsmPseudoOps, BlockTooLargeForASegment) {
    Result r = assemble_text(" .blkb $7FFFFFFF\n rts\n");
    EXPECT_NE(r.out.find("Error: block of 2147483647 bytes does not fit a segment\n"), std::string::npos);
    EXPECT_EQ(error_count(r.out), 1);
    EXPECT_FALSE(r.has_obj);

    // Blocks that only together overflow are refused as they come, so a
    // source of many large blocks costs no memory; .blkb 0 stays harmless.
    std::string src = " .blkb 40000\n .blkb 0\n";
    for (int k = 0; k < 20000; ++k) src += " .blkb 40000\n";
    r = assemble_text(src);
    EXPECT_EQ(error_count(r.out), 20000);
    EXPECT_NE(r.out.find("    3     9C40                    .blkb 40000\nError: block of 40000 bytes does not fit a segment\n"),
              std::string::npos);
    EXPECT_FALSE(r.has_obj);
}

TEST(AsmPseudoOps, EndAndConditionalsAcrossFiles) {
    orvtest::TempDir dir;
    orvtest::write_file(dir.file("a.s"), " .byte 1\n .end\n .byte 2\n .if 0\n");
    orvtest::write_file(dir.file("b.s"), " .byte 3\n .byte 4\n");
    orvtest::write_file(dir.file("c.s"), " .if 0\n");
    orvtest::RunOptions options;
    options.cwd = dir.path();
    orvtest::RunResult r = orvtest::run(ORVA_BIN, {"a.s", "b.s"}, options);
    EXPECT_EQ(r.status, 0) << r.out;
    auto m = obj::decode_module(orvtest::read_bytes(dir.file("a.obj")));
    EXPECT_EQ(hex(segment(m)), "01 03 04");  // .end stops a.s before its .if

    // An .if left open is reported at the end of its file and ends there.
    r = orvtest::run(ORVA_BIN, {"-k", "c.s", "b.s"}, options);
    EXPECT_NE(r.out.find("    1                             .if   0\nError: .if without .endc at the end of the file\n"),
              std::string::npos) << r.out;
    m = obj::decode_module(orvtest::read_bytes(dir.file("c.obj")));
    EXPECT_EQ(hex(segment(m)), "03 04");
}

}  // namespace
