// The shared disassembler: the opcode table against the NMOS chart, the text
// of every addressing mode, the operand hook, and a round trip through orva.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "disassembler.h"
#include "object_format.h"
#include "test_support.h"

using namespace orv::dis;
using orvtest::Bytes;
using orvtest::unhex;

namespace {

// The NMOS opcode chart, row = high nibble: mnemonic/mode/cycles, a '*'
// after the cycles when crossing a page costs one more. Modes: imp, A, #,
// zp, zpx, zpy, abs, abx, aby, ind, izx ((zp,X)), izy ((zp),Y), rel.
const char* const chart[16] = {
    "BRK/imp/7 ORA/izx/6 - - - ORA/zp/3 ASL/zp/5 - PHP/imp/3 ORA/#/2 ASL/A/2 - - ORA/abs/4 ASL/abs/6 -",
    "BPL/rel/2 ORA/izy/5* - - - ORA/zpx/4 ASL/zpx/6 - CLC/imp/2 ORA/aby/4* - - - ORA/abx/4* ASL/abx/7 -",
    "JSR/abs/6 AND/izx/6 - - BIT/zp/3 AND/zp/3 ROL/zp/5 - PLP/imp/4 AND/#/2 ROL/A/2 - BIT/abs/4 AND/abs/4 ROL/abs/6 -",
    "BMI/rel/2 AND/izy/5* - - - AND/zpx/4 ROL/zpx/6 - SEC/imp/2 AND/aby/4* - - - AND/abx/4* ROL/abx/7 -",
    "RTI/imp/6 EOR/izx/6 - - - EOR/zp/3 LSR/zp/5 - PHA/imp/3 EOR/#/2 LSR/A/2 - JMP/abs/3 EOR/abs/4 LSR/abs/6 -",
    "BVC/rel/2 EOR/izy/5* - - - EOR/zpx/4 LSR/zpx/6 - CLI/imp/2 EOR/aby/4* - - - EOR/abx/4* LSR/abx/7 -",
    "RTS/imp/6 ADC/izx/6 - - - ADC/zp/3 ROR/zp/5 - PLA/imp/4 ADC/#/2 ROR/A/2 - JMP/ind/5 ADC/abs/4 ROR/abs/6 -",
    "BVS/rel/2 ADC/izy/5* - - - ADC/zpx/4 ROR/zpx/6 - SEI/imp/2 ADC/aby/4* - - - ADC/abx/4* ROR/abx/7 -",
    "- STA/izx/6 - - STY/zp/3 STA/zp/3 STX/zp/3 - DEY/imp/2 - TXA/imp/2 - STY/abs/4 STA/abs/4 STX/abs/4 -",
    "BCC/rel/2 STA/izy/6 - - STY/zpx/4 STA/zpx/4 STX/zpy/4 - TYA/imp/2 STA/aby/5 TXS/imp/2 - - STA/abx/5 - -",
    "LDY/#/2 LDA/izx/6 LDX/#/2 - LDY/zp/3 LDA/zp/3 LDX/zp/3 - TAY/imp/2 LDA/#/2 TAX/imp/2 - LDY/abs/4 LDA/abs/4 LDX/abs/4 -",
    "BCS/rel/2 LDA/izy/5* - - LDY/zpx/4 LDA/zpx/4 LDX/zpy/4 - CLV/imp/2 LDA/aby/4* TSX/imp/2 - LDY/abx/4* LDA/abx/4* LDX/aby/4* -",
    "CPY/#/2 CMP/izx/6 - - CPY/zp/3 CMP/zp/3 DEC/zp/5 - INY/imp/2 CMP/#/2 DEX/imp/2 - CPY/abs/4 CMP/abs/4 DEC/abs/6 -",
    "BNE/rel/2 CMP/izy/5* - - - CMP/zpx/4 DEC/zpx/6 - CLD/imp/2 CMP/aby/4* - - - CMP/abx/4* DEC/abx/7 -",
    "CPX/#/2 SBC/izx/6 - - CPX/zp/3 SBC/zp/3 INC/zp/5 - INX/imp/2 SBC/#/2 NOP/imp/2 - CPX/abs/4 SBC/abs/4 INC/abs/6 -",
    "BEQ/rel/2 SBC/izy/5* - - - SBC/zpx/4 INC/zpx/6 - SED/imp/2 SBC/aby/4* - - - SBC/abx/4* INC/abx/7 -",
};

const char* mode_name(Mode m) {
    switch (m) {
    case Mode::imp: return "imp";
    case Mode::acc: return "A";
    case Mode::imm: return "#";
    case Mode::zp: return "zp";
    case Mode::zpx: return "zpx";
    case Mode::zpy: return "zpy";
    case Mode::abs: return "abs";
    case Mode::absx: return "abx";
    case Mode::absy: return "aby";
    case Mode::ind: return "ind";
    case Mode::indx: return "izx";
    case Mode::indy: return "izy";
    case Mode::rel: return "rel";
    }
    return "?";
}

std::string text_at(const std::string& hex, std::uint16_t address, const OperandNamer& namer = nullptr) {
    const Bytes b = unhex(hex);
    return format_insn(decode_insn(b, address), namer);
}

}  // namespace

