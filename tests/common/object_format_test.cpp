/*
 * Checks the object module format in both directions: bytes to symbols and items, and calls on a
 * code stream back to bytes. A module is a 10-byte header, its symbols and a stream of code items.
 * Items are literal bytes, references to the segment or a symbol, or ignored bytes; references
 * become addresses when produce_segment gets a base and a symbol lookup. One example module serves
 * the decoder, the encoder and the damage test.
 */
#include <gtest/gtest.h>

#include "object_format.h"
#include "test_support.h"

using namespace orv::obj;
using orvtest::Bytes;
using orvtest::hex;
using orvtest::unhex;

namespace {

// The module of the two-symbol example program: LDAX #msg, JSR putc, RTS,
// msg: "HI",0.
const Bytes example_module = unhex(
    "FD FD 15 00 0B 00 15 00 02 00"
    "04 50 55 54 43 00 00 04 00"
    "05 53 54 41 52 54 00 00 07 00"
    "01 A9 22 08 00 01 A2 21 08 00 01 20 40 00 00 01 60 03 48 49 00");

TEST(ObjectFormat, ExampleModuleDecodesToItsItems) {
    // 10 header bytes, 19 of symbols and 21 of code. The nsbytes field says 21 and not 19 because
    // it also counts the 2-byte symbol count at the header's end; an empty module therefore has 2
    // there.
    ASSERT_EQ(example_module.size(), 50u);
    Module m = decode_module(example_module);
    EXPECT_EQ(m.header.nsbytes, 21u);
    EXPECT_EQ(m.header.max_pc, 11u);
    EXPECT_EQ(m.header.nbytes, 21u);
    ASSERT_EQ(m.symbols.size(), 2u);
    EXPECT_EQ(m.symbols[0].name, "PUTC");
    EXPECT_EQ(m.symbols[0].flags, flag_global);
    EXPECT_EQ(m.symbols[1].name, "START");
    EXPECT_EQ(m.symbols[1].flags, flag_defined | flag_relocatable | flag_global);

    auto lit = [](Bytes b) { Item i; i.kind = ItemKind::literal; i.bytes = b; return i; };
    auto seg = [](Select s, unsigned w) { Item i; i.kind = ItemKind::segment; i.select = s; i.addend = w; return i; };
    Item sym;
    sym.kind = ItemKind::symbol;
    sym.select = Select::word;
    std::vector<Item> expected = {lit({0xA9}), seg(Select::low, 8), lit({0xA2}), seg(Select::high, 8),
                                  lit({0x20}), sym, lit({0x60}), lit({0x48, 0x49, 0x00})};
    EXPECT_EQ(decode_items(m.code), expected);

    // Segment offset 8 at base 2000 is 2008, so the low item gives 08 and the high one 20. Symbol
    // 0 is looked up as 3000 and goes out low byte first, as 00 30.
    Bytes seg_bytes = produce_segment(m.code, 0x2000, [](unsigned i) { return i == 0 ? 0x3000u : 0u; });
    EXPECT_EQ(hex(seg_bytes), "A9 08 A2 20 20 00 30 60 48 49 00");
}

TEST(ObjectFormat, EncoderRebuildsExampleModule) {
    CodeStream cs;
    cs.literal({0xA9});
    cs.segment(Select::low, 8);
    cs.literal({0xA2});
    cs.segment(Select::high, 8);
    cs.literal({0x20});
    cs.symbol(Select::word, 0, 0);
    cs.literal({0x60});
    // Not joined to the RTS before it: each of these literal calls starts its own run, giving 01
    // 60 03 48 49 00. One call with the four bytes would give 04 60 48 49 00 and a different
    // module.
    cs.literal({0x48, 0x49, 0x00});
    std::vector<Symbol> syms = {{"PUTC", 0, 0x4}, {"START", 0, 0x7}};
    EXPECT_EQ(hex(encode_module(syms, cs)), hex(example_module));
}

TEST(ObjectFormat, EmptyModuleIsTenBytes) {
    EXPECT_EQ(hex(encode_module({}, CodeStream{})), "FD FD 02 00 00 00 00 00 00 00");
}

TEST(ObjectFormat, ItemByteClasses) {
    struct Case { std::uint8_t b; ItemKind kind; Select sel; unsigned lit; bool long_index; unsigned bits; };
    // Below 20 is a literal, 20 to 3F segment or ignored, and 40 and up a symbol, where 40, 80 and
    // C0 mean word, high and low. In a symbol byte, bit 20 announces a second index byte and the
    // low five bits are index bits: A1 is 101 00001, so high, long, 1. A literal length of 0 means
    // 32.
    const Case cases[] = {
        {0x00, ItemKind::literal, Select::word, 32, false, 0},
        {0x01, ItemKind::literal, Select::word, 1, false, 0},
        {0x1F, ItemKind::literal, Select::word, 31, false, 0},
        {0x20, ItemKind::segment, Select::word, 0, false, 0},
        {0x21, ItemKind::segment, Select::high, 0, false, 0},
        {0x22, ItemKind::segment, Select::low, 0, false, 0},
        {0x23, ItemKind::ignored, Select::word, 0, false, 0},
        {0x2A, ItemKind::ignored, Select::word, 0, false, 0},
        {0x3F, ItemKind::ignored, Select::word, 0, false, 0},
        {0x40, ItemKind::symbol, Select::word, 0, false, 0},
        {0x5F, ItemKind::symbol, Select::word, 0, false, 31},
        {0x60, ItemKind::symbol, Select::word, 0, true, 0},
        {0x7F, ItemKind::symbol, Select::word, 0, true, 31},
        {0x85, ItemKind::symbol, Select::high, 0, false, 5},
        {0xA1, ItemKind::symbol, Select::high, 0, true, 1},
        {0xC3, ItemKind::symbol, Select::low, 0, false, 3},
        {0xE0, ItemKind::symbol, Select::low, 0, true, 0},
        {0xFF, ItemKind::symbol, Select::low, 0, true, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.b));
        ItemClass k = classify_item(c.b);
        EXPECT_EQ(k.kind, c.kind);
        if (c.kind == ItemKind::literal) {
            EXPECT_EQ(k.literal_length, c.lit);
        }
        if (c.kind == ItemKind::segment || c.kind == ItemKind::symbol) {
            EXPECT_EQ(k.select, c.sel);
        }
        if (c.kind == ItemKind::symbol) {
            EXPECT_EQ(k.long_index, c.long_index);
            EXPECT_EQ(k.index_bits, c.bits);
        }
    }
}

