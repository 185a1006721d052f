// The object module format: a 10-byte header, a symbol table and a code
// stream of items. Shared by the assembler (writer), the linker (reader) and
// the tests (both).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv::obj {

inline constexpr unsigned magic = 0xFDFD;
// A module that places bytes at fixed addresses or reserves memory begins
// with FD FE instead: readers that know only FD FD refuse it by its first
// word rather than misread it. Everything else of an FD FD module keeps its
// meaning; the flags and items below exist only in FD FE modules.
inline constexpr unsigned magic_layout = 0xFEFD;
inline bool module_magic_p(unsigned word) { return word == magic || word == magic_layout; }
inline constexpr std::size_t header_size = 10;

// Symbol flags.
inline constexpr unsigned flag_defined = 0x1;
inline constexpr unsigned flag_relocatable = 0x2;
inline constexpr unsigned flag_global = 0x4;
inline constexpr unsigned flag_absolute = 0x8;
// FD FE modules only. zeropage: the name's address is below $100 (a .zp
// reservation, or an import declared with .globlzp). reserve: the entry
// reserves value bytes, of zero page with zeropage, else of uninitialised
// data; the linker gives the name its address (the defined bit is clear).
inline constexpr unsigned flag_zeropage = 0x10;
inline constexpr unsigned flag_reserve = 0x20;

// Item bytes.
inline constexpr unsigned max_literal_run = 32;  // written as item byte 0x00
inline constexpr std::uint8_t item_seg_word = 0x20;
inline constexpr std::uint8_t item_seg_high = 0x21;
inline constexpr std::uint8_t item_seg_low = 0x22;
inline constexpr std::uint8_t item_ignored_first = 0x23;
// FD FE modules only: a fixed block (the address word follows; the items up
// to its end item produce bytes at that address, not in the segment), its
// end, and a checked zero-page byte (index word, addend word: the byte
// value(i) + w, which must lie below $100).
inline constexpr std::uint8_t item_block = 0x23;
inline constexpr std::uint8_t item_block_end = 0x24;
inline constexpr std::uint8_t item_sym_zp = 0x25;
inline constexpr std::uint8_t item_ignored_last = 0x3F;
inline constexpr std::uint8_t item_sym_word = 0x40;
inline constexpr std::uint8_t item_sym_high = 0x80;
inline constexpr std::uint8_t item_sym_low = 0xC0;
inline constexpr std::uint8_t item_long_index = 0x20;  // bit 5 of a symbol item

// Limits of the format.
inline constexpr unsigned short_index_limit = 32;  // indexes below use the short form
inline constexpr unsigned max_symbols = 8192;      // 13-bit indexes
inline constexpr std::size_t max_name_length = 255;
inline constexpr std::size_t entry_overhead = 5;   // length byte, value, flags

struct Header {
    unsigned nsbytes = 2;  // symbol table bytes + 2
    unsigned max_pc = 0;   // segment bytes the code stream produces
    unsigned nbytes = 0;   // code stream bytes
    unsigned nsyms = 0;    // symbol table entries
};

struct Symbol {
    std::string name;
    unsigned value = 0;
    unsigned flags = 0;
};

enum class ItemKind { literal, segment, symbol, ignored, block, block_end, zeropage };
enum class Select { word, high, low };

// What an item byte announces.
struct ItemClass {
    ItemKind kind = ItemKind::ignored;
    Select select = Select::word;  // segment and symbol items
    unsigned literal_length = 0;   // literal runs: 1 to 32
    bool long_index = false;       // symbol items: an index byte follows
    unsigned index_bits = 0;       // symbol items: bits 4-0 of the item byte
};

// layout: the item byte of an FD FE module, where 0x23 to 0x25 have a meaning.
ItemClass classify_item(std::uint8_t item_byte, bool layout = false);
// Bytes that follow the item byte.
unsigned following_bytes(const ItemClass& c);

// Segment bytes an item of this class produces.
inline unsigned produced_bytes(const ItemClass& c) {
    switch (c.kind) {
    case ItemKind::literal: return c.literal_length;
    case ItemKind::ignored: case ItemKind::block: case ItemKind::block_end: return 0;
    case ItemKind::zeropage: return 1;
    default: return c.select == Select::word ? 2 : 1;
    }
}

// One decoded item.
struct Item {
    ItemKind kind = ItemKind::ignored;
    Select select = Select::word;
    std::vector<std::uint8_t> bytes;  // literal runs
    unsigned addend = 0;              // segment, symbol and zero-page items; a block: its address
    unsigned index = 0;               // symbol and zero-page items
    bool long_index = false;
    bool operator==(const Item&) const = default;
};

