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
inline constexpr std::size_t header_size = 10;

// Symbol flags.
inline constexpr unsigned flag_defined = 0x1;
inline constexpr unsigned flag_relocatable = 0x2;
inline constexpr unsigned flag_global = 0x4;
inline constexpr unsigned flag_absolute = 0x8;

// Item bytes.
inline constexpr unsigned max_literal_run = 32;  // written as item byte 0x00
inline constexpr std::uint8_t item_seg_word = 0x20;
inline constexpr std::uint8_t item_seg_high = 0x21;
inline constexpr std::uint8_t item_seg_low = 0x22;
inline constexpr std::uint8_t item_ignored_first = 0x23;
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

enum class ItemKind { literal, segment, symbol, ignored };
enum class Select { word, high, low };

// What an item byte announces.
struct ItemClass {
    ItemKind kind = ItemKind::ignored;
    Select select = Select::word;  // segment and symbol items
    unsigned literal_length = 0;   // literal runs: 1 to 32
    bool long_index = false;       // symbol items: an index byte follows
    unsigned index_bits = 0;       // symbol items: bits 4-0 of the item byte
};

ItemClass classify_item(std::uint8_t item_byte);

// Segment bytes an item of this class produces.
inline unsigned produced_bytes(const ItemClass& c) {
    switch (c.kind) {
    case ItemKind::literal: return c.literal_length;
    case ItemKind::ignored: return 0;
    default: return c.select == Select::word ? 2 : 1;
    }
}

// One decoded item.
struct Item {
    ItemKind kind = ItemKind::ignored;
    Select select = Select::word;
    std::vector<std::uint8_t> bytes;  // literal runs
    unsigned addend = 0;              // segment and symbol items
    unsigned index = 0;               // symbol items
    bool long_index = false;
    bool operator==(const Item&) const = default;
};

// Segment bytes an item produces.
inline unsigned produced_bytes(const Item& it) {
    switch (it.kind) {
    case ItemKind::literal: return unsigned(it.bytes.size());
    case ItemKind::ignored: return 0;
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
    // Any bytes at all (for damaged or unusual streams); counts nothing.
    void raw(std::initializer_list<std::uint8_t> bytes);

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    unsigned segment_bytes() const { return seg_bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    unsigned seg_bytes_ = 0;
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
                                        std::span<const std::uint8_t> code, unsigned max_pc);

struct Module {
    Header header;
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
ItemsReading read_items(std::span<const std::uint8_t> code);

// Items of a code stream; throws format_error when an item runs past its end.
std::vector<Item> decode_items(std::span<const std::uint8_t> code);

// What breaks the invariants between a module's header, symbol table and
// items: a symbol item naming an entry beyond the table, or items producing
// another number of segment bytes than seg_max_pc. Empty when they agree.
std::string check_items(const Module& m, const std::vector<Item>& items);

// The segment bytes a code stream produces at base, with value(i) the final
// value of symbol i. Throws format_error for a cut-short stream.
std::vector<std::uint8_t> produce_segment(std::span<const std::uint8_t> code, unsigned base,
                                          const std::function<unsigned(unsigned)>& value);

}  // namespace orv::obj
