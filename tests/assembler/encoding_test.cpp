// Instruction encoding: every mnemonic in every mode it has, the zero-page
// and absolute choice, and expressions seen through the bytes they produce.
#include <gtest/gtest.h>

#include "asm_test_support.h"

using namespace asmtest;
using orvtest::hex;
using orvtest::unhex;

namespace {

// The expected bytes are those of the whole segment, so a case with several lines lists the bytes
// of all of them in order.
struct Case {
    const char* source;    // one or more lines
    const char* expected;  // segment bytes at base 0, in hex
};

// With errors_expected the status is left unchecked, but the bytes must still match; this serves
// sources that report an error and yet have a defined result.
void expect_bytes(const Case& c, bool errors_expected = false) {
    Result r = assemble_text(c.source);
    // ASSERT leaves only this function, so a loop over a table goes on with its next case.
    ASSERT_TRUE(r.has_obj) << c.source;
    // Passing the expected text through unhex and hex gives both sides the same layout, so spacing
    // in the tables does not matter.
    EXPECT_EQ(hex(segment(r.module)), hex(unhex(c.expected))) << c.source << r.out;
    if (!errors_expected) {
        EXPECT_EQ(r.status, 0) << c.source << r.out;
    }
}

// Opcodes from the 6502 data sheet.
const Case mnemonic_cases[] = {
    {" LDA #$12", "A9 12"}, {" LDA $12", "A5 12"}, {" LDA $12,X", "B5 12"},
    {" LDA $1234", "AD 34 12"}, {" LDA $1234,X", "BD 34 12"}, {" LDA $1234,Y", "B9 34 12"},
    {" LDA ($12,X)", "A1 12"}, {" LDA ($12),Y", "B1 12"},
    {" STA $12", "85 12"}, {" STA $12,X", "95 12"}, {" STA $1234", "8D 34 12"},
    {" STA $1234,X", "9D 34 12"}, {" STA $1234,Y", "99 34 12"}, {" STA ($12,X)", "81 12"},
    {" STA ($12),Y", "91 12"},
    {" JMP $1234", "4C 34 12"}, {" JMP ($1234)", "6C 34 12"}, {" JSR $1234", "20 34 12"},
    {" RTS", "60"},
    {" LDX #$12", "A2 12"}, {" LDX $12", "A6 12"}, {" LDX $12,Y", "B6 12"},
    {" LDX $1234", "AE 34 12"}, {" LDX $1234,Y", "BE 34 12"},
    {" STX $12", "86 12"}, {" STX $12,Y", "96 12"}, {" STX $1234", "8E 34 12"},
    {" LDY #$12", "A0 12"}, {" LDY $12", "A4 12"}, {" LDY $12,X", "B4 12"},
    {" LDY $1234", "AC 34 12"}, {" LDY $1234,X", "BC 34 12"},
    {" STY $12", "84 12"}, {" STY $12,X", "94 12"}, {" STY $1234", "8C 34 12"},
    {" AND #$12", "29 12"}, {" AND $12", "25 12"}, {" AND $12,X", "35 12"},
    {" AND $1234", "2D 34 12"}, {" AND $1234,X", "3D 34 12"}, {" AND $1234,Y", "39 34 12"},
    {" AND ($12,X)", "21 12"}, {" AND ($12),Y", "31 12"},
    {" BIT $12", "24 12"}, {" BIT $1234", "2C 34 12"},
    {" CMP #$12", "C9 12"}, {" CMP $12", "C5 12"}, {" CMP $12,X", "D5 12"},
    {" CMP $1234", "CD 34 12"}, {" CMP $1234,X", "DD 34 12"}, {" CMP $1234,Y", "D9 34 12"},
    {" CMP ($12,X)", "C1 12"}, {" CMP ($12),Y", "D1 12"},
    {" CPX #$12", "E0 12"}, {" CPX $12", "E4 12"}, {" CPX $1234", "EC 34 12"},
    {" CPY #$12", "C0 12"}, {" CPY $12", "C4 12"}, {" CPY $1234", "CC 34 12"},
    {" ADC #$12", "69 12"}, {" ADC $12", "65 12"}, {" ADC $12,X", "75 12"},
    {" ADC $1234", "6D 34 12"}, {" ADC $1234,X", "7D 34 12"}, {" ADC $1234,Y", "79 34 12"},
    {" ADC ($12,X)", "61 12"}, {" ADC ($12),Y", "71 12"},
    {" SBC #$12", "E9 12"}, {" SBC $12", "E5 12"}, {" SBC $12,X", "F5 12"},
    {" SBC $1234", "ED 34 12"}, {" SBC $1234,X", "FD 34 12"}, {" SBC $1234,Y", "F9 34 12"},
    {" SBC ($12,X)", "E1 12"}, {" SBC ($12),Y", "F1 12"},
    {" ORA #$12", "09 12"}, {" ORA $12", "05 12"}, {" ORA $12,X", "15 12"},
    {" ORA $1234", "0D 34 12"}, {" ORA $1234,X", "1D 34 12"}, {" ORA $1234,Y", "19 34 12"},
    {" ORA ($12,X)", "01 12"}, {" ORA ($12),Y", "11 12"},
    {" EOR #$12", "49 12"}, {" EOR $12", "45 12"}, {" EOR $12,X", "55 12"},
    {" EOR $1234", "4D 34 12"}, {" EOR $1234,X", "5D 34 12"}, {" EOR $1234,Y", "59 34 12"},
    {" EOR ($12,X)", "41 12"}, {" EOR ($12),Y", "51 12"},
    {" INC $12", "E6 12"}, {" INC $12,X", "F6 12"}, {" INC $1234", "EE 34 12"},
    {" INC $1234,X", "FE 34 12"},
    {" DEC $12", "C6 12"}, {" DEC $12,X", "D6 12"}, {" DEC $1234", "CE 34 12"},
    {" DEC $1234,X", "DE 34 12"},
    {" INX", "E8"}, {" DEX", "CA"}, {" INY", "C8"}, {" DEY", "88"},
    {" ASL A", "0A"}, {" ASL $12", "06 12"}, {" ASL $12,X", "16 12"},
    {" ASL $1234", "0E 34 12"}, {" ASL $1234,X", "1E 34 12"},
    {" ROL A", "2A"}, {" ROL $12", "26 12"}, {" ROL $12,X", "36 12"},
    {" ROL $1234", "2E 34 12"}, {" ROL $1234,X", "3E 34 12"},
    {" LSR A", "4A"}, {" LSR $12", "46 12"}, {" LSR $12,X", "56 12"},
    {" LSR $1234", "4E 34 12"}, {" LSR $1234,X", "5E 34 12"},
    {" ROR A", "6A"}, {" ROR $12", "66 12"}, {" ROR $12,X", "76 12"},
    {" ROR $1234", "6E 34 12"}, {" ROR $1234,X", "7E 34 12"},
    {" TAX", "AA"}, {" TXA", "8A"}, {" TAY", "A8"}, {" TYA", "98"}, {" TSX", "BA"},
    {" TXS", "9A"}, {" CLV", "B8"}, {" CLD", "D8"}, {" SED", "F8"}, {" CLI", "58"},
    {" SEI", "78"}, {" CLC", "18"}, {" SEC", "38"},
    {" BPL *+5", "10 03"}, {" BMI *+5", "30 03"}, {" BVC *+5", "50 03"},
    {" BVS *+5", "70 03"}, {" BCC *+5", "90 03"}, {" BCS *+5", "B0 03"},
    {" BNE *+5", "D0 03"}, {" BEQ *+5", "F0 03"},
    {" BRK", "00"}, {" RTI", "40"}, {" PHP", "08"}, {" PLP", "28"}, {" PHA", "48"},
    {" PLA", "68"}, {" NOP", "EA"},
};

// Addresses are stored low byte first, so $1234 appears as 34 12. A branch counts from the
// instruction after it: *+5 less the two bytes of the branch itself gives 03.
TEST(AsmEncoding, EveryMnemonicInEveryMode) {
    for (const Case& c : mnemonic_cases) expect_bytes(c);
}

TEST(AsmEncoding, OperandSyntaxAndZeroPageChoice) {
    // The form is fixed when the line is read, so ZP = $80 gives A5 80 if it comes first and AD 80
    // 00 if it comes later. -1 is $FFFF as an address and needs the absolute form. Branches start
    // at 0 here, so BNE 5 stores 5-2 = 3 and BNE 0 stores -2, which is FE.
    const Case cases[] = {
        {" LDA =$12", "A9 12"},
        {" lda #1", "A9 01"},
        {" asl a", "0A"},
        {" LDA $12,Y", "B9 12 00"},        // LDA has no zero page,Y
        {" LDA $12,x", "B5 12"},
        {" LDA (PTR),X", "A1 00"},         // only Y selects (zp),Y; PTR absolute below
        {" LDA -1", "AD FF FF"},
        {"ZP = $80\n LDA ZP", "A5 80"},    // known constant: zero page
        {" LDA ZP\nZP = $80", "AD 80 00"}, // not yet known: absolute
        {" BNE *+4", "D0 02"},
        {" BNE 5", "D0 03"},
        {" BNE 0", "D0 FE"},
        {"C = 7\n BEQ C", "F0 05"},        // a constant target is a plain number
    };
    for (const Case& c : cases) {
        std::string src = c.source;
        // PTR has to be known before its use to count as a zero-page address. The definition makes
        // no bytes, so the expected text stays as it is.
        if (src.find("PTR") != std::string::npos) src = "PTR = 0\n" + src;
        // Case holds only pointers; src lives until the call returns, so c_str() stays valid for
        // it.
        expect_bytes({src.c_str(), c.expected});
    }
}

// Offsets 0 and 7 would fit in zero page, but a label's address is not final until the module is
// placed. At base $2000 the operands become $2000 and $2007, which a one-byte operand could not
// hold.
TEST(AsmEncoding, LabelOperandsTakeAbsoluteForms) {
    Result r = assemble_text("back nop\n LDA back\n LDA fwd,X\nfwd rts\n");
    ASSERT_TRUE(r.has_obj);
    EXPECT_EQ(r.status, 0) << r.out;
    // Offsets: back 0; LDA back 1-3; LDA fwd,X 4-6; fwd 7.
    EXPECT_EQ(hex(segment(r.module, 0x2000)), hex(unhex("EA AD 00 20 BD 07 20 60")));
}

TEST(AsmEncoding, OperandErrorsEmitTheBaseOpcode) {
    // AD is the absolute form of LDA, written alone without operand bytes. In the last case JMP
    // therefore starts at offset 1, and its operand is still 0, the offset of lab.
    const Case cases[] = {
        {" LDA", "AD"},
        {" LDA 1,2", "AD"},
        {"lab LDA\n JMP lab", "AD 4C 00 00"},  // the label is defined all the same
    };
    for (const Case& c : cases) {
        Result r = assemble_text(c.source);
        EXPECT_EQ(hex(segment(r.module)), hex(unhex(c.expected))) << c.source;
        EXPECT_EQ(r.status, 1) << c.source;
    }
    EXPECT_NE(assemble_text(" LDA").out.find("Error: operand required\n"), std::string::npos);
    EXPECT_NE(assemble_text(" LDA 1,2").out.find("Error: too many operands\n"), std::string::npos);
}

TEST(AsmEncoding, ExpressionValues) {
    // 2+3*4 is 5*4 = 20 = $14, and 6|9&3 is 15&3 = 3, where taking & first would give 7. Division
    // drops the fraction toward zero: -7/2 is -3, or FD FF. A selector at the end applies to the
    // whole expression: FOO+1^ is the high byte of $235, which is 2, while <FOO^>+1 is 3. In
    // ".word *,." both operands are 0 although the second lies at offset 2, so they mean the start
    // of the line.
    const Case cases[] = {
        {" .word 2+3*4", "14 00"},   // equal precedence, left to right
        {" .word <3*4>+2", "0E 00"},
        {" .word 7/2", "03 00"},
        {" .word -7/2", "FD FF"},
        {" .word 6!1", "07 00"},
        {" .word 6|9&3", "03 00"},
        {" .word $ff,$FF,^xff,255", "FF 00 FF 00 FF 00 FF 00"},
        {" .word $-10", "F0 FF"},
        {" .word %101", "05 00"},
        {" .word @17,017,^o17", "0F 00 0F 00 0F 00"},
        {" .word ^d99,^x-1,@-1,%-1", "63 00 FF FF FF FF FF FF"},
        {" .word 'A,'A'", "41 00 41 00"},
        {" .word 'A'+1,' '+1", "42 00 21 00"},
        {" .byte '\xC1", "C1"},
        {" .word *,.", "00 00 00 00"},
        {"FOO = $234\n .word FOO^,FOO\\", "02 00 34 00"},
        {"FOO = $234\n .word FOO+1^,<FOO^>+1", "02 00 03 00"},
        {"FOO = $234\n LDA #FOO^\n LDA #FOO\\", "A9 02 A9 34"},
        {"FOO = $234\n LDA FOO^", "A5 02"},
        {" .word $7FFFFFFF*2", "FE FF"},  // 32-bit arithmetic wraps
    };
    for (const Case& c : cases) expect_bytes(c);
}

TEST(AsmEncoding, ExpressionOddities) {
    // -LAB: '-' starts a number without digits, and there is no unary
    // minus: reported, and LAB is never entered.
    Result r = assemble_text(" .word -LAB\n");
    EXPECT_EQ(hex(segment(r.module)), "00 00");
    // LAB must not turn up as an undefined symbol that the module asks for.
    EXPECT_EQ(r.module.symbols.size(), 0u);
    EXPECT_EQ(r.err, "t.s:1:8: error: malformed number '-LAB'\n");

    // An empty immediate operand: the NUL that ends it is shown.
    r = assemble_text(" LDA #\n");
    // The length, 37, is given because the text holds a NUL; without it the string would end at
    // the opening quote and the search would match too much.
    EXPECT_NE(r.out.find(std::string("Error: eval error: bogus operand '\0'\n", 37)), std::string::npos)
        << r.out;
    EXPECT_EQ(hex(segment(r.module)), "A9 00");

    // .ABC is a symbol name.
    r = assemble_text(" .globl .abc\n");
    // ASSERT, because the next line reads the first symbol. Its name comes back in capitals
    // although the source has it in small letters.
    ASSERT_EQ(r.module.symbols.size(), 1u);
    EXPECT_EQ(r.module.symbols[0].name, ".ABC");
}

TEST(AsmEncoding, DivisionByZeroIsReported) {
    for (const char* src : {" .word 5/0\n", " .word 5/<2-2>+3\n"}) {
        Result r = assemble_text(src);
        EXPECT_EQ(r.status, 1) << src;
        EXPECT_NE(r.out.find("Error: division by zero\n"), std::string::npos) << r.out;
        ASSERT_TRUE(r.has_obj);
        // The operand keeps its two bytes in spite of the error, so whatever follows would not
        // move.
        EXPECT_EQ(segment(r.module).size(), 2u);
    }
    // The failed division counts as 0 and evaluation goes on: 0+3 is 3. The status is 1 here,
    // hence the second argument.
    expect_bytes({" .word 5/0+3", "03 00"}, true);
    expect_bytes({" .word <$80000000/-1>&$FFFF", "00 00"});  // no overflow trap
}

TEST(AsmEncoding, DeepBracketsAreReportedNotACrash) {
    // 256 levels are evaluated; one more is reported once and the rest of
    // the text is not evaluated.
    expect_bytes({(" .word " + std::string(256, '<') + "1+2>*3").c_str(), "09 00"});
    // In the case above only one of the 256 brackets is closed, and the result is still <1+2>*3 =
    // 9. The depth of a million would exhaust the stack if every bracket took another level of
    // calls without a limit.
    for (std::size_t depth : {257u, 1000000u}) {
        Result r = assemble_text(" .word " + std::string(depth, '<') + "1\n .byte 7\n");
        EXPECT_EQ(r.status, 1) << depth;
        EXPECT_EQ(error_count(r.out), 1) << depth;
        EXPECT_NE(r.out.find("Error: expression nested too deeply\n"), std::string::npos) << depth;
        // The word that could not be evaluated is stored as 00 00, and the 07 shows that the next
        // line is assembled as usual.
        EXPECT_EQ(hex(segment(r.module)), "00 00 07") << depth;
    }
}

}  // namespace
