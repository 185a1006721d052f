// The simulated 6502 against the documented instruction set: the opcode
// chart, register, flag and memory effects, and the ways a run stops.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cpu6502.h"
#include "test_support.h"

using namespace orvsim;
using orvtest::unhex;

namespace {

constexpr std::uint8_t N = flag_n, V = flag_v, U = flag_u, B = flag_b, D = flag_d, I = flag_i,
                       Z = flag_z, C = flag_c;

// The documented opcodes as the usual 16 x 16 chart, row = high nibble.
// Modes: imp, A (accumulator), # (immediate), zp, zpx, zpy, abs, abx, aby,
// ind, izx ((zp,X)), izy ((zp),Y), rel.
const char* const opcode_chart[16] = {
    "BRK/imp ORA/izx --- --- --- ORA/zp ASL/zp --- PHP/imp ORA/# ASL/A --- --- ORA/abs ASL/abs ---",
    "BPL/rel ORA/izy --- --- --- ORA/zpx ASL/zpx --- CLC/imp ORA/aby --- --- --- ORA/abx ASL/abx ---",
    "JSR/abs AND/izx --- --- BIT/zp AND/zp ROL/zp --- PLP/imp AND/# ROL/A --- BIT/abs AND/abs ROL/abs ---",
    "BMI/rel AND/izy --- --- --- AND/zpx ROL/zpx --- SEC/imp AND/aby --- --- --- AND/abx ROL/abx ---",
    "RTI/imp EOR/izx --- --- --- EOR/zp LSR/zp --- PHA/imp EOR/# LSR/A --- JMP/abs EOR/abs LSR/abs ---",
    "BVC/rel EOR/izy --- --- --- EOR/zpx LSR/zpx --- CLI/imp EOR/aby --- --- --- EOR/abx LSR/abx ---",
    "RTS/imp ADC/izx --- --- --- ADC/zp ROR/zp --- PLA/imp ADC/# ROR/A --- JMP/ind ADC/abs ROR/abs ---",
    "BVS/rel ADC/izy --- --- --- ADC/zpx ROR/zpx --- SEI/imp ADC/aby --- --- --- ADC/abx ROR/abx ---",
    "--- STA/izx --- --- STY/zp STA/zp STX/zp --- DEY/imp --- TXA/imp --- STY/abs STA/abs STX/abs ---",
    "BCC/rel STA/izy --- --- STY/zpx STA/zpx STX/zpy --- TYA/imp STA/aby TXS/imp --- --- STA/abx --- ---",
    "LDY/# LDA/izx LDX/# --- LDY/zp LDA/zp LDX/zp --- TAY/imp LDA/# TAX/imp --- LDY/abs LDA/abs LDX/abs ---",
    "BCS/rel LDA/izy --- --- LDY/zpx LDA/zpx LDX/zpy --- CLV/imp LDA/aby TSX/imp --- LDY/abx LDA/abx LDX/aby ---",
    "CPY/# CMP/izx --- --- CPY/zp CMP/zp DEC/zp --- INY/imp CMP/# DEX/imp --- CPY/abs CMP/abs DEC/abs ---",
    "BNE/rel CMP/izy --- --- --- CMP/zpx DEC/zpx --- CLD/imp CMP/aby --- --- --- CMP/abx DEC/abx ---",
    "CPX/# SBC/izx --- --- CPX/zp SBC/zp INC/zp --- INX/imp SBC/# NOP/imp --- CPX/abs SBC/abs INC/abs ---",
    "BEQ/rel SBC/izy --- --- --- SBC/zpx INC/zpx --- SED/imp SBC/aby --- --- --- SBC/abx INC/abx ---",
};

std::string mode_name(Mode m) {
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

std::unique_ptr<Machine> fresh_machine() {
    auto m = std::make_unique<Machine>();
    m->s = 0xFF;
    m->p = U;
    m->pc = 0x0200;
    return m;
}

void poke(Machine& m, std::uint16_t addr, const std::string& hex) {
    for (std::uint8_t b : unhex(hex)) m.mem[addr++] = b;
}

}  // namespace

TEST(OpcodeChart, EveryOpcodeDecodesAsTheChartSays) {
    int documented = 0;
    for (int row = 0; row < 16; ++row) {
        std::istringstream cells(opcode_chart[row]);
        std::string cell;
        for (int col = 0; col < 16; ++col) {
            ASSERT_TRUE(cells >> cell) << "row " << row;
            const auto opcode = static_cast<std::uint8_t>(row * 16 + col);
            const Decoded d = decode(opcode);
            char where[16];
            std::snprintf(where, sizeof where, "$%02X", opcode);
            if (cell == "---") {
                EXPECT_EQ(d.op, Op::none) << where << " is undocumented";
                continue;
            }
            ++documented;
            const std::string got = std::string(mnemonic(d.op)) + "/" + mode_name(d.mode);
            EXPECT_EQ(got, cell) << where;
        }
    }
    EXPECT_EQ(documented, 151);
}

TEST(OpcodeChart, UndocumentedOpcodesStopWithoutSideEffects) {
    for (int row = 0; row < 16; ++row) {
        std::istringstream cells(opcode_chart[row]);
        std::string cell;
        for (int col = 0; col < 16; ++col) {
            cells >> cell;
            if (cell != "---") continue;
            auto m = fresh_machine();
            m->mem[0x0200] = static_cast<std::uint8_t>(row * 16 + col);
            m->a = 0x12;
            EXPECT_EQ(step(*m), Stop::undocumented) << row * 16 + col;
            EXPECT_EQ(m->pc, 0x0200);
            EXPECT_EQ(m->a, 0x12);
            EXPECT_EQ(m->p, U);
        }
    }
}

TEST(OpcodeChart, InstructionLengths) {
    EXPECT_EQ(instruction_length(decode(0xEA).mode), 1u);  // NOP
    EXPECT_EQ(instruction_length(decode(0x0A).mode), 1u);  // ASL A
    EXPECT_EQ(instruction_length(decode(0xA9).mode), 2u);  // LDA #
    EXPECT_EQ(instruction_length(decode(0xB1).mode), 2u);  // LDA (zp),Y
    EXPECT_EQ(instruction_length(decode(0xD0).mode), 2u);  // BNE
    EXPECT_EQ(instruction_length(decode(0xBE).mode), 3u);  // LDX abs,Y
    EXPECT_EQ(instruction_length(decode(0x6C).mode), 3u);  // JMP (ind)
}

namespace {

// Register values; -1 as input means the default (A X Y 0, S $FF, P $20),
// as expectation it means "as it was before".
struct Regs {
    int a = -1, x = -1, y = -1, s = -1, p = -1;
};

struct Poke {
    std::uint16_t addr;
    const char* hex;
};

struct Case {
    const char* name;
    Regs in;
    std::vector<Poke> mem;  // memory set before the run
    const char* code;       // bytes at $0200; the zero byte after them is BRK
    Regs out;
    std::vector<Poke> expect;  // memory expected after the run
    int end_pc = -1;           // where BRK is met; -1: right after the code
};

const std::vector<Case> cases = {
    // Loads, flags and addressing modes.
    {"LDA # zero", {.a = 5}, {}, "A9 00", {.a = 0, .p = U | Z}, {}},
    {"LDA # negative", {.p = U | Z}, {}, "A9 80", {.a = 0x80, .p = U | N}, {}},
    {"LDA zp", {}, {{0x10, "42"}}, "A5 10", {.a = 0x42}, {}},
    {"LDA zp,X wraps in page zero", {.x = 0xF0}, {{0x0F, "33"}, {0x010F, "99"}}, "B5 1F", {.a = 0x33}, {}},
    {"LDA abs", {}, {{0x1234, "99"}}, "AD 34 12", {.a = 0x99, .p = U | N}, {}},
    {"LDA abs,X across a page", {.x = 0x10}, {{0x1300, "07"}}, "BD F0 12", {.a = 7}, {}},
    {"LDA abs,Y wraps at $FFFF", {.y = 2}, {{0x0001, "44"}}, "B9 FF FF", {.a = 0x44}, {}},
    {"LDA (zp,X)", {.x = 4}, {{0x24, "00 30"}, {0x3000, "5A"}}, "A1 20", {.a = 0x5A}, {}},
    {"LDA (zp,X) index wraps in page zero", {.x = 0x10}, {{0x08, "00 31"}, {0x3100, "66"}}, "A1 F8",
     {.a = 0x66}, {}},
    {"LDA (zp,X) pointer at $FF takes its high byte from $00", {}, {{0xFF, "00"}, {0x00, "31"}, {0x3100, "67"}},
     "A1 FF", {.a = 0x67}, {}},
    {"LDA (zp),Y across a page", {.y = 0x20}, {{0x40, "F0 30"}, {0x3110, "77"}}, "B1 40", {.a = 0x77}, {}},
    {"LDA (zp),Y pointer at $FF", {.y = 1}, {{0xFF, "10"}, {0x00, "32"}, {0x3211, "12"}}, "B1 FF", {.a = 0x12}, {}},
    {"LDX #", {}, {}, "A2 FF", {.x = 0xFF, .p = U | N}, {}},
    {"LDX zp", {}, {{0x10, "00"}}, "A6 10", {.x = 0, .p = U | Z}, {}},
    {"LDX zp,Y wraps", {.y = 0x85}, {{0x15, "81"}}, "B6 90", {.x = 0x81, .p = U | N}, {}},
    {"LDX abs", {}, {{0x2000, "05"}}, "AE 00 20", {.x = 5}, {}},
    {"LDX abs,Y", {.y = 3}, {{0x2003, "06"}}, "BE 00 20", {.x = 6}, {}},
    {"LDY #", {}, {}, "A0 01", {.y = 1}, {}},
    {"LDY zp", {}, {{0x20, "80"}}, "A4 20", {.y = 0x80, .p = U | N}, {}},
    {"LDY zp,X", {.x = 1}, {{0x21, "09"}}, "B4 20", {.y = 9}, {}},
    {"LDY abs", {}, {{0x2100, "0A"}}, "AC 00 21", {.y = 0x0A}, {}},
    {"LDY abs,X", {.x = 2}, {{0x2102, "0B"}}, "BC 00 21", {.y = 0x0B}, {}},

    // Stores leave the flags alone.
    {"STA zp with A zero keeps the flags", {.a = 0, .p = U | N}, {}, "85 10", {}, {{0x10, "00"}}},
    {"STA zp,X wraps", {.a = 0x11, .x = 0x81}, {}, "95 80", {}, {{0x01, "11"}}},
    {"STA abs", {.a = 0x22}, {}, "8D 00 30", {}, {{0x3000, "22"}}},
    {"STA abs,X", {.a = 0x23, .x = 5}, {}, "9D 00 30", {}, {{0x3005, "23"}}},
    {"STA abs,Y", {.a = 0x24, .y = 6}, {}, "99 00 30", {}, {{0x3006, "24"}}},
    {"STA (zp,X)", {.a = 0x25, .x = 2}, {{0x12, "40 30"}}, "81 10", {}, {{0x3040, "25"}}},
    {"STA (zp),Y", {.a = 0x26, .y = 0x10}, {{0x12, "F8 30"}}, "91 12", {}, {{0x3108, "26"}}},
    {"STX zp", {.x = 0x31}, {}, "86 10", {}, {{0x10, "31"}}},
    {"STX zp,Y wraps", {.x = 0x32, .y = 0xFF}, {}, "96 10", {}, {{0x0F, "32"}}},
    {"STX abs", {.x = 0x33}, {}, "8E 00 30", {}, {{0x3000, "33"}}},
    {"STY zp", {.y = 0x41}, {}, "84 10", {}, {{0x10, "41"}}},
    {"STY zp,X", {.x = 1, .y = 0x42}, {}, "94 10", {}, {{0x11, "42"}}},
    {"STY abs", {.y = 0x43}, {}, "8C 00 30", {}, {{0x3000, "43"}}},

    // ADC: carry in and out, overflow from two operands of equal sign.
    {"ADC 01+01", {.a = 1}, {}, "69 01", {.a = 2}, {}},
    {"ADC 01+01+carry", {.a = 1, .p = U | C}, {}, "69 01", {.a = 3, .p = U}, {}},
    {"ADC 50+50 overflows", {.a = 0x50}, {}, "69 50", {.a = 0xA0, .p = U | N | V}, {}},
    {"ADC 50+D0 carries", {.a = 0x50}, {}, "69 D0", {.a = 0x20, .p = U | C}, {}},
    {"ADC D0+90 carries and overflows", {.a = 0xD0}, {}, "69 90", {.a = 0x60, .p = U | C | V}, {}},
    {"ADC FF+01 gives zero", {.a = 0xFF}, {}, "69 01", {.a = 0, .p = U | C | Z}, {}},
    {"ADC 7F+00+carry overflows", {.a = 0x7F, .p = U | C}, {}, "69 00", {.a = 0x80, .p = U | N | V}, {}},
    {"ADC clears V", {.a = 1, .p = U | V}, {}, "69 01", {.a = 2, .p = U}, {}},
    {"ADC zp", {.a = 1}, {{0x10, "02"}}, "65 10", {.a = 3}, {}},
    {"ADC zp,X", {.a = 1, .x = 1}, {{0x11, "03"}}, "75 10", {.a = 4}, {}},
    {"ADC abs", {.a = 1}, {{0x3000, "04"}}, "6D 00 30", {.a = 5}, {}},
    {"ADC abs,X", {.a = 1, .x = 1}, {{0x3001, "05"}}, "7D 00 30", {.a = 6}, {}},
    {"ADC abs,Y", {.a = 1, .y = 2}, {{0x3002, "06"}}, "79 00 30", {.a = 7}, {}},
    {"ADC (zp,X)", {.a = 1, .x = 2}, {{0x12, "00 30"}, {0x3000, "07"}}, "61 10", {.a = 8}, {}},
    {"ADC (zp),Y", {.a = 1, .y = 1}, {{0x10, "00 30"}, {0x3001, "08"}}, "71 10", {.a = 9}, {}},

    // SBC: carry set means no borrow.
    {"SBC 50-F0 borrows", {.a = 0x50, .p = U | C}, {}, "E9 F0", {.a = 0x60, .p = U}, {}},
    {"SBC 50-B0 borrows and overflows", {.a = 0x50, .p = U | C}, {}, "E9 B0", {.a = 0xA0, .p = U | N | V}, {}},
    {"SBC 50-30", {.a = 0x50, .p = U | C}, {}, "E9 30", {.a = 0x20, .p = U | C}, {}},
    {"SBC D0-70 overflows", {.a = 0xD0, .p = U | C}, {}, "E9 70", {.a = 0x60, .p = U | C | V}, {}},
    {"SBC 05-05 with borrow in", {.a = 5}, {}, "E9 05", {.a = 0xFF, .p = U | N}, {}},
    {"SBC 05-05", {.a = 5, .p = U | C}, {}, "E9 05", {.a = 0, .p = U | Z | C}, {}},
    {"SBC zp", {.a = 9, .p = U | C}, {{0x10, "01"}}, "E5 10", {.a = 8}, {}},
    {"SBC zp,X", {.a = 9, .x = 1, .p = U | C}, {{0x11, "02"}}, "F5 10", {.a = 7}, {}},
    {"SBC abs", {.a = 9, .p = U | C}, {{0x3000, "03"}}, "ED 00 30", {.a = 6}, {}},
    {"SBC abs,X", {.a = 9, .x = 1, .p = U | C}, {{0x3001, "04"}}, "FD 00 30", {.a = 5}, {}},
    {"SBC abs,Y", {.a = 9, .y = 1, .p = U | C}, {{0x3001, "05"}}, "F9 00 30", {.a = 4}, {}},
    {"SBC (zp,X)", {.a = 9, .x = 2, .p = U | C}, {{0x12, "00 30"}, {0x3000, "06"}}, "E1 10", {.a = 3}, {}},
    {"SBC (zp),Y", {.a = 9, .y = 1, .p = U | C}, {{0x10, "00 30"}, {0x3001, "07"}}, "F1 10", {.a = 2}, {}},

    // Logic.
    {"AND #", {.a = 0xF0}, {}, "29 8F", {.a = 0x80, .p = U | N}, {}},
    {"AND zp to zero", {.a = 0x0F}, {{0x10, "F0"}}, "25 10", {.a = 0, .p = U | Z}, {}},
    {"AND zp,X", {.a = 0xFF, .x = 1}, {{0x11, "3C"}}, "35 10", {.a = 0x3C}, {}},
    {"AND abs", {.a = 0xFF}, {{0x3000, "01"}}, "2D 00 30", {.a = 1}, {}},
    {"AND abs,X", {.a = 0xFF, .x = 1}, {{0x3001, "02"}}, "3D 00 30", {.a = 2}, {}},
    {"AND abs,Y", {.a = 0xFF, .y = 1}, {{0x3001, "03"}}, "39 00 30", {.a = 3}, {}},
    {"AND (zp,X)", {.a = 0xFF, .x = 2}, {{0x12, "00 30"}, {0x3000, "04"}}, "21 10", {.a = 4}, {}},
    {"AND (zp),Y", {.a = 0xFF, .y = 1}, {{0x10, "00 30"}, {0x3001, "05"}}, "31 10", {.a = 5}, {}},
    {"ORA # zero", {.a = 0}, {}, "09 00", {.a = 0, .p = U | Z}, {}},
    {"ORA zp", {.a = 0x01}, {{0x10, "80"}}, "05 10", {.a = 0x81, .p = U | N}, {}},
    {"ORA zp,X", {.a = 1, .x = 1}, {{0x11, "02"}}, "15 10", {.a = 3}, {}},
    {"ORA abs", {.a = 1}, {{0x3000, "04"}}, "0D 00 30", {.a = 5}, {}},
    {"ORA abs,X", {.a = 1, .x = 1}, {{0x3001, "08"}}, "1D 00 30", {.a = 9}, {}},
    {"ORA abs,Y", {.a = 1, .y = 1}, {{0x3001, "10"}}, "19 00 30", {.a = 0x11}, {}},
    {"ORA (zp,X)", {.a = 1, .x = 2}, {{0x12, "00 30"}, {0x3000, "20"}}, "01 10", {.a = 0x21}, {}},
    {"ORA (zp),Y", {.a = 1, .y = 1}, {{0x10, "00 30"}, {0x3001, "40"}}, "11 10", {.a = 0x41}, {}},
    {"EOR # to zero", {.a = 0xFF}, {}, "49 FF", {.a = 0, .p = U | Z}, {}},
    {"EOR zp", {.a = 0x0F}, {{0x10, "FF"}}, "45 10", {.a = 0xF0, .p = U | N}, {}},
    {"EOR zp,X", {.a = 3, .x = 1}, {{0x11, "01"}}, "55 10", {.a = 2}, {}},
    {"EOR abs", {.a = 3}, {{0x3000, "02"}}, "4D 00 30", {.a = 1}, {}},
    {"EOR abs,X", {.a = 3, .x = 1}, {{0x3001, "07"}}, "5D 00 30", {.a = 4}, {}},
    {"EOR abs,Y", {.a = 3, .y = 1}, {{0x3001, "06"}}, "59 00 30", {.a = 5}, {}},
    {"EOR (zp,X)", {.a = 3, .x = 2}, {{0x12, "00 30"}, {0x3000, "05"}}, "41 10", {.a = 6}, {}},
    {"EOR (zp),Y", {.a = 3, .y = 1}, {{0x10, "00 30"}, {0x3001, "04"}}, "51 10", {.a = 7}, {}},

    // Compares: C is "register >= operand" unsigned, N and Z from the difference.
    {"CMP equal", {.a = 0x40}, {}, "C9 40", {.p = U | Z | C}, {}},
    {"CMP less", {.a = 0x40}, {}, "C9 41", {.p = U | N}, {}},
    {"CMP greater", {.a = 0x40, .p = U | N | Z}, {}, "C9 30", {.p = U | C}, {}},
    {"CMP is unsigned", {.a = 0x01}, {}, "C9 FF", {.p = U}, {}},
    {"CMP 80 with 00", {.a = 0x80}, {}, "C9 00", {.p = U | N | C}, {}},
    {"CMP zp", {.a = 5}, {{0x10, "05"}}, "C5 10", {.p = U | Z | C}, {}},
    {"CMP zp,X", {.a = 5, .x = 1}, {{0x11, "05"}}, "D5 10", {.p = U | Z | C}, {}},
    {"CMP abs", {.a = 5}, {{0x3000, "05"}}, "CD 00 30", {.p = U | Z | C}, {}},
    {"CMP abs,X", {.a = 5, .x = 1}, {{0x3001, "05"}}, "DD 00 30", {.p = U | Z | C}, {}},
    {"CMP abs,Y", {.a = 5, .y = 1}, {{0x3001, "05"}}, "D9 00 30", {.p = U | Z | C}, {}},
    {"CMP (zp,X)", {.a = 5, .x = 2}, {{0x12, "00 30"}, {0x3000, "05"}}, "C1 10", {.p = U | Z | C}, {}},
    {"CMP (zp),Y", {.a = 5, .y = 1}, {{0x10, "00 30"}, {0x3001, "05"}}, "D1 10", {.p = U | Z | C}, {}},
    {"CPX # equal", {.x = 5}, {}, "E0 05", {.p = U | Z | C}, {}},
    {"CPX zp less", {.x = 0}, {{0x10, "01"}}, "E4 10", {.p = U | N}, {}},
    {"CPX abs greater", {.x = 0x90}, {{0x3000, "10"}}, "EC 00 30", {.p = U | N | C}, {}},
    {"CPY # greater", {.y = 2}, {}, "C0 01", {.p = U | C}, {}},
    {"CPY zp less", {.y = 0}, {{0x10, "01"}}, "C4 10", {.p = U | N}, {}},
    {"CPY abs equal", {.y = 0xFF}, {{0x3000, "FF"}}, "CC 00 30", {.p = U | Z | C}, {}},

    // BIT: Z from A AND M, N and V copied from M; A is unchanged.
    {"BIT zp", {.a = 0x01}, {{0x10, "C0"}}, "24 10", {.p = U | N | V | Z}, {}},
    {"BIT abs", {.a = 0xC0, .p = U | N | Z}, {{0x3000, "40"}}, "2C 00 30", {.p = U | V}, {}},

    // Shifts and rotates.
    {"ASL A", {.a = 0x81}, {}, "0A", {.a = 0x02, .p = U | C}, {}},
    {"ASL zp clears carry", {.p = U | C}, {{0x10, "40"}}, "06 10", {.p = U | N}, {{0x10, "80"}}},
    {"ASL zp,X", {.x = 1}, {{0x11, "80"}}, "16 10", {.p = U | Z | C}, {{0x11, "00"}}},
    {"ASL abs", {}, {{0x3000, "01"}}, "0E 00 30", {}, {{0x3000, "02"}}},
    {"ASL abs,X", {.x = 1}, {{0x3001, "03"}}, "1E 00 30", {}, {{0x3001, "06"}}},
    {"LSR A", {.a = 0x01, .p = U | N}, {}, "4A", {.a = 0, .p = U | Z | C}, {}},
    {"LSR zp", {}, {{0x10, "80"}}, "46 10", {}, {{0x10, "40"}}},
    {"LSR zp,X", {.x = 1}, {{0x11, "03"}}, "56 10", {.p = U | C}, {{0x11, "01"}}},
    {"LSR abs", {}, {{0x3000, "FF"}}, "4E 00 30", {.p = U | C}, {{0x3000, "7F"}}},
    {"LSR abs,X", {.x = 1}, {{0x3001, "02"}}, "5E 00 30", {}, {{0x3001, "01"}}},
    {"ROL A carry in and out", {.a = 0x80, .p = U | C}, {}, "2A", {.a = 0x01, .p = U | C}, {}},
    {"ROL zp", {}, {{0x10, "40"}}, "26 10", {.p = U | N}, {{0x10, "80"}}},
    {"ROL zp,X", {.x = 1, .p = U | C}, {{0x11, "00"}}, "36 10", {.p = U}, {{0x11, "01"}}},
    {"ROL abs", {}, {{0x3000, "80"}}, "2E 00 30", {.p = U | Z | C}, {{0x3000, "00"}}},
    {"ROL abs,X", {.x = 1}, {{0x3001, "21"}}, "3E 00 30", {}, {{0x3001, "42"}}},
    {"ROR A carry in and out", {.a = 0x01, .p = U | C}, {}, "6A", {.a = 0x80, .p = U | N | C}, {}},
    {"ROR zp", {}, {{0x10, "02"}}, "66 10", {}, {{0x10, "01"}}},
    {"ROR zp,X", {.x = 1}, {{0x11, "01"}}, "76 10", {.p = U | Z | C}, {{0x11, "00"}}},
    {"ROR abs", {.p = U | C}, {{0x3000, "00"}}, "6E 00 30", {.p = U | N}, {{0x3000, "80"}}},
    {"ROR abs,X", {.x = 1}, {{0x3001, "84"}}, "7E 00 30", {}, {{0x3001, "42"}}},

    // Increments and decrements.
    {"INC zp wraps to zero", {}, {{0x10, "FF"}}, "E6 10", {.p = U | Z}, {{0x10, "00"}}},
    {"INC zp,X", {.x = 1}, {{0x11, "7F"}}, "F6 10", {.p = U | N}, {{0x11, "80"}}},
    {"INC abs", {}, {{0x3000, "01"}}, "EE 00 30", {}, {{0x3000, "02"}}},
    {"INC abs,X", {.x = 1}, {{0x3001, "02"}}, "FE 00 30", {}, {{0x3001, "03"}}},
    {"DEC zp wraps to FF", {}, {{0x10, "00"}}, "C6 10", {.p = U | N}, {{0x10, "FF"}}},
    {"DEC zp,X", {.x = 1}, {{0x11, "01"}}, "D6 10", {.p = U | Z}, {{0x11, "00"}}},
    {"DEC abs", {}, {{0x3000, "05"}}, "CE 00 30", {}, {{0x3000, "04"}}},
    {"DEC abs,X", {.x = 1}, {{0x3001, "05"}}, "DE 00 30", {}, {{0x3001, "04"}}},
    {"INX wraps", {.x = 0xFF}, {}, "E8", {.x = 0, .p = U | Z}, {}},
    {"DEX wraps", {.x = 0}, {}, "CA", {.x = 0xFF, .p = U | N}, {}},
    {"INY", {.y = 0x7F}, {}, "C8", {.y = 0x80, .p = U | N}, {}},
    {"DEY", {.y = 1}, {}, "88", {.y = 0, .p = U | Z}, {}},

    // Transfers; TXS alone sets no flags.
    {"TAX", {.a = 0x80}, {}, "AA", {.x = 0x80, .p = U | N}, {}},
    {"TAY", {.a = 0, .y = 5}, {}, "A8", {.y = 0, .p = U | Z}, {}},
    {"TXA", {.x = 0x12}, {}, "8A", {.a = 0x12}, {}},
    {"TYA", {.a = 1, .y = 0}, {}, "98", {.a = 0, .p = U | Z}, {}},
    {"TSX", {.s = 0xF0}, {}, "BA", {.x = 0xF0, .p = U | N}, {}},
    {"TXS", {.x = 0}, {}, "9A", {.s = 0}, {}},

    // Flag instructions.
    {"CLC", {.p = U | C | Z}, {}, "18", {.p = U | Z}, {}},
    {"SEC", {}, {}, "38", {.p = U | C}, {}},
    {"CLI", {.p = U | I}, {}, "58", {.p = U}, {}},
    {"SEI", {}, {}, "78", {.p = U | I}, {}},
    {"CLV", {.p = U | V | N}, {}, "B8", {.p = U | N}, {}},
    {"CLD", {.p = U | D}, {}, "D8", {.p = U}, {}},
    {"NOP", {.a = 1, .p = U | C}, {}, "EA", {}, {}},

    // The stack lives in page one and grows down.
    {"PHA PLA", {}, {}, "A9 77 48 A9 00 68", {.a = 0x77, .p = U}, {{0x01FF, "77"}}},
    {"PLA sets N", {}, {}, "A9 80 48 A9 01 68", {.a = 0x80, .p = U | N}, {}},
    {"PHA wraps the stack pointer", {.a = 0x5A, .s = 0}, {}, "48", {.s = 0xFF}, {{0x0100, "5A"}}},
    {"PHP pushes B and bit 5 set", {.p = U | C}, {}, "08", {.s = 0xFE}, {{0x01FF, "31"}}},
    {"PHP with every flag", {.p = N | V | U | D | I | Z | C}, {}, "08", {.s = 0xFE}, {{0x01FF, "FF"}}},
    {"PLP drops B and keeps bit 5", {.s = 0xFE}, {{0x01FF, "FF"}}, "28", {.s = 0xFF, .p = 0xEF}, {}},
    {"PLP of zero", {.s = 0xFE, .p = U | N | C}, {{0x01FF, "00"}}, "28", {.s = 0xFF, .p = U}, {}},
    {"RTI pulls P then the address", {.s = 0xFC}, {{0x01FD, "D3 34 12"}}, "40", {.s = 0xFF, .p = 0xE3}, {}, 0x1234},
    {"JSR pushes the address of its last byte", {}, {}, "20 00 03", {.s = 0xFD}, {{0x01FE, "02 02"}}, 0x0300},
    {"JSR and RTS", {}, {{0x0300, "E8 60"}}, "20 00 03", {.x = 1}, {{0x01FE, "02 02"}}},

    // Jumps and branches.
    {"JMP abs", {}, {}, "4C 00 30", {}, {}, 0x3000},
    {"JMP (ind)", {}, {{0x3000, "34 12"}}, "6C 00 30", {}, {}, 0x1234},
    {"JMP ($30FF) takes the high byte from $3000", {}, {{0x30FF, "78 99"}, {0x3000, "56"}}, "6C FF 30", {}, {},
     0x5678},
    {"BNE forward over an instruction", {}, {}, "A2 01 D0 02 A2 05", {.x = 1}, {}},
    {"BNE backward loop", {}, {}, "A2 05 CA D0 FD", {.x = 0, .p = U | Z}, {}},
    {"branch offset +127", {}, {}, "38 B0 7F", {.p = U | C}, {}, 0x0282},
    {"branch offset -128", {}, {}, "18 90 80", {}, {}, 0x0183},

    // The output port takes the byte; memory there is not changed.
    {"output port", {}, {}, "A9 48 8D 01 F0 A9 69 8D 01 F0", {.a = 0x69}, {{0xF001, "00"}}},
};

std::string hex2(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X", v);
    return buf;
}

}  // namespace

TEST(Instructions, TableOfCases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = fresh_machine();
        if (c.in.a >= 0) m->a = static_cast<std::uint8_t>(c.in.a);
        if (c.in.x >= 0) m->x = static_cast<std::uint8_t>(c.in.x);
        if (c.in.y >= 0) m->y = static_cast<std::uint8_t>(c.in.y);
        if (c.in.s >= 0) m->s = static_cast<std::uint8_t>(c.in.s);
        if (c.in.p >= 0) m->p = static_cast<std::uint8_t>(c.in.p);
        for (const Poke& pk : c.mem) poke(*m, pk.addr, pk.hex);
        const auto code = unhex(c.code);
        poke(*m, 0x0200, c.code);
        const Machine before = *m;

        const RunResult r = run(*m, 100);
        ASSERT_EQ(r.stop, Stop::brk) << describe_stop(*m, r, 100);
        EXPECT_EQ(m->pc, c.end_pc >= 0 ? c.end_pc : 0x0200 + static_cast<int>(code.size()));
        EXPECT_EQ(hex2(m->a), hex2(c.out.a >= 0 ? c.out.a : before.a)) << "A";
        EXPECT_EQ(hex2(m->x), hex2(c.out.x >= 0 ? c.out.x : before.x)) << "X";
        EXPECT_EQ(hex2(m->y), hex2(c.out.y >= 0 ? c.out.y : before.y)) << "Y";
        EXPECT_EQ(hex2(m->s), hex2(c.out.s >= 0 ? c.out.s : before.s)) << "S";
        EXPECT_EQ(hex2(m->p), hex2(c.out.p >= 0 ? c.out.p : before.p)) << "P";
        for (const Poke& pk : c.expect) {
            const auto want = unhex(pk.hex);
            const orvtest::Bytes got(m->mem.begin() + pk.addr, m->mem.begin() + pk.addr + want.size());
            EXPECT_EQ(orvtest::hex(got), orvtest::hex(want)) << "memory at " << pk.addr;
        }
    }
}

