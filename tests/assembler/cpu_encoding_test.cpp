// The 6502x and 65c02 instruction sets: every mnemonic in every mode each
// CPU has, with the bytes 64tass gives for it (-i, --mw65c02; its names for
// the bit instructions are "rmb 3,zp" and "bbr 0,zp,target", and it knows
// LSE, KIL, SKB and SKW as SRE, JAM and NOP). With 64tass installed the
// table is checked against it as well. Then .cpu and --cpu, and the bit
// branches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <span>
#include <string>

#include "asm_test_support.h"
#include "disassembler.h"

using namespace asmtest;
using orvtest::hex;
using orvtest::TempDir;
using orvtest::unhex;
using orvtest::write_file;

namespace {

struct Row {
    const char* line;
    const char* bytes;
};

const Row nmos_x_rows[] = {
    {"lda #$12", "A9 12"}, {"lda $12", "A5 12"}, {"lda $12,x", "B5 12"}, {"lda $1234", "AD 34 12"},
    {"lda $1234,x", "BD 34 12"}, {"lda $1234,y", "B9 34 12"}, {"lda ($12,x)", "A1 12"},
    {"lda ($12),y", "B1 12"}, {"sta $12", "85 12"}, {"sta $12,x", "95 12"}, {"sta $1234", "8D 34 12"},
    {"sta $1234,x", "9D 34 12"}, {"sta $1234,y", "99 34 12"}, {"sta ($12,x)", "81 12"},
    {"sta ($12),y", "91 12"}, {"jmp $1234", "4C 34 12"}, {"jmp ($1234)", "6C 34 12"}, {"jsr $1234", "20 34 12"},
    {"ldx #$12", "A2 12"}, {"ldx $12", "A6 12"}, {"ldx $12,y", "B6 12"}, {"ldx $1234", "AE 34 12"},
    {"ldx $1234,y", "BE 34 12"}, {"stx $12", "86 12"}, {"stx $12,y", "96 12"}, {"stx $1234", "8E 34 12"},
    {"ldy #$12", "A0 12"}, {"ldy $12", "A4 12"}, {"ldy $12,x", "B4 12"}, {"ldy $1234", "AC 34 12"},
    {"ldy $1234,x", "BC 34 12"}, {"sty $12", "84 12"}, {"sty $12,x", "94 12"}, {"sty $1234", "8C 34 12"},
    {"and #$12", "29 12"}, {"and $12", "25 12"}, {"and $12,x", "35 12"}, {"and $1234", "2D 34 12"},
    {"and $1234,x", "3D 34 12"}, {"and $1234,y", "39 34 12"}, {"and ($12,x)", "21 12"},
    {"and ($12),y", "31 12"}, {"bit $12", "24 12"}, {"bit $1234", "2C 34 12"}, {"cmp #$12", "C9 12"},
    {"cmp $12", "C5 12"}, {"cmp $12,x", "D5 12"}, {"cmp $1234", "CD 34 12"}, {"cmp $1234,x", "DD 34 12"},
    {"cmp $1234,y", "D9 34 12"}, {"cmp ($12,x)", "C1 12"}, {"cmp ($12),y", "D1 12"}, {"cpx #$12", "E0 12"},
    {"cpx $12", "E4 12"}, {"cpx $1234", "EC 34 12"}, {"cpy #$12", "C0 12"}, {"cpy $12", "C4 12"},
    {"cpy $1234", "CC 34 12"}, {"adc #$12", "69 12"}, {"adc $12", "65 12"}, {"adc $12,x", "75 12"},
    {"adc $1234", "6D 34 12"}, {"adc $1234,x", "7D 34 12"}, {"adc $1234,y", "79 34 12"},
    {"adc ($12,x)", "61 12"}, {"adc ($12),y", "71 12"}, {"sbc #$12", "E9 12"}, {"sbc $12", "E5 12"},
    {"sbc $12,x", "F5 12"}, {"sbc $1234", "ED 34 12"}, {"sbc $1234,x", "FD 34 12"}, {"sbc $1234,y", "F9 34 12"},
    {"sbc ($12,x)", "E1 12"}, {"sbc ($12),y", "F1 12"}, {"ora #$12", "09 12"}, {"ora $12", "05 12"},
    {"ora $12,x", "15 12"}, {"ora $1234", "0D 34 12"}, {"ora $1234,x", "1D 34 12"}, {"ora $1234,y", "19 34 12"},
    {"ora ($12,x)", "01 12"}, {"ora ($12),y", "11 12"}, {"eor #$12", "49 12"}, {"eor $12", "45 12"},
    {"eor $12,x", "55 12"}, {"eor $1234", "4D 34 12"}, {"eor $1234,x", "5D 34 12"}, {"eor $1234,y", "59 34 12"},
    {"eor ($12,x)", "41 12"}, {"eor ($12),y", "51 12"}, {"inc $12", "E6 12"}, {"inc $12,x", "F6 12"},
    {"inc $1234", "EE 34 12"}, {"inc $1234,x", "FE 34 12"}, {"dec $12", "C6 12"}, {"dec $12,x", "D6 12"},
    {"dec $1234", "CE 34 12"}, {"dec $1234,x", "DE 34 12"}, {"asl a", "0A"}, {"asl $12", "06 12"},
    {"asl $12,x", "16 12"}, {"asl $1234", "0E 34 12"}, {"asl $1234,x", "1E 34 12"}, {"rol a", "2A"},
    {"rol $12", "26 12"}, {"rol $12,x", "36 12"}, {"rol $1234", "2E 34 12"}, {"rol $1234,x", "3E 34 12"},
    {"lsr a", "4A"}, {"lsr $12", "46 12"}, {"lsr $12,x", "56 12"}, {"lsr $1234", "4E 34 12"},
    {"lsr $1234,x", "5E 34 12"}, {"ror a", "6A"}, {"ror $12", "66 12"}, {"ror $12,x", "76 12"},
    {"ror $1234", "6E 34 12"}, {"ror $1234,x", "7E 34 12"}, {"bpl *+5", "10 03"}, {"bmi *+5", "30 03"},
    {"bvc *+5", "50 03"}, {"bvs *+5", "70 03"}, {"bcc *+5", "90 03"}, {"bcs *+5", "B0 03"},
    {"bne *+5", "D0 03"}, {"beq *+5", "F0 03"}, {"rts", "60"}, {"inx", "E8"}, {"dex", "CA"}, {"iny", "C8"},
    {"dey", "88"}, {"tax", "AA"}, {"txa", "8A"}, {"tay", "A8"}, {"tya", "98"}, {"tsx", "BA"}, {"txs", "9A"},
    {"clv", "B8"}, {"cld", "D8"}, {"sed", "F8"}, {"cli", "58"}, {"sei", "78"}, {"clc", "18"}, {"sec", "38"},
    {"brk", "00"}, {"rti", "40"}, {"php", "08"}, {"plp", "28"}, {"pha", "48"}, {"pla", "68"}, {"nop", "EA"},
    {"nop #$12", "80 12"}, {"nop $12", "04 12"}, {"nop $12,x", "14 12"}, {"nop $1234", "0C 34 12"},
    {"nop $1234,x", "1C 34 12"}, {"slo $12", "07 12"}, {"slo $12,x", "17 12"}, {"slo $1234", "0F 34 12"},
    {"slo $1234,x", "1F 34 12"}, {"slo $1234,y", "1B 34 12"}, {"slo ($12,x)", "03 12"},
    {"slo ($12),y", "13 12"}, {"rla $12", "27 12"}, {"rla $12,x", "37 12"}, {"rla $1234", "2F 34 12"},
    {"rla $1234,x", "3F 34 12"}, {"rla $1234,y", "3B 34 12"}, {"rla ($12,x)", "23 12"},
    {"rla ($12),y", "33 12"}, {"sre $12", "47 12"}, {"sre $12,x", "57 12"}, {"sre $1234", "4F 34 12"},
    {"sre $1234,x", "5F 34 12"}, {"sre $1234,y", "5B 34 12"}, {"sre ($12,x)", "43 12"},
    {"sre ($12),y", "53 12"}, {"lse $12", "47 12"}, {"lse $12,x", "57 12"}, {"lse $1234", "4F 34 12"},
    {"lse $1234,x", "5F 34 12"}, {"lse $1234,y", "5B 34 12"}, {"lse ($12,x)", "43 12"},
    {"lse ($12),y", "53 12"}, {"rra $12", "67 12"}, {"rra $12,x", "77 12"}, {"rra $1234", "6F 34 12"},
    {"rra $1234,x", "7F 34 12"}, {"rra $1234,y", "7B 34 12"}, {"rra ($12,x)", "63 12"},
    {"rra ($12),y", "73 12"}, {"dcp $12", "C7 12"}, {"dcp $12,x", "D7 12"}, {"dcp $1234", "CF 34 12"},
    {"dcp $1234,x", "DF 34 12"}, {"dcp $1234,y", "DB 34 12"}, {"dcp ($12,x)", "C3 12"},
    {"dcp ($12),y", "D3 12"}, {"dcm $12", "C7 12"}, {"dcm $12,x", "D7 12"}, {"dcm $1234", "CF 34 12"},
    {"dcm $1234,x", "DF 34 12"}, {"dcm $1234,y", "DB 34 12"}, {"dcm ($12,x)", "C3 12"},
    {"dcm ($12),y", "D3 12"}, {"isb $12", "E7 12"}, {"isb $12,x", "F7 12"}, {"isb $1234", "EF 34 12"},
    {"isb $1234,x", "FF 34 12"}, {"isb $1234,y", "FB 34 12"}, {"isb ($12,x)", "E3 12"},
    {"isb ($12),y", "F3 12"}, {"isc $12", "E7 12"}, {"isc $12,x", "F7 12"}, {"isc $1234", "EF 34 12"},
    {"isc $1234,x", "FF 34 12"}, {"isc $1234,y", "FB 34 12"}, {"isc ($12,x)", "E3 12"},
    {"isc ($12),y", "F3 12"}, {"ins $12", "E7 12"}, {"ins $12,x", "F7 12"}, {"ins $1234", "EF 34 12"},
    {"ins $1234,x", "FF 34 12"}, {"ins $1234,y", "FB 34 12"}, {"ins ($12,x)", "E3 12"},
    {"ins ($12),y", "F3 12"}, {"sax $12", "87 12"}, {"sax $12,y", "97 12"}, {"sax $1234", "8F 34 12"},
    {"sax ($12,x)", "83 12"}, {"lax #$12", "AB 12"}, {"lax $12", "A7 12"}, {"lax $12,y", "B7 12"},
    {"lax $1234", "AF 34 12"}, {"lax $1234,y", "BF 34 12"}, {"lax ($12,x)", "A3 12"}, {"lax ($12),y", "B3 12"},
    {"anc #$12", "0B 12"}, {"asr #$12", "4B 12"}, {"alr #$12", "4B 12"}, {"arr #$12", "6B 12"},
    {"ane #$12", "8B 12"}, {"xaa #$12", "8B 12"}, {"sbx #$12", "CB 12"}, {"axs #$12", "CB 12"},
    {"sha $1234,y", "9F 34 12"}, {"sha ($12),y", "93 12"}, {"ahx $1234,y", "9F 34 12"},
    {"ahx ($12),y", "93 12"}, {"shs $1234,y", "9B 34 12"}, {"tas $1234,y", "9B 34 12"},
    {"shx $1234,y", "9E 34 12"}, {"shy $1234,x", "9C 34 12"}, {"lds $1234,y", "BB 34 12"},
    {"las $1234,y", "BB 34 12"}, {"jam", "02"}, {"kil", "02"}, {"skb #$12", "80 12"}, {"skb $12", "04 12"},
    {"skb $12,x", "14 12"}, {"skw $1234", "0C 34 12"}, {"skw $1234,x", "1C 34 12"},
};

const Row wdc_rows[] = {
    {"lda #$12", "A9 12"}, {"lda $12", "A5 12"}, {"lda $12,x", "B5 12"}, {"lda $1234", "AD 34 12"},
    {"lda $1234,x", "BD 34 12"}, {"lda $1234,y", "B9 34 12"}, {"lda ($12,x)", "A1 12"},
    {"lda ($12),y", "B1 12"}, {"lda ($12)", "B2 12"}, {"sta $12", "85 12"}, {"sta $12,x", "95 12"},
    {"sta $1234", "8D 34 12"}, {"sta $1234,x", "9D 34 12"}, {"sta $1234,y", "99 34 12"},
    {"sta ($12,x)", "81 12"}, {"sta ($12),y", "91 12"}, {"sta ($12)", "92 12"}, {"jmp $1234", "4C 34 12"},
    {"jmp ($1234)", "6C 34 12"}, {"jmp ($1234,x)", "7C 34 12"}, {"jsr $1234", "20 34 12"},
    {"ldx #$12", "A2 12"}, {"ldx $12", "A6 12"}, {"ldx $12,y", "B6 12"}, {"ldx $1234", "AE 34 12"},
    {"ldx $1234,y", "BE 34 12"}, {"stx $12", "86 12"}, {"stx $12,y", "96 12"}, {"stx $1234", "8E 34 12"},
    {"ldy #$12", "A0 12"}, {"ldy $12", "A4 12"}, {"ldy $12,x", "B4 12"}, {"ldy $1234", "AC 34 12"},
    {"ldy $1234,x", "BC 34 12"}, {"sty $12", "84 12"}, {"sty $12,x", "94 12"}, {"sty $1234", "8C 34 12"},
    {"and #$12", "29 12"}, {"and $12", "25 12"}, {"and $12,x", "35 12"}, {"and $1234", "2D 34 12"},
    {"and $1234,x", "3D 34 12"}, {"and $1234,y", "39 34 12"}, {"and ($12,x)", "21 12"},
    {"and ($12),y", "31 12"}, {"and ($12)", "32 12"}, {"bit #$12", "89 12"}, {"bit $12", "24 12"},
    {"bit $12,x", "34 12"}, {"bit $1234", "2C 34 12"}, {"bit $1234,x", "3C 34 12"}, {"cmp #$12", "C9 12"},
    {"cmp $12", "C5 12"}, {"cmp $12,x", "D5 12"}, {"cmp $1234", "CD 34 12"}, {"cmp $1234,x", "DD 34 12"},
    {"cmp $1234,y", "D9 34 12"}, {"cmp ($12,x)", "C1 12"}, {"cmp ($12),y", "D1 12"}, {"cmp ($12)", "D2 12"},
    {"cpx #$12", "E0 12"}, {"cpx $12", "E4 12"}, {"cpx $1234", "EC 34 12"}, {"cpy #$12", "C0 12"},
    {"cpy $12", "C4 12"}, {"cpy $1234", "CC 34 12"}, {"adc #$12", "69 12"}, {"adc $12", "65 12"},
    {"adc $12,x", "75 12"}, {"adc $1234", "6D 34 12"}, {"adc $1234,x", "7D 34 12"}, {"adc $1234,y", "79 34 12"},
    {"adc ($12,x)", "61 12"}, {"adc ($12),y", "71 12"}, {"adc ($12)", "72 12"}, {"sbc #$12", "E9 12"},
    {"sbc $12", "E5 12"}, {"sbc $12,x", "F5 12"}, {"sbc $1234", "ED 34 12"}, {"sbc $1234,x", "FD 34 12"},
    {"sbc $1234,y", "F9 34 12"}, {"sbc ($12,x)", "E1 12"}, {"sbc ($12),y", "F1 12"}, {"sbc ($12)", "F2 12"},
    {"ora #$12", "09 12"}, {"ora $12", "05 12"}, {"ora $12,x", "15 12"}, {"ora $1234", "0D 34 12"},
    {"ora $1234,x", "1D 34 12"}, {"ora $1234,y", "19 34 12"}, {"ora ($12,x)", "01 12"},
    {"ora ($12),y", "11 12"}, {"ora ($12)", "12 12"}, {"eor #$12", "49 12"}, {"eor $12", "45 12"},
    {"eor $12,x", "55 12"}, {"eor $1234", "4D 34 12"}, {"eor $1234,x", "5D 34 12"}, {"eor $1234,y", "59 34 12"},
    {"eor ($12,x)", "41 12"}, {"eor ($12),y", "51 12"}, {"eor ($12)", "52 12"}, {"inc a", "1A"},
    {"inc $12", "E6 12"}, {"inc $12,x", "F6 12"}, {"inc $1234", "EE 34 12"}, {"inc $1234,x", "FE 34 12"},
    {"dec a", "3A"}, {"dec $12", "C6 12"}, {"dec $12,x", "D6 12"}, {"dec $1234", "CE 34 12"},
    {"dec $1234,x", "DE 34 12"}, {"asl a", "0A"}, {"asl $12", "06 12"}, {"asl $12,x", "16 12"},
    {"asl $1234", "0E 34 12"}, {"asl $1234,x", "1E 34 12"}, {"rol a", "2A"}, {"rol $12", "26 12"},
    {"rol $12,x", "36 12"}, {"rol $1234", "2E 34 12"}, {"rol $1234,x", "3E 34 12"}, {"lsr a", "4A"},
    {"lsr $12", "46 12"}, {"lsr $12,x", "56 12"}, {"lsr $1234", "4E 34 12"}, {"lsr $1234,x", "5E 34 12"},
    {"ror a", "6A"}, {"ror $12", "66 12"}, {"ror $12,x", "76 12"}, {"ror $1234", "6E 34 12"},
    {"ror $1234,x", "7E 34 12"}, {"bpl *+5", "10 03"}, {"bmi *+5", "30 03"}, {"bvc *+5", "50 03"},
    {"bvs *+5", "70 03"}, {"bcc *+5", "90 03"}, {"bcs *+5", "B0 03"}, {"bne *+5", "D0 03"},
    {"beq *+5", "F0 03"}, {"rts", "60"}, {"inx", "E8"}, {"dex", "CA"}, {"iny", "C8"}, {"dey", "88"},
    {"tax", "AA"}, {"txa", "8A"}, {"tay", "A8"}, {"tya", "98"}, {"tsx", "BA"}, {"txs", "9A"}, {"clv", "B8"},
    {"cld", "D8"}, {"sed", "F8"}, {"cli", "58"}, {"sei", "78"}, {"clc", "18"}, {"sec", "38"}, {"brk", "00"},
    {"rti", "40"}, {"php", "08"}, {"plp", "28"}, {"pha", "48"}, {"pla", "68"}, {"nop", "EA"},
    {"bra *+5", "80 03"}, {"phx", "DA"}, {"phy", "5A"}, {"plx", "FA"}, {"ply", "7A"}, {"wai", "CB"},
    {"stp", "DB"}, {"ina", "1A"}, {"dea", "3A"}, {"stz $12", "64 12"}, {"stz $12,x", "74 12"},
    {"stz $1234", "9C 34 12"}, {"stz $1234,x", "9E 34 12"}, {"trb $12", "14 12"}, {"trb $1234", "1C 34 12"},
    {"tsb $12", "04 12"}, {"tsb $1234", "0C 34 12"}, {"rmb0 $12", "07 12"}, {"smb0 $12", "87 12"},
    {"bbr0 $12,*+6", "0F 12 03"}, {"bbs0 $12,*+6", "8F 12 03"}, {"rmb1 $12", "17 12"}, {"smb1 $12", "97 12"},
    {"bbr1 $12,*+6", "1F 12 03"}, {"bbs1 $12,*+6", "9F 12 03"}, {"rmb2 $12", "27 12"}, {"smb2 $12", "A7 12"},
    {"bbr2 $12,*+6", "2F 12 03"}, {"bbs2 $12,*+6", "AF 12 03"}, {"rmb3 $12", "37 12"}, {"smb3 $12", "B7 12"},
    {"bbr3 $12,*+6", "3F 12 03"}, {"bbs3 $12,*+6", "BF 12 03"}, {"rmb4 $12", "47 12"}, {"smb4 $12", "C7 12"},
    {"bbr4 $12,*+6", "4F 12 03"}, {"bbs4 $12,*+6", "CF 12 03"}, {"rmb5 $12", "57 12"}, {"smb5 $12", "D7 12"},
    {"bbr5 $12,*+6", "5F 12 03"}, {"bbs5 $12,*+6", "DF 12 03"}, {"rmb6 $12", "67 12"}, {"smb6 $12", "E7 12"},
    {"bbr6 $12,*+6", "6F 12 03"}, {"bbs6 $12,*+6", "EF 12 03"}, {"rmb7 $12", "77 12"}, {"smb7 $12", "F7 12"},
    {"bbr7 $12,*+6", "7F 12 03"}, {"bbs7 $12,*+6", "FF 12 03"},
};

struct Table {
    const char* cpu;
    const char* tass_flag;
    std::span<const Row> rows;
};

const Table tables[] = {{"6502x", "-i", nmos_x_rows}, {"65c02", "--mw65c02", wdc_rows}};

// The line as 64tass writes it.
std::string tass_line(const std::string& line) {
    static const std::regex bit_op("^(rmb|smb|bbr|bbs)([0-7]) (.*)$");
    std::smatch m;
    if (std::regex_match(line, m, bit_op)) return m[1].str() + " " + m[2].str() + "," + m[3].str();
    for (auto [ours, theirs] : {std::pair{"lse", "sre"}, {"kil", "jam"}, {"skb", "nop"}, {"skw", "nop"}})
        if (line.starts_with(ours)) return theirs + line.substr(3);
    return line;
}

TEST(CpuEncoding, EveryMnemonicInEveryMode) {
    for (const Table& t : tables) {
        std::string src = std::string(" .cpu ") + t.cpu + "\n";
        for (const Row& r : t.rows) src += std::string(" ") + r.line + "\n";
        Result res = assemble_text(src);
        ASSERT_EQ(res.status, 0) << t.cpu << "\n" << res.err;
        Bytes seg = segment(res.module);
        std::size_t at = 0;
        for (const Row& r : t.rows) {
            Bytes want = unhex(r.bytes);
            ASSERT_LE(at + want.size(), seg.size()) << t.cpu << ": " << r.line;
            Bytes got(seg.begin() + long(at), seg.begin() + long(at + want.size()));
            EXPECT_EQ(hex(got), hex(want)) << t.cpu << ": " << r.line;
            at += want.size();
        }
        EXPECT_EQ(at, seg.size()) << t.cpu;
    }
}

TEST(CpuEncoding, TheTableIsWhat64tassAssembles) {
    if (std::system("64tass --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "64tass is not installed";
    for (const Table& t : tables) {
        TempDir dir;
        // Each instruction at its own place, four bytes apart.
        std::string src;
        for (std::size_t k = 0; k < t.rows.size(); ++k)
            src += "*=$1000+" + std::to_string(4 * k) + "\n " + tass_line(t.rows[k].line) + "\n";
        write_file(dir.file("t.asm"), src);
        orvtest::RunOptions options;
        options.cwd = dir.path();
        orvtest::RunResult run = orvtest::run(
            "/bin/sh", {"-c", std::string("64tass ") + t.tass_flag + " -q --nostart -b -o t.bin t.asm"}, options);
        ASSERT_EQ(run.status, 0) << run.err;
        Bytes bin = orvtest::read_bytes(dir.file("t.bin"));
        for (std::size_t k = 0; k < t.rows.size(); ++k) {
            Bytes want = unhex(t.rows[k].bytes);
            ASSERT_LE(4 * k + want.size(), bin.size());
            Bytes got(bin.begin() + long(4 * k), bin.begin() + long(4 * k + want.size()));
            EXPECT_EQ(hex(got), hex(want)) << t.cpu << ": " << t.rows[k].line;
        }
    }
}

// The bytes of each row of rows as assembled under .cpu cpu, and the error
// text of each (empty without): every row follows a label of its own,
// exported, so that its bytes are found even where others have errors.
struct RowResult {
    std::string bytes, errors;
};

std::vector<RowResult> assemble_rows(const char* cpu, std::span<const Row> rows) {
    std::string src = std::string(" .cpu ") + cpu + "\n";
    for (std::size_t k = 0; k <= rows.size(); ++k) src += " .globl r" + std::to_string(k) + "\n";
    for (std::size_t k = 0; k < rows.size(); ++k) src += "r" + std::to_string(k) + "\n " + rows[k].line + "\n";
    src += "r" + std::to_string(rows.size()) + "\n";
    Result res = assemble_text(src);
    std::vector<RowResult> out(rows.size());
    // Row k stands on line 2 + (rows + 1) + 2k + 2.
    std::size_t first = rows.size() + 4;
    std::string err = res.err;
    static const std::regex message("t\\.s:([0-9]+):[^\n]*");
    for (std::sregex_iterator m(err.begin(), err.end(), message), end; m != end; ++m) {
        std::size_t line = std::stoul((*m)[1].str());
        if (line >= first && (line - first) % 2 == 0 && (line - first) / 2 < rows.size())
            out[(line - first) / 2].errors += m->str() + "\n";
        else
            ADD_FAILURE() << cpu << ": a message on no row: " << m->str();
    }
    std::vector<unsigned> at(rows.size() + 1, 0);
    for (const orv::obj::Symbol& s : res.module.symbols)
        if (s.name.size() > 1 && s.name[0] == 'R') at[std::stoul(s.name.substr(1))] = s.value;
    Bytes seg = segment(res.module);
    for (std::size_t k = 0; k < rows.size(); ++k)
        out[k].bytes = hex(Bytes(seg.begin() + at[k], seg.begin() + at[k + 1]));
    return out;
}

// On every other CPU a row gives the same bytes or is refused, naming the
// CPU that has it; nothing assembles to other bytes.
TEST(CpuEncoding, OtherCpusGiveTheSameBytesOrNameTheCpu) {
    for (const Table& t : tables) {
        for (const char* other : {"6502", "6502x", "65c02"}) {
            if (std::string(other) == t.cpu) continue;
            std::vector<RowResult> got = assemble_rows(other, t.rows);
            for (std::size_t k = 0; k < t.rows.size(); ++k) {
                const Row& r = t.rows[k];
                if (got[k].errors.empty())
                    EXPECT_EQ(got[k].bytes, hex(unhex(r.bytes))) << other << ": " << r.line;
                else
                    EXPECT_NE(got[k].errors.find(std::string(".cpu ") + t.cpu + " enables it"), std::string::npos)
                        << other << ": " << r.line << "\n" << got[k].errors;
            }
        }
    }
}

// The disassembler's text of every opcode a CPU has (its canonical one of
// each mnemonic and mode) assembles back to the same bytes under that CPU.
TEST(CpuEncoding, TheDisassemblersTextAssemblesBack) {
    for (orv::CpuKind cpu : orv::all_cpu_kinds) {
        std::vector<Row> rows;
        std::vector<std::string> texts, bytes;
        for (int op = 0; op < 256; ++op) {
            const std::uint8_t code[3] = {std::uint8_t(op), 0x12, 0x34};
            orv::dis::Insn insn = orv::dis::decode_insn(code, 0, cpu);
            if (!insn.op->name || !orv::dis::canonical_p(cpu, std::uint8_t(op))) continue;
            texts.push_back(orv::dis::format_insn(insn));
            bytes.push_back(hex(Bytes(code, code + insn.length)));
        }
        ASSERT_FALSE(texts.empty());
        for (std::size_t k = 0; k < texts.size(); ++k) rows.push_back({texts[k].c_str(), bytes[k].c_str()});
        std::string name(orv::cpu_kind_name(cpu));
        std::vector<RowResult> got = assemble_rows(name.c_str(), rows);
        for (std::size_t k = 0; k < rows.size(); ++k) {
            EXPECT_EQ(got[k].errors, "") << name << ": " << rows[k].line;
            EXPECT_EQ(got[k].bytes, rows[k].bytes) << name << ": " << rows[k].line;
        }
    }
}

struct Case {
    std::vector<std::string> args;
    const char* source;
    const char* err;    // the whole error stream
    int status;
    const char* bytes;  // the segment, when compared
};

void expect_case(const Case& c) {
    Result r = run_orva(c.source, c.args);
    EXPECT_EQ(r.err, c.err) << c.source;
    EXPECT_EQ(r.status, c.status) << c.source;
    EXPECT_EQ(r.has_obj, c.status == 0) << c.source;
    if (r.has_obj && c.bytes) {
        EXPECT_EQ(hex(segment(r.module, 0, 0xBEEF)), c.bytes) << c.source;
    }
}

TEST(CpuSelection, DirectiveAndOption) {
    const Case cases[] = {
        {{"--cpu", "65c02"}, " phx\n", "", 0, "DA"},
        {{"--cpu=6502X"}, " lax $12\n", "", 0, "A7 12"},
        // From its line on, until the next .cpu.
        {{}, " nop\n .cpu 65C02\n phx\n .cpu 6502\n phx\n",
         "t.s:5:2: error: PHX is a 65c02 instruction; .cpu 65c02 enables it\n", 1, nullptr},
        {{"--cpu", "6502x"}, " stz $12\n", "t.s:1:2: error: STZ is a 65c02 instruction; .cpu 65c02 enables it\n",
         1, nullptr},
        {{"--cpu", "65c02"}, " sax $12\n", "t.s:1:2: error: SAX is a 6502x instruction; .cpu 6502x enables it\n",
         1, nullptr},
        // Code for another CPU in a conditional that is off is no error;
        // a .cpu there is not obeyed.
        {{}, " .if 0\n phx\nlab stz $12\n .endc\n nop\n", "", 0, "EA"},
        {{}, " .if 0\n .cpu 65c02\n .endc\n phx\n",
         "t.s:4:2: error: PHX is a 65c02 instruction; .cpu 65c02 enables it\n", 1, nullptr},
        // A macro may be named like another CPU's mnemonic; a .cpu in a
        // macro lasts beyond the expansion, up to the end of the file.
        {{}, " .macro stz a\n lda #0\n sta a\n .endm\n stz $12\n", "", 0, "A9 00 85 12"},
        {{"--cpu", "65c02"}, " .macro stz a\n .endm\n", "t.s:1: error: macro name 'stz' is a mnemonic\n", 1, nullptr},
        {{}, " .macro c02\n .cpu 65c02\n .endm\n c02\n phx\n", "", 0, "DA"},
        // Names the CPUs do not know.
        {{}, " .cpu z80\n", "t.s:1:7: error: unknown CPU 'z80'; the known CPUs are 6502, 6502x and 65c02\n", 1, nullptr},
        {{}, " .cpu\n", "t.s:1: error: operand required\n", 1, nullptr},
        {{"--cpu", "65816"}, " nop\n", "orva: unknown CPU '65816'; the known CPUs are 6502, 6502x and 65c02\n", 1, nullptr},
        // The argument after --cpu is its name, even a file's.
        {{"--cpu"}, "", "orva: unknown CPU 't.s'; the known CPUs are 6502, 6502x and 65c02\n", 1, nullptr},
    };
    for (const Case& c : cases) expect_case(c);
}

// A .cpu ends with its file: an included file begins with the includer's
// CPU and leaves it unchanged, and each file of the command line begins
// with the run's.
TEST(CpuSelection, EndsWithItsFile) {
    TempDir dir;
    write_file(dir.file("a.s"), " .cpu 65c02\n .include \"b.inc\"\n phx\n");
    write_file(dir.file("b.inc"), " phy\n .cpu 6502x\n lax $12\n");
    write_file(dir.file("c.s"), " lax $12\n phx\n");
    orvtest::RunOptions options;
    options.cwd = dir.path();
    orvtest::RunResult run = orvtest::run(ORVA_BIN, {"-q", "--cpu", "6502x", "a.s", "c.s"}, options);
    EXPECT_EQ(run.err, "c.s:2:2: error: PHX is a 65c02 instruction; .cpu 65c02 enables it\n");
    run = orvtest::run(ORVA_BIN, {"-q", "--cpu", "6502x", "a.s"}, options);
    ASSERT_EQ(run.status, 0) << run.err;
    orv::obj::Module m = orv::obj::decode_module(orvtest::read_bytes(dir.file("a.obj")));
    EXPECT_EQ(hex(segment(m)), "5A A7 12 DA");
}

// (v), v,X and v,Y are the zero-page forms for a known zero-page value;
// where the mnemonic has no absolute form, also for a value settled later,
// which must then fit in a byte. JMP keeps (abs).
TEST(CpuSelection, ZeroPageForms) {
    const std::vector<std::string> c02 = {"--cpu", "65c02"};
    const std::vector<std::string> x = {"--cpu", "6502x"};
    const Case cases[] = {
        {x, "lab skb v,x\n skb lab\\,x\n skb lab^,X\n stx v,y\n skb v\nv = 3\n", "", 0, "14 03 14 00 14 00 96 03 04 03"},
        {x, " skb w,x\n nop\nw = $1234\n", "t.s:1:6: error: value 4660 ($1234) does not fit in a byte (-128 to 255)\n",
         1, nullptr},
        {c02, " lda (zp)\n rmb1 zp\n sta (lab\\)\nzp = $20\nlab\n", "", 0, "B2 20 17 20 92 06"},
        {c02, " jmp ($20)\n jmp (zp)\nzp = $20\n", "", 0, "6C 20 00 6C 20 00"},
        {c02, " lda (lab)\nlab\n",
         "t.s:1:7: error: a byte operand of a relocatable value needs a selector: lab\\ for its low byte, lab^ for "
         "its high byte\n",
         1, nullptr},
        {c02, " lda ($123)\n", "t.s:1:7: error: value 291 ($123) does not fit in a byte (-128 to 255)\n", 1, nullptr},
        {{}, " lda ($20)\n", "t.s:1:6: error: LDA has no (zero page) indirect mode on the 6502; .cpu 65c02 enables it\n",
         1, nullptr},
    };
    for (const Case& c : cases) expect_case(c);
}

// BBR and BBS branch from the end of their three bytes, in reach and inside
// the module as other branches.
TEST(CpuSelection, BitBranches) {
    const std::vector<std::string> c02 = {"--cpu", "65c02"};
    const Case cases[] = {
        {c02, "top bbr0 $12,top\n", "", 0, "0F 12 FD"},
        {c02, " bbs1 zp,fwd\n .blkb 127\nfwd rts\nzp = $34\n", "", 0, nullptr},
        {c02, " bbr7 $12,k\nk = 5\n", "", 0, "7F 12 02"},
        {c02, "top .blkb 125\n bbr0 $12,top\n", "", 0, nullptr},
        {c02, "top .blkb 126\n bbr0 $12,top\n",
         "t.s:2:11: error: branch to 'TOP' out of reach: displacement -129 (a branch reaches -128 to 127)\n", 1, nullptr},
        {c02, " bbs1 $12,fwd\n .blkb 128\nfwd\n",
         "t.s:1:11: error: branch to 'FWD' out of reach: displacement 128 (a branch reaches -128 to 127)\n", 1, nullptr},
        {c02, " bbr0 $12,*+300\n",
         "t.s:1:11: error: branch out of reach: displacement 297 (a branch reaches -128 to 127)\n", 1, nullptr},
        {c02, " bbr0 $12,far\n",
         "t.s:1:11: warning: 'FAR' is not defined in this module; it is taken as an import (declare it with .globl)\n"
         "t.s:1:11: error: branch to 'FAR' outside this module\n",
         1, nullptr},
        {c02, " bbr0 $12\n", "t.s:1:7: error: BBR0 takes a zero-page value and a branch target\n", 1, nullptr},
        {c02, " bbr0 $1234,*+3\n", "t.s:1:7: error: value 4660 ($1234) does not fit in a byte (-128 to 255)\n",
         1, nullptr},
        {c02, " bbr0 $12,*+3,x\n", "t.s:1:15: error: too many operands\n", 1, nullptr},
    };
    for (const Case& c : cases) expect_case(c);
    // The bytes of the two that fit exactly.
    Result r = run_orva(" bbs1 zp,fwd\n .blkb 127\nfwd rts\nzp = $34\n", c02);
    ASSERT_TRUE(r.has_obj);
    EXPECT_EQ(hex(segment(r.module)).substr(0, 8), "9F 34 7F");
    r = run_orva("top .blkb 125\n bbr0 $12,top\n", c02);
    ASSERT_TRUE(r.has_obj);
    EXPECT_EQ(hex(segment(r.module)).substr(3 * 125), "0F 12 80");
}

}  // namespace