// Segment bytes an item produces.
inline unsigned produced_bytes(const Item& it) {
    switch (it.kind) {
    case ItemKind::literal: return unsigned(it.bytes.size());
    case ItemKind::ignored: case ItemKind::block: case ItemKind::block_end: return 0;
    case ItemKind::zeropage: return 1;
    default: return it.select == Select::word ? 2 : 1;
    }
}

// Thrown by the decoders for a module that is cut short or inconsistent.
struct format_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Builds a code stream item by item, counting its segment bytes.
class CodeStream {
public:
    // Literal bytes, split into runs of at most 32.
    void literal(std::span<const std::uint8_t> bytes);
    void literal(std::initializer_list<std::uint8_t> bytes) {
        literal(std::span<const std::uint8_t>(bytes.begin(), bytes.size()));
    }
    void segment(Select select, unsigned addend);
    // Symbol item; the long-index form is used for index 32 and above.
    void symbol(Select select, unsigned index, unsigned addend);
    // FD FE modules: a fixed block at address, its end (the bytes between
    // count as the block's, not the segment's), a checked zero-page byte.
    void block(unsigned address);
    void block_end();
    void zeropage(unsigned index, unsigned addend);
    // Any bytes at all (for damaged or unusual streams); counts nothing.
    void raw(std::initializer_list<std::uint8_t> bytes);

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    unsigned segment_bytes() const { return seg_bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    unsigned seg_bytes_ = 0;
    bool in_block_ = false;
public:
    bool layout = false;  // an FD FE item was added
};

// Item byte of a symbol item, and whether an index byte follows.
std::uint8_t symbol_item_byte(Select select, unsigned index);
inline bool needs_index_byte(unsigned index) { return index >= short_index_limit; }

// The bytes of one symbol table entry (5 + L).
void append_symbol_entry(std::vector<std::uint8_t>& out, const Symbol& s);

// A complete module. The header is computed from the parts, with
// seg_max_pc taken from the code stream unless max_pc_override is given.
std::vector<std::uint8_t> encode_module(const std::vector<Symbol>& symbols, const CodeStream& code);
std::vector<std::uint8_t> encode_module(const std::vector<Symbol>& symbols,
                                        std::span<const std::uint8_t> code, unsigned max_pc,
                                        unsigned magic_word = magic);

struct Module {
    Header header;
    bool layout = false;  // an FD FE module
    std::vector<Symbol> symbols;
    std::vector<std::uint8_t> code;  // the raw code stream
};

// A module read as far as its bytes go, for readers that show damaged files:
// everything read before the first problem is kept, and problem says what is
// wrong (empty when the module is whole). code holds the code stream bytes
// that are present.
struct ModuleReading {
    Module module;
    bool header_complete = false;
    std::string problem;
};
ModuleReading read_module(std::span<const std::uint8_t> bytes);

// Parses a whole module; throws format_error when it is cut short, its magic
// is wrong, or bytes follow it.
Module decode_module(std::span<const std::uint8_t> bytes);

// Bytes an item takes in the code stream, its item byte included.
unsigned stream_bytes(const Item& item);

// The items of a code stream up to the first one that runs past its end;
// problem describes that one (empty when the stream is whole).
struct ItemsReading {
    std::vector<Item> items;
    std::string problem;
};
ItemsReading read_items(std::span<const std::uint8_t> code, bool layout = false);

// Items of a code stream; throws format_error when an item runs past its end.
std::vector<Item> decode_items(std::span<const std::uint8_t> code, bool layout = false);

// A fixed block of an FD FE module: its address, its bytes (produced by the
// items between its block item and its end item) and where they start among
// the items.
struct FixedBlock {
    unsigned address = 0;
    unsigned size = 0;
    std::size_t first_item = 0, end_item = 0;  // [first, end) in the item list
};
// The fixed blocks of an item list, in order; problem says what is wrong
// (a block inside a block, an end with no block, an unclosed block, bytes
// past $FFFF).
struct BlocksReading {
    std::vector<FixedBlock> blocks;
    std::string problem;
};
BlocksReading find_blocks(const std::vector<Item>& items);

// What breaks the invariants between a module's header, symbol table and
// items: a symbol item naming an entry beyond the table, or items producing
// another number of segment bytes than seg_max_pc. Empty when they agree.
std::string check_items(const Module& m, const std::vector<Item>& items);

// The segment bytes a code stream produces at base, with value(i) the final
// value of symbol i. Throws format_error for a cut-short stream.
// The bytes of fixed blocks are left out (see produce_block).
std::vector<std::uint8_t> produce_segment(std::span<const std::uint8_t> code, unsigned base,
                                          const std::function<unsigned(unsigned)>& value, bool layout = false);
// The bytes of the items [first, end) at base (a fixed block's).
std::vector<std::uint8_t> produce_items(const std::vector<Item>& items, std::size_t first, std::size_t end,
                                        unsigned base, const std::function<unsigned(unsigned)>& value);

}  // namespace orv::obj