TEST(Instructions, OutputPortCollectsEveryWrite) {
    auto m = fresh_machine();
    // STA abs, STA (zp),Y and INC abs all write the port.
    poke(*m, 0x10, "01 F0");
    poke(*m, 0x0200, "A9 48 8D 01 F0 A9 69 A0 00 91 10 EE 01 F0");
    EXPECT_EQ(run(*m, 100).stop, Stop::brk);
    // INC reads the port's memory cell (0) and writes 1.
    EXPECT_EQ(m->output, std::string("Hi\x01", 3));
}

TEST(Instructions, EachBranchTakenOrNot) {
    struct B {
        std::uint8_t opcode;
        std::uint8_t p;
        bool taken;
    };
    const B table[] = {
        {0x10, U, true},     {0x10, U | N, false}, {0x30, U | N, true}, {0x30, U, false},
        {0x50, U, true},     {0x50, U | V, false}, {0x70, U | V, true}, {0x70, U, false},
        {0x90, U, true},     {0x90, U | C, false}, {0xB0, U | C, true}, {0xB0, U, false},
        {0xD0, U, true},     {0xD0, U | Z, false}, {0xF0, U | Z, true}, {0xF0, U, false},
    };
    for (const B& b : table) {
        SCOPED_TRACE(std::string(mnemonic(decode(b.opcode).op)) + " P=" + hex2(b.p));
        auto m = fresh_machine();
        m->p = b.p;
        // branch +1 over INX, then BRK
        m->mem[0x0200] = b.opcode;
        m->mem[0x0201] = 0x01;
        m->mem[0x0202] = 0xE8;
        EXPECT_EQ(run(*m, 10).stop, Stop::brk);
        EXPECT_EQ(m->pc, 0x0203);
        EXPECT_EQ(m->x, b.taken ? 0 : 1);
    }
}

