// The fragment list built through the code-generation calls, its sizing and
// long-branch forms, and the code stream the writer makes of it.
#include <gtest/gtest.h>

#include "asm_test_support.h"
#include "driver.h"
#include "fragment_list.h"
#include "line_parser.h"
#include "object_writer.h"
#include "segment_sizing.h"
#include "symbol_table.h"

using namespace asmtest;
using orvtest::hex;
using orvtest::unhex;
namespace obj = orv::obj;

namespace {

// A session with the object file open, ready for fragment calls.
struct Writer : Session {
    orvtest::TempDir dir;
    Writer() {
        orva::init_sym(a);
        orva::init_gen(a);
        EXPECT_TRUE(orva::gen_o_open(a, dir.file("m"), "m.s"));
    }
    orva::sym* label(const std::string& name) {
        a.p.label = name;
        orva::gen_label(a);
        a.p.label.reset();
        return orva::find_sym(a, name, false);
    }
    void literals(int n) {
        for (int k = 0; k < n; ++k) orva::genlit(a, 0xEA);
    }
    // Closes the module and reads it back.
    obj::Module close() {
        orva::gen_o_close(a);
        return obj::decode_module(orvtest::read_bytes(dir.file("m.obj")));
    }
};

TEST(AsmFragments, LiteralBlocks) {
    Session s;
    for (int k = 0; k < 33; ++k) orva::litbyte(s.a, k);
    ASSERT_EQ(s.a.frags.size(), 2u);
    EXPECT_EQ(s.a.frags[0].lit_count, 32);
    EXPECT_EQ(s.a.frags[1].lit_count, 1);
    EXPECT_EQ(orva::literal_bytes(s.a, s.a.frags[1])[0], 32);

    // A literal after a word fragment starts a new block.
    Session t;
    orva::sym* x = orva::find_sym(t.a, "X", true);
    orva::genlit(t.a, 0x4C);
    orva::genword(t.a, 0, orva::expr_relocatable, x);
    orva::genlit(t.a, 0x60);
    ASSERT_EQ(t.a.frags.size(), 3u);
    EXPECT_EQ(t.a.frags[1].type, orva::frag_word);
    EXPECT_EQ(t.a.frags[1].sym, x);
    EXPECT_EQ(t.a.frags[2].type, orva::frag_literal);
    EXPECT_EQ(t.a.frags[2].lit_count, 1);
}

TEST(AsmFragments, OperandsBecomeLiteralsOrRelocations) {
    Session s;
    orva::genlit(s.a, 0x1A9);                 // only the low 8 bits count
    orva::genbyte(s.a, 0x105, 0, nullptr);    // absolute: its low byte
    orva::genword(s.a, 0x1234, 0, nullptr);   // absolute: low byte first
    orva::genbranch(s.a, nullptr, 5);         // plain number: 5 - 2
    orva::genbranch(s.a, nullptr, 0);
    ASSERT_EQ(s.a.frags.size(), 1u);
    const orva::frag& lit = s.a.frags[0];
    const std::uint8_t* bytes = orva::literal_bytes(s.a, lit);
    EXPECT_EQ(hex(Bytes(bytes, bytes + lit.lit_count)), "A9 05 34 12 03 FE");

    orva::sym* y = orva::find_sym(s.a, "Y", true);
    orva::genbyte(s.a, 7, orva::expr_relocatable | orva::expr_high | orva::expr_low, y);
    orva::genbyte(s.a, 8, orva::expr_relocatable | orva::expr_low, y);
    orva::genbranch(s.a, y, 3);
    orva::gen_lbr(s.a, 0x1F0, y);
    ASSERT_EQ(s.a.frags.size(), 5u);
    EXPECT_EQ(s.a.frags[1].type, orva::frag_high);  // high is tested first
    EXPECT_EQ(s.a.frags[1].value, 7);
    EXPECT_EQ(s.a.frags[2].type, orva::frag_low);
    EXPECT_EQ(s.a.frags[3].type, orva::frag_branch);
    EXPECT_EQ(s.a.frags[3].value, 3);
    EXPECT_EQ(s.a.frags[4].type, orva::frag_long_branch);
    EXPECT_EQ(s.a.frags[4].value, 0xF0);
    EXPECT_EQ(s.a.errcount, 0);

    orva::genbyte(s.a, 0, orva::expr_relocatable, y);
    EXPECT_EQ(s.a.errcount, 1);
    EXPECT_NE(s.output().find("Error: internal error, byte not hi or low?\n"), std::string::npos);
}

TEST(AsmFragments, InstructionLabelComesBeforeItsOpcode) {
    Session s;
    s.a.line = "here jmp here";
    orva::parse_line(s.a);
    orva::dispatch_line(s.a);
    ASSERT_EQ(s.a.frags.size(), 3u);
    EXPECT_EQ(s.a.frags[0].type, orva::frag_label);
    EXPECT_EQ(s.a.frags[0].sym->name, "HERE");
    EXPECT_EQ(orva::literal_bytes(s.a, s.a.frags[1])[0], 0x4C);
    EXPECT_EQ(s.a.frags[2].type, orva::frag_word);
    EXPECT_EQ(s.a.frags[2].value, 0);
}

TEST(AsmSizing, ForwardLongBranchBoundary) {
    for (int gap : {120, 121}) {
        Writer w;
        orva::sym* t = orva::find_sym(w.a, "T", true);
        orva::gen_lbr(w.a, 0xF0, t);
        w.literals(gap);
        w.label("T");
        obj::Module m = w.close();
        Bytes seg = segment(m, 0x1000);
        if (gap == 120) {
            EXPECT_EQ(hex(Bytes(seg.begin(), seg.begin() + 2)), "F0 78");
            EXPECT_EQ(m.header.max_pc, 122u);
        } else {
            EXPECT_EQ(hex(Bytes(seg.begin(), seg.begin() + 5)), "D0 03 4C 7E 10");
            EXPECT_EQ(m.header.max_pc, 126u);
        }
        EXPECT_EQ(w.a.errcount, 0);
    }
}

TEST(AsmSizing, LaterLongBranchesCountFive) {
    // Between the first branch and T: a long branch that ends up short (2)
    // and 116 bytes, 118 in all, but the scan counts 5 + 116 = 121.
    for (int gap : {115, 116}) {
        Writer w;
        orva::sym* t = orva::find_sym(w.a, "T", true);
        orva::sym* u = orva::find_sym(w.a, "U", true);
        orva::gen_lbr(w.a, 0xD0, t);
        orva::gen_lbr(w.a, 0xB0, u);
        w.label("U");
        w.literals(gap);
        w.label("T");
        obj::Module m = w.close();
        Bytes seg = segment(m);
        if (gap == 115) {
            EXPECT_EQ(hex(Bytes(seg.begin(), seg.begin() + 4)), "D0 75 B0 00");
        } else {
            EXPECT_EQ(hex(Bytes(seg.begin(), seg.begin() + 7)), "F0 03 4C 7B 00 B0 00");
        }
    }
}

TEST(AsmSizing, BackwardLongBranchBoundary) {
    for (int gap : {119, 120}) {
        Writer w;
        w.literals(3);
        orva::sym* t = w.label("T");
        w.literals(gap);
        orva::gen_lbr(w.a, 0x90, t);
        obj::Module m = w.close();
        Bytes seg = segment(m, 0x2000);
        Bytes tail(seg.begin() + 3 + gap, seg.end());
        EXPECT_EQ(hex(tail), gap == 119 ? "90 87" : "B0 03 4C 03 20");
    }
}

TEST(AsmSizing, LongBranchToWhatIsNotALabel) {
    Writer w;
    orva::sym* ext = orva::find_sym(w.a, "EXT", true);
    orva::sym* con = orva::find_sym(w.a, "CON", true);
    con->value = 0x4321;
    con->flags = orva::sym_defined | orva::sym_absolute;
    orva::gen_lbr(w.a, 0xF0, ext);
    orva::gen_lbr(w.a, 0x10, con);
    orva::gen_lbr(w.a, 0x30, nullptr, 0x1234);
    obj::Module m = w.close();
    EXPECT_EQ(w.a.errcount, 0) << w.output();
    EXPECT_EQ(hex(m.code), "03 D0 03 4C 40 00 00 03 30 03 4C 02 21 43 03 10 03 4C 02 34 12");
    EXPECT_EQ(m.header.max_pc, 15u);
    EXPECT_EQ(hex(segment(m, 0, 0xBEEF)), "D0 03 4C EF BE 30 03 4C 21 43 10 03 4C 34 12");
}

TEST(AsmSizing, EmptyListAndLabelDefinedTwice) {
    {
        Writer w;
        obj::Module m = w.close();
        EXPECT_EQ(m.header.max_pc, 0u);
        EXPECT_EQ(m.code.size(), 0u);
    }
    Writer w;
    w.label("L");
    w.literals(2);
    w.label("L");
    EXPECT_EQ(w.a.errcount, 1);  // the second definition is reported
    w.a.keep_p = true;
    w.close();
    EXPECT_EQ(orva::find_sym(w.a, "L", false)->value, 2);
    EXPECT_TRUE(orva::find_sym(w.a, "L", false)->flags & orva::sym_relocatable);
}

TEST(AsmWriter, CountersMatchTheBytesWritten) {
    // Every kind of fragment, with short and long symbol indexes.
    Writer w;
    std::vector<orva::sym*> ext;
    for (int k = 0; k < 40; ++k) ext.push_back(orva::find_sym(w.a, "X" + std::to_string(k), true));
    orva::sym* lab = w.label("LAB");
    w.literals(40);
    for (orva::sym* s : ext) {
        orva::genword(w.a, 1, orva::expr_relocatable, s);
        orva::genbyte(w.a, 2, orva::expr_relocatable | orva::expr_high, s);
        orva::genbyte(w.a, 3, orva::expr_relocatable | orva::expr_low, s);
        orva::gen_lbr(w.a, 0xF0, s);
    }
    orva::genword(w.a, 4, orva::expr_relocatable, lab);
    orva::sym* near = w.label("NEAR");
    orva::genlit(w.a, 0xD0);
    orva::genbranch(w.a, near, 0);
    orva::gen_lbr(w.a, 0xF0, lab);
    obj::Module m = w.close();  // decode_module checks the lengths exactly
    EXPECT_EQ(w.a.errcount, 0) << w.output();
    EXPECT_EQ(m.symbols.size(), 40u);
    EXPECT_EQ(m.header.nbytes, m.code.size());
    EXPECT_EQ(m.header.max_pc, segment(m).size());
    EXPECT_EQ(m.header.max_pc, 40u + 40 * 9 + 2 + 2 + 5);
}

TEST(AsmWriter, InternalConsistencyReports) {
    Writer w;
    orva::sym* t = orva::find_sym(w.a, "T", true);
    orva::gen_lbr(w.a, 0xF0, t);
    w.a.frags.back().value |= 3 << 8;  // a size code sizing never gives
    orva::add_frag(w.a, 0x3F, 0, nullptr);  // no fragment type
    w.a.keep_p = true;  // the writer runs to the end despite the errors
    EXPECT_EQ(orva::frag_gen_size(w.a, 1, 0), 0);
    orva::gen_o_close(w.a);
    std::string out = w.output();
    for (const char* message : {"Error: frag_gen_size: unknown frag type 3f\n",
                                "Error: ass_sym_values: unknown frag type 3f\n",
                                "Error: Bogus long branch size code 3\n\n",
                                "Error: compute_seg_size: unknown frag type 3f\n",
                                "Error: bogus long branch size 3\n",
                                "Error: out_frags: unknown frag type 3f\n",
                                "Error: segment output mismatch, expected 0003, got 0005\n"})
        EXPECT_NE(out.find(message), std::string::npos) << message << out;
}

}  // namespace