TEST(DisassemblerTable, EveryOpcodeAsTheChartSays) {
    int documented = 0;
    for (int row = 0; row < 16; ++row) {
        std::istringstream cells(chart[row]);
        std::string cell;
        for (int col = 0; col < 16; ++col) {
            ASSERT_TRUE(cells >> cell) << "row " << row;
            const auto opcode = static_cast<std::uint8_t>(row * 16 + col);
            const Opcode& op = opcode_table[opcode];
            SCOPED_TRACE(opcode);
            if (cell == "-") {
                EXPECT_FALSE(documented_p(opcode));
                EXPECT_EQ(op.cycles, 0);
                continue;
            }
            ++documented;
            ASSERT_TRUE(documented_p(opcode));
            const std::string got = std::string(op.name) + "/" + mode_name(op.mode) + "/" +
                                    std::to_string(op.cycles) + (op.page_penalty ? "*" : "");
            EXPECT_EQ(got, cell);
            EXPECT_EQ(op.length, mode_length(op.mode));
        }
    }
    EXPECT_EQ(documented, 151);
}

TEST(DisassemblerText, EveryModeInTheAssemblersSyntax) {
    struct Case {
        const char* bytes;
        std::uint16_t address;
        const char* text;
        int length;
        int value;
    };
    const Case cases[] = {
        {"EA", 0x0400, "NOP", 1, 0},
        {"0A", 0x0400, "ASL A", 1, 0},
        {"6A", 0x0400, "ROR A", 1, 0},
        {"A9 12", 0x0400, "LDA #$12", 2, 0x12},
        {"A5 05", 0x0400, "LDA $05", 2, 0x05},
        {"B5 80", 0x0400, "LDA $80,X", 2, 0x80},
        {"B6 F0", 0x0400, "LDX $F0,Y", 2, 0xF0},
        {"AD 34 12", 0x0400, "LDA $1234", 3, 0x1234},
        {"AD 12 00", 0x0400, "LDA $0012", 3, 0x0012},
        {"9D 00 30", 0x0400, "STA $3000,X", 3, 0x3000},
        {"BE FF FF", 0x0400, "LDX $FFFF,Y", 3, 0xFFFF},
        {"6C FF 12", 0x0400, "JMP ($12FF)", 3, 0x12FF},
        {"A1 20", 0x0400, "LDA ($20,X)", 2, 0x20},
        {"B1 20", 0x0400, "LDA ($20),Y", 2, 0x20},
        {"20 00 F0", 0x0400, "JSR $F000", 3, 0xF000},
        {"D0 FE", 0x0400, "BNE $0400", 2, 0x0400},
        {"10 7F", 0x0400, "BPL $0481", 2, 0x0481},
        {"30 80", 0x0400, "BMI $0382", 2, 0x0382},
        {"F0 02", 0xFFFD, "BEQ $0001", 2, 0x0001},   // the target wraps at $FFFF
        {"90 F0", 0x0005, "BCC $FFF7", 2, 0xFFF7},
        {"FF", 0x0400, ".byte $FF", 1, 0},             // undocumented
        {"02 A9", 0x0400, ".byte $02", 1, 0},
        {"AD 34", 0x0400, ".byte $AD,$34", 2, 0},      // cut short
        {"A9", 0x0400, ".byte $A9", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const Bytes b = unhex(c.bytes);
        const Insn insn = decode_insn(b, c.address);
        EXPECT_EQ(format_insn(insn), c.text);
        EXPECT_EQ(insn.length, c.length);
        EXPECT_EQ(insn.value, c.value);
        EXPECT_EQ(insn.address, c.address);
    }
    // Bytes after the instruction are not part of it.
    EXPECT_EQ(decode_insn(unhex("E8 AD 34 12"), 0).length, 1);
    EXPECT_FALSE(decode_insn(unhex("20 00"), 0).complete);
    EXPECT_TRUE(decode_insn(unhex("20 00 10 EA"), 0).complete);
}

TEST(DisassemblerText, NamerReplacesOnlyTheOperandExpression) {
    std::vector<std::string> seen;
    const OperandNamer namer = [&](const Operand& o) -> std::optional<std::string> {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s v=%04X at=%04X size=%u", mode_name(o.mode), o.value, o.at, o.size);
        seen.push_back(buf);
        if (o.mode == Mode::imm) return "MSG^";
        if (o.value == 0x3003) return "TABLE+3";
        if (o.value == 0x2000) return "PUTC";
        return std::nullopt;
    };
    EXPECT_EQ(text_at("20 00 20", 0x0400, namer), "JSR PUTC");
    EXPECT_EQ(text_at("A9 08", 0x0410, namer), "LDA #MSG^");
    EXPECT_EQ(text_at("BD 03 30", 0x0420, namer), "LDA TABLE+3,X");
    EXPECT_EQ(text_at("6C 00 20", 0x0430, namer), "JMP (PUTC)");
    EXPECT_EQ(text_at("B1 20", 0x0440, namer), "LDA ($20),Y");
    EXPECT_EQ(text_at("D0 FE", 0x2000, namer), "BNE PUTC");
    // Nothing to name: the hook is not asked.
    EXPECT_EQ(text_at("0A", 0x0450, namer), "ASL A");
    EXPECT_EQ(text_at("FF", 0x0450, namer), ".byte $FF");
    const std::vector<std::string> expected = {
        "abs v=2000 at=0401 size=2", "# v=0008 at=0411 size=1", "abx v=3003 at=0421 size=2",
        "ind v=2000 at=0431 size=2", "izy v=0020 at=0441 size=1", "rel v=2000 at=2001 size=1",
    };
    EXPECT_EQ(seen, expected);
}

TEST(DisassemblerText, ZeroPageTwins) {
    struct Case {
        const char* bytes;
        bool twin;
    };
    const Case cases[] = {
        {"AD 12 00", true},   // LDA $0012 would assemble as LDA $12
        {"BD FF 00", true},   // LDA $00FF,X
        {"BE 10 00", true},   // LDX $0010,Y has LDX $10,Y
        {"B9 10 00", false},  // LDA $0010,Y: LDA has no zero page,Y
        {"AD 00 01", false},
        {"4C 10 00", false},  // JMP has no zero-page form
        {"20 10 00", false},
        {"2C 10 00", true},   // BIT
        {"EC 10 00", true},   // CPX
        {"1E 10 00", true},   // ASL abs,X
        {"A5 10", false},
        {"6C 10 00", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(zero_page_twin_p(decode_insn(unhex(c.bytes), 0)), c.twin);
    }
}

// The text of every documented opcode assembles back into the same bytes.
TEST(DisassemblerText, OrvaAssemblesTheTextBackIntoTheSameBytes) {
    Bytes expected;
    std::string source;
    for (unsigned op = 0; op < 256; ++op) {
        if (!documented_p(static_cast<std::uint8_t>(op))) continue;
        // Operands that take the same form again: above $FF for words, a
        // forward and a backward branch in turn.
        Bytes b = {static_cast<std::uint8_t>(op), 0x34, 0x12};
        if (opcode_table[op].mode == Mode::rel) b[1] = (op & 0x20) ? 0x10 : 0xF0;
        b.resize(opcode_table[op].length);
        // orva places every line at offset 0 of its segment when reading
        // the operand, so a branch is decoded at address 0.
        source += "\t" + format_insn(decode_insn(b, 0)) + "\n";
        expected.insert(expected.end(), b.begin(), b.end());
    }
    orvtest::TempDir dir;
    orvtest::write_file(dir.file("all.s"), source);
    orvtest::RunOptions o;
    o.cwd = dir.path();
    const orvtest::RunResult r = orvtest::run(ORVA_BIN, {"all.s"}, o);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const orv::obj::Module m = orv::obj::decode_module(orvtest::read_bytes(dir.file("all.obj")));
    const Bytes got = orv::obj::produce_segment(m.code, 0, [](unsigned) { return 0u; });
    EXPECT_EQ(orvtest::hex(got), orvtest::hex(expected)) << source;
}