TEST(Stops, BrkEndsTheRunWhereItStands) {
    auto m = fresh_machine();
    poke(*m, 0x0200, "E8 E8 00 E8");
    const RunResult r = run(*m, 100);
    EXPECT_EQ(r.stop, Stop::brk);
    EXPECT_EQ(r.steps, 2u);
    EXPECT_EQ(m->pc, 0x0202);
    EXPECT_EQ(m->x, 2);
    EXPECT_EQ(m->s, 0xFF);
}

TEST(Stops, DecimalModeIsRefused) {
    struct Refusal {
        const char* name;
        std::uint8_t p;
        const char* code;
        const char* message;
    };
    const Refusal table[] = {
        {"SED", U, "F8", "SED at $0200 needs decimal mode, which is not simulated"},
        {"ADC with D", U | D, "69 01", "ADC at $0200 needs decimal mode, which is not simulated"},
        {"SBC with D", U | D | C, "E9 01", "SBC at $0200 needs decimal mode, which is not simulated"},
    };
    for (const Refusal& d : table) {
        SCOPED_TRACE(d.name);
        auto m = fresh_machine();
        m->p = d.p;
        m->a = 9;
        poke(*m, 0x0200, d.code);
        const RunResult r = run(*m, 100);
        EXPECT_EQ(r.stop, Stop::decimal);
        EXPECT_EQ(m->pc, 0x0200);
        EXPECT_EQ(m->a, 9);
        EXPECT_EQ(m->p, d.p);
        EXPECT_EQ(describe_stop(*m, r, 100), d.message);
    }
    // CLD after a pulled D makes ADC work again.
    auto m = fresh_machine();
    m->p = U | D;
    poke(*m, 0x0200, "D8 A9 09 69 01");
    EXPECT_EQ(run(*m, 100).stop, Stop::brk);
    EXPECT_EQ(m->a, 0x0A);
}

TEST(Stops, UndocumentedOpcodeIsNamed) {
    auto m = fresh_machine();
    poke(*m, 0x0200, "EA EA 02");
    const RunResult r = run(*m, 100);
    EXPECT_EQ(r.stop, Stop::undocumented);
    EXPECT_EQ(r.steps, 2u);
    EXPECT_EQ(describe_stop(*m, r, 100), "undocumented opcode $02 at $0202");
}

TEST(Stops, StepLimit) {
    auto m = fresh_machine();
    poke(*m, 0x0200, "E8 4C 00 02");
    const RunResult r = run(*m, 1001);
    EXPECT_EQ(r.stop, Stop::step_limit);
    EXPECT_EQ(r.steps, 1001u);
    EXPECT_EQ(m->x, 0xF5);  // 501 INX
    EXPECT_EQ(describe_stop(*m, r, 1001), "step limit of 1001 instructions reached at $0201");
}
