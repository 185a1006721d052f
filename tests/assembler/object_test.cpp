// The object module: the worked example, symbol numbering and order, items,
// the sound resolution of relocations, and the limits of the format.
#include <gtest/gtest.h>

#include <regex>

#include "asm_test_support.h"

using namespace asmtest;
using orvtest::hex;
using orvtest::unhex;
namespace obj = orv::obj;

namespace {

const char* hello_source =
    "\t.globl\tstart,putc\n"
    "start\n"
    "\tldax\t#msg\n"
    "\tjsr\tputc\n"
    "\trts\n"
    "msg\t.byte\t\"HI\",0\n";

TEST(AsmObject, WorkedExampleByteForByte) {
    Result r = run_orva(hello_source);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(std::regex_match(r.out, std::regex("gen-output-open\\(0, t\\.s\\)\noutput 't\\.obj'->[0-9a-f]+\n")))
        << r.out;
    ASSERT_TRUE(r.has_obj);
    EXPECT_EQ(hex(r.obj), hex(unhex("FD FD 15 00 0B 00 15 00 02 00 04 50 55 54 43 00 00 04 00 05 53 54 41 52"
                                    "54 00 00 07 00 01 A9 22 08 00 01 A2 21 08 00 01 20 40 00 00 01 60 03"
                                    "48 49 00")));
    EXPECT_EQ(hex(segment(r.module, 0x2000, 0x3000)), "A9 08 A2 20 20 00 30 60 48 49 00");
}

TEST(AsmObject, EmptySourceGivesTheEmptyModule) {
    Result r = assemble_text("");
    EXPECT_EQ(hex(r.obj), "FD FD 02 00 00 00 00 00 00 00");
}

TEST(AsmObject, SymbolOrderAndFlags) {
    // AV, BP and CR share bucket 0, AW is in bucket 1, AT in 2, AU in 3.
    Result r = assemble_text(
        " .globl CR\n"
        " .word AV\n"
        "BP = 5\n"
        "local nop\n"
        " .globl AW\n"
        "AW nop\n"
        "AT = 9\n"
        " .globl AT\n"
        " .globl AU\n"
        "AU = 4\n");
    EXPECT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(r.module.symbols.size(), 5u);
    const struct {
        const char* name;
        unsigned value, flags;
    } expected[] = {{"AV", 0, 0x0}, {"CR", 0, 0x4}, {"AW", 3, 0x7}, {"AT", 9, 0xD}, {"AU", 4, 0xD}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(r.module.symbols[i].name, expected[i].name) << i;
        EXPECT_EQ(r.module.symbols[i].value, expected[i].value) << i;
        EXPECT_EQ(r.module.symbols[i].flags, expected[i].flags) << i;
    }
    // The word refers to AV, entry 0, by a short-index symbol item.
    EXPECT_EQ(hex(r.module.code), "40 00 00 01 EA 01 EA");
}

// A name that a condition only tests (not defined, so taken as 0) is no
// import: the object is the one of the program without the test. Tested
// and also used or declared, it keeps its entry.
TEST(AsmObject, NameOnlyTestedInAConditionIsNotWritten) {
    Result tested = assemble_text(" .if VERSION>=2\n nop\n .elif VERSION\n inx\n .endc\n .globl start\nstart rts\n");
    Result plain = assemble_text(" .globl start\nstart rts\n");
    EXPECT_EQ(hex(tested.obj), hex(plain.obj));
    const struct {
        const char* source;
        const char* name;
        unsigned flags;
    } kept[] = {{" .if EXT\n .endc\n jsr EXT\n", "EXT", 0x0}, {" .if DBG\n .endc\n .globl DBG\n", "DBG", 0x4}};
    for (const auto& k : kept) {
        Result r = assemble_text(k.source);
        ASSERT_EQ(r.module.symbols.size(), 1u) << k.source;
        EXPECT_EQ(r.module.symbols[0].name, k.name);
        EXPECT_EQ(r.module.symbols[0].flags, k.flags) << k.source;
    }
}

TEST(AsmObject, NamesAreUpperCasedAndCaseBlind) {
    Result r = assemble_text(" .globl foo\nFoo nop\n jmp FOO\n");
    ASSERT_EQ(r.module.symbols.size(), 1u);
    EXPECT_EQ(r.module.symbols[0].name, "FOO");
    EXPECT_EQ(r.module.symbols[0].flags, 0x7u);
    EXPECT_EQ(hex(segment(r.module, 0x1000)), "EA 4C 00 10");
}

TEST(AsmObject, ThirtyThirdSymbolUsesTheLongIndex) {
    std::string src;
    for (int k = 0; k < 33; ++k) src += " .word E" + std::to_string(k) + "\n";
    // Byte references to the symbol numbered 32 and to the one numbered 0.
    std::string last = assemble_text(src).module.symbols.at(32).name;
    std::string first = assemble_text(src).module.symbols.at(0).name;
    src += " lda #" + last + "^\n lda #" + last + "\\\n lda #" + first + "^\n";
    Result r = assemble_text(src);
    EXPECT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(r.module.symbols.size(), 33u);
    // Value 0x101 * (index + 1) for every symbol shows which one each word names.
    Bytes seg = obj::produce_segment(r.module.code, 0, [](unsigned i) { return 0x101 * (i + 1); });
    ASSERT_EQ(seg.size(), 33u * 2 + 6);
    unsigned index32 = 99;
    for (unsigned k = 0; k < 33; ++k) {
        unsigned word = seg[2 * k] | (seg[2 * k + 1] << 8);
        unsigned index = word / 0x101 - 1;
        EXPECT_EQ(r.module.symbols[index].name, "E" + std::to_string(k));
        if (index == 32) index32 = k;
    }
    ASSERT_NE(index32, 99u);
    // The long forms, each with the index byte 0x20 before the addend.
    std::string code = hex(r.module.code);
    EXPECT_NE(code.find("60 20 00 00"), std::string::npos);
    EXPECT_NE(code.find("A0 20 00 00"), std::string::npos);
    EXPECT_NE(code.find("E0 20 00 00"), std::string::npos);
    // 32 short word items of 3 bytes, one long of 4; three literal opcodes
    // of 2 bytes; two long byte items of 4 and one short of 3.
    EXPECT_EQ(r.module.header.nbytes, 32u * 3 + 4 + 3 * 2 + 4 + 4 + 3);
    EXPECT_EQ(r.module.header.nbytes, r.module.code.size());
}

TEST(AsmObject, LiteralRunsHoldAtMost32Bytes) {
    std::string src = " .byte 1";
    for (int k = 2; k <= 32; ++k) src += "," + std::to_string(k);
    Result r = assemble_text(src + "\n .byte 33\n");
    auto items = obj::decode_items(r.module.code);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(r.module.code[0], 0x00);
    EXPECT_EQ(items[0].bytes.size(), 32u);
    EXPECT_EQ(items[1].bytes.size(), 1u);
}

TEST(AsmObject, ConstantUsedBeforeItsDefinitionIsItsValue) {
    // Never a symbol item for a number that was not assigned.
    Result r = assemble_text(" JMP FOO\n LDA #FOO\\\n LDX #FOO^\nFOO = $1234\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.module.symbols.size(), 0u);
    EXPECT_EQ(hex(segment(r.module)), "4C 34 12 A9 34 A2 12");
    EXPECT_EQ(r.module.header.nbytes, r.module.code.size());

    // Declared global, it has an entry, and the reference uses it.
    r = assemble_text(" .globl FOO\n JMP FOO+1\nFOO = $1234\n");
    ASSERT_EQ(r.module.symbols.size(), 1u);
    EXPECT_EQ(r.module.symbols[0].flags, 0xDu);
    EXPECT_EQ(hex(segment(r.module)), "4C 35 12");
}

TEST(AsmObject, LabelPlusConstantRefersToTheLabel) {
    for (const char* line : {" LDA LAB+CONST\n", " LDA CONST+LAB\n"}) {
        Result r = assemble_text(std::string("CONST = 3\n nop\n") + line + "LAB rts\n");
        EXPECT_EQ(r.status, 0) << line << r.out;
        EXPECT_EQ(r.module.symbols.size(), 0u);
        // LAB is at offset 4; the constant counts once.
        EXPECT_EQ(hex(segment(r.module, 0x2000)), "EA AD 07 20 60") << line;
    }
    // A global constant named last: still the label, constant counted once.
    Result r = assemble_text(" .globl CONST\nCONST = 3\n LDA LAB+CONST\nLAB rts\n");
    EXPECT_EQ(hex(segment(r.module, 0x2000)), "AD 06 20 60");
}

TEST(AsmObject, ConstantDefinedAfterItsUseBesideALabel) {
    // CONST is not yet defined where it is used: it may still have been a
    // label or an external, so the operand is settled at the end of the
    // pass, where CONST turns out to be a constant and counts once.
    const struct {
        const char* lines;
        int pad;            // bytes of .blkb that put LAB at offset 5
        const char* bytes;  // at base 0x20F8: LAB is 0x20FD, LAB+3 crosses a page
    } cases[] = {
        {" LDA LAB+CONST\n", 2, "AD 00 21"},
        {" LDA CONST+LAB\n", 2, "AD 00 21"},
        {" LDA LAB-CONST\n", 2, "AD FA 20"},
        {" LDA #LAB+CONST^\n", 3, "A9 21"},
        {" LDA #LAB+CONST\\\n", 3, "A9 00"},
        {" ldax #CONST+LAB\n", 1, "A9 00 A2 21"},
        {" BNE LAB+CONST\n", 3, "D0 06"},
        {" lbne LAB+CONST\n", 3, "D0 06"},  // the offset beside a label is kept
        {" .word 5-CONST\n", 3, "02 00"},
        {" .word EXT-CONST\n", 3, "EC BE"},
        {" .globl CONST\n JMP LAB+CONST\n", 2, "4C 00 21"},
    };
    for (const auto& c : cases) {
        Result r = assemble_text(std::string(c.lines) + " .blkb " + std::to_string(c.pad) +
                                 "\nLAB rts\nCONST = 3\n");
        EXPECT_EQ(r.status, 0) << c.lines << r.out;
        Bytes seg = segment(r.module, 0x20F8, 0xBEEF);
        ASSERT_EQ(seg.size(), 6u) << c.lines;
        std::string expected = c.bytes;
        EXPECT_EQ(hex(Bytes(seg.begin(), seg.begin() + long(unhex(expected).size()))), expected) << c.lines;
    }

    // Where the names left over still cannot be carried, the operand is
    // reported on its own line, after the pass.
    Result r = assemble_text(" nop\n .word L1+L2+CONST\n .byte 1/0\nL1 nop\nL2 nop\nCONST = 3\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(error_count(r.out), 2) << r.out;
    EXPECT_NE(r.out.find("Error: division by zero\n    2                             .word L1+L2+CONST\n"
                         "Error: expression cannot be relocated\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("t.s:2:8: error: expression cannot be relocated\n"), std::string::npos) << r.err;
}

TEST(AsmObject, ByteSelectorsKeepTheAddend) {
    // msg is at offset 0xFE, so msg+3 crosses into the next page.
    Result r = assemble_text(" LDA #msg+3^\n LDA #msg+3\\\n .blkb 250\nmsg .byte 0\n");
    EXPECT_EQ(r.status, 0) << r.out;
    auto items = obj::decode_items(r.module.code);
    ASSERT_GE(items.size(), 4u);
    EXPECT_EQ(items[1].kind, obj::ItemKind::segment);
    EXPECT_EQ(items[1].select, obj::Select::high);
    EXPECT_EQ(items[1].addend, 0x101u);
    Bytes seg = segment(r.module, 0x2000);
    EXPECT_EQ(hex(Bytes(seg.begin(), seg.begin() + 4)), "A9 21 A9 01");

    // The same for an external name: the symbol item carries the offset.
    r = assemble_text(" LDA #ext+3^\n LDA #ext+$103\\\n");
    EXPECT_EQ(hex(r.module.code), "01 A9 80 03 00 01 A9 C0 03 01");
    EXPECT_EQ(hex(segment(r.module, 0, 0x10FE)), "A9 11 A9 01");
}

TEST(AsmObject, ExpressionsNoRelocationCanCarry) {
    const char* bad[] = {
        " .word L1+L2", " .word EXT*2", " .word L1&$FF", " .word L1/2", " .word L1|1",
        " .word L1!1",  " .word 5-L1",  " LDA #L1^*2",   " LDA L1^",     " .word L1^\\",
        " JMP EXT+L1",  " BNE L1+L2",   " LDA #L1\\+L2",
    };
    for (const char* line : bad) {
        Result r = assemble_text(std::string(line) + "\nL1 nop\nL2 nop\n");
        EXPECT_EQ(r.status, 1) << line;
        EXPECT_EQ(error_count(r.out), 1) << line << r.out;
        EXPECT_NE(r.out.find("Error: expression cannot be relocated\n"), std::string::npos) << line;
        EXPECT_TRUE(r.has_obj) << line;
    }
    const char* good[] = {" .word L1+2", " .word L1-2", " .word 2+L1", " LDA #L1+3^",
                          " LDA #<L1+3>\\", " .word EXT*1-EXT2+EXT2", " .word 3*4+L1",
                          " LDA #<L1^>+1", " .word L1-L2", " BNE L1-L2"};
    for (const char* line : good) {
        Result r = assemble_text(std::string(line) + "\nL1 nop\nL2 nop\n");
        if (std::string(line).find("EXT2") != std::string::npos) {
            EXPECT_EQ(r.status, 1) << line;  // names two relocatable symbols
            continue;
        }
        EXPECT_EQ(r.status, 0) << line << r.out;
    }
}

TEST(AsmObject, BranchTargets) {
    // A forward constant is a plain number; a label is a real offset.
    EXPECT_EQ(hex(segment(assemble_text(" BEQ C\nC = 7\n").module)), "F0 05");
    EXPECT_EQ(hex(segment(assemble_text("top nop\n BNE top\n BNE fwd\nfwd rts\n").module)),
              "EA D0 FD D0 00 60");

    // Found when the module is written, and listed with the branch's line.
    Result r = assemble_text(" BNE ext\n nop\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("    1                             BNE   ext\nError: branch to 'EXT' outside this module\n"),
              std::string::npos)
        << r.out;

    // Out of reach, by a label or a plain number: reported with the
    // displacement; the byte is its low 8 bits (seen with -k). The ends of
    // the reach still assemble, and addresses wrap at 16 bits.
    r = assemble_text(" BNE far\n .blkb 128\nfar rts\n");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, "t.s:1:6: error: branch to 'FAR' out of reach: displacement 128 (a branch reaches "
                     "-128 to 127)\n");
    Bytes far = segment(r.module);
    EXPECT_EQ(hex(Bytes(far.begin(), far.begin() + 2)), "D0 80");
    r = assemble_text(" BNE 300\n");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, "t.s:1:6: error: branch out of reach: displacement 298 (a branch reaches -128 to 127)\n");
    EXPECT_EQ(hex(segment(r.module)), "D0 2A");
    r = assemble_text("back .blkb 126\n BNE back\n BNE fwd\n .blkb 127\nfwd BNE $FFF2\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    Bytes ends = segment(r.module);
    EXPECT_EQ(hex(Bytes(ends.begin() + 126, ends.begin() + 130)), "D0 80 D0 7F");
    EXPECT_EQ(hex(Bytes(ends.end() - 2, ends.end())), "D0 F0");
}

TEST(AsmObject, ModuleWithErrorsIsWrittenCompletelyOnlyWithK) {
    const char* src = " .globl start\nstart lda #1\n bogus\n jsr putc\n";
    Result r = run_orva(src);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.has_obj);
    r = run_orva(src, {"-k"});
    EXPECT_EQ(r.status, 1);
    ASSERT_TRUE(r.has_obj);
    EXPECT_EQ(hex(segment(r.module)), "A9 01 20 00 00");
    EXPECT_EQ(r.module.symbols.size(), 2u);
}

TEST(AsmObject, NoFixedLimitsOnNames) {
    std::string a(300, 'A'), b = std::string(299, 'A') + "B";
    Result r = assemble_text(a + " nop\n" + b + " rts\n jmp " + a + "\n jmp " + b + "\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(hex(segment(r.module, 0x1000)), "EA 60 4C 00 10 4C 01 10");

    // Global names up to 255 bytes fit the format.
    std::string n255(255, 'N');
    r = assemble_text(" .globl " + n255 + "\n jsr " + n255 + "\n");
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.module.symbols.size(), 1u);
    EXPECT_EQ(r.module.symbols[0].name, n255);

    // A long source line is read whole.
    std::string line = " .byte 1" + std::string(2000, ' ') + "; comment\n";
    r = assemble_text(line + " .byte 2\n");
    EXPECT_EQ(hex(segment(r.module)), "01 02");
}

TEST(AsmObject, WhatTheFormatCannotExpressIsReported) {
    struct Case {
        std::string source;
        const char* message;
    };
    // 8193 names of one to three letters: their entries fit 64 KiB.
    std::string many;
    auto letters = [](int k) {
        std::string n;
        int len = k < 26 ? 1 : k < 26 + 676 ? 2 : 3;
        k -= len == 1 ? 0 : len == 2 ? 26 : 26 + 676;
        for (int i = 0; i < len; ++i, k /= 26) n.insert(n.begin(), char('A' + k % 26));
        return n;
    };
    for (int k = 0; k <= 8192; ++k) many += " .globl " + letters(k) + "\n";
    std::string long_names;
    for (int k = 0; k < 300; ++k) long_names += " .globl " + std::string(250, 'L') + std::to_string(k) + "\n";
    std::string words;
    for (int k = 0; k < 22000; ++k) words += " .word EXT\n";
    const Case cases[] = {
        {" .globl " + std::string(256, 'N') + "\n", "symbol name longer than 255 characters"},
        {many, "too many symbols for an object module (8193, at most 8192)"},
        {" .blkb $FFFF\n .byte 0\n", "segment too large for an object module (more than 65535 bytes)"},
        {words, "code stream too large for an object module (66000 bytes)"},
        {long_names, "symbol table too large for an object module"},
    };
    for (const Case& c : cases) {
        Result r = assemble_text(c.source);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.out.find(std::string("Error: ") + c.message), std::string::npos) << r.out.substr(0, 400);
        EXPECT_FALSE(r.has_obj) << c.message;
    }
    // Literals take more code stream than segment bytes, so the stream
    // limit comes first; a large module that fits is written, as are 8192
    // symbols.
    Result r = assemble_text(" .word EXT\n .blkb $FFFD\n");
    EXPECT_NE(r.out.find("code stream too large"), std::string::npos);
    EXPECT_EQ(r.out.find("segment too large"), std::string::npos);
    r = assemble_text(" .word EXT\n .blkb 63000\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.module.header.max_pc, 63002u);
    many.resize(many.rfind(" .globl"));
    r = assemble_text(many);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.module.symbols.size(), 8192u);
}

}  // namespace