TEST(ObjectFormat, StreamEdgesDecodeAndProduce) {
    // 0x2A produces nothing; 0x60 0x20 is symbol 32; 0xE1 0x02 is symbol 0x102;
    // a run of 33 literal bytes is 0x00 + 32 bytes and 0x01 + 1 byte.
    CodeStream cs;
    Bytes run(33);
    for (unsigned i = 0; i < 33; ++i) run[i] = std::uint8_t(i);
    cs.literal(run);
    EXPECT_EQ(cs.bytes()[0], 0x00);
    EXPECT_EQ(cs.bytes()[33], 0x01);
    cs.raw({0x2A});
    // 31 is the largest index that fits five bits, as 5F; 32 needs the long form 60 20, where the
    // first byte holds the upper bits.
    cs.symbol(Select::word, 31, 1);
    cs.symbol(Select::word, 32, 2);
    cs.symbol(Select::low, 0x102, 0);
    cs.segment(Select::high, 0x00FF);
    auto items = decode_items(cs.bytes());
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[2].kind, ItemKind::ignored);
    EXPECT_EQ(items[3].index, 31u);
    EXPECT_FALSE(items[3].long_index);
    EXPECT_EQ(items[4].index, 32u);
    EXPECT_TRUE(items[4].long_index);
    EXPECT_EQ(items[5].index, 0x102u);
    Bytes expected_tail = unhex("5F 01 00 60 20 02 00 E1 02 00 00 21 FF 00");
    Bytes tail(cs.bytes().end() - long(expected_tail.size()), cs.bytes().end());
    EXPECT_EQ(hex(tail), hex(expected_tail));

    // 2001 + 00FF is 2100, so the high byte is 21; adding the high bytes alone would lose the
    // carry and give 20.
    Bytes out = produce_segment(cs.bytes(), 0x2001, [](unsigned i) { return i == 0x102 ? 0x1234u : 0xFFFFu; });
    ASSERT_EQ(out.size(), 33u + 2 + 2 + 1 + 1);
    EXPECT_EQ(out.size(), cs.segment_bytes());
    // symbol 31 = 0xFFFF + 1 wraps to 0; symbol 32 = 0xFFFF + 2 wraps to 1
    EXPECT_EQ(hex(Bytes(out.begin() + 33, out.end())), "00 00 01 00 34 21");
}

TEST(ObjectFormat, CutShortStreamsAreRejected) {
    // Each stream ends inside an item: two of three literal bytes, one of two addend bytes, no
    // second index byte.
    EXPECT_THROW(decode_items(unhex("03 41 42")), format_error);
    EXPECT_THROW(decode_items(unhex("20 01")), format_error);
    EXPECT_THROW(decode_items(unhex("60")), format_error);
    Bytes cut(example_module.begin(), example_module.end() - 1);
    EXPECT_THROW(decode_module(cut), format_error);
    Bytes bad = example_module;
    bad[0] = 0xFC;
    EXPECT_THROW(decode_module(bad), format_error);
}

}  // namespace
