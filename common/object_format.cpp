#include "object_format.h"

#include <algorithm>

#include "byte_io.h"

namespace orv::obj {

ItemClass classify_item(std::uint8_t b) {
    ItemClass c;
    if (b < item_seg_word) {
        c.kind = ItemKind::literal;
        c.literal_length = b == 0 ? max_literal_run : b;
    } else if (b <= item_seg_low) {
        c.kind = ItemKind::segment;
        c.select = b == item_seg_word ? Select::word : b == item_seg_high ? Select::high : Select::low;
    } else if (b < item_sym_word) {
        c.kind = ItemKind::ignored;
    } else {
        c.kind = ItemKind::symbol;
        unsigned kind = b >> 6;  // 01 word, 10 high, 11 low
        c.select = kind == 1 ? Select::word : kind == 2 ? Select::high : Select::low;
        c.long_index = (b & item_long_index) != 0;
        c.index_bits = b & 0x1F;
    }
    return c;
}

std::uint8_t symbol_item_byte(Select select, unsigned index) {
    std::uint8_t base = select == Select::word ? item_sym_word
                        : select == Select::high ? item_sym_high
                                                 : item_sym_low;
    if (needs_index_byte(index)) return std::uint8_t(base | item_long_index | ((index >> 8) & 0x1F));
    return std::uint8_t(base | index);
}

void CodeStream::literal(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t n = std::min<std::size_t>(max_literal_run, bytes.size() - i);
        bytes_.push_back(std::uint8_t(n % max_literal_run));
        bytes_.insert(bytes_.end(), bytes.begin() + i, bytes.begin() + i + n);
        i += n;
        seg_bytes_ += unsigned(n);
    }
}

void CodeStream::segment(Select select, unsigned addend) {
    bytes_.push_back(select == Select::word ? item_seg_word
                     : select == Select::high ? item_seg_high
                                              : item_seg_low);
    append_word(bytes_, addend);
    seg_bytes_ += select == Select::word ? 2 : 1;
}

void CodeStream::symbol(Select select, unsigned index, unsigned addend) {
    bytes_.push_back(symbol_item_byte(select, index));
    if (needs_index_byte(index)) bytes_.push_back(std::uint8_t(index & 0xFF));
    append_word(bytes_, addend);
    seg_bytes_ += select == Select::word ? 2 : 1;
}

void CodeStream::raw(std::initializer_list<std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void append_symbol_entry(std::vector<std::uint8_t>& out, const Symbol& s) {
    out.push_back(std::uint8_t(s.name.size()));
    out.insert(out.end(), s.name.begin(), s.name.end());
    append_word(out, s.value);
    append_word(out, s.flags);
}

std::vector<std::uint8_t> encode_module(const std::vector<Symbol>& symbols, const CodeStream& code) {
    return encode_module(symbols, code.bytes(), code.segment_bytes());
}

std::vector<std::uint8_t> encode_module(const std::vector<Symbol>& symbols,
                                        std::span<const std::uint8_t> code, unsigned max_pc) {
    std::vector<std::uint8_t> table;
    for (const Symbol& s : symbols) append_symbol_entry(table, s);
    std::vector<std::uint8_t> out;
    append_word(out, magic);
    append_word(out, unsigned(table.size() + 2));
    append_word(out, max_pc);
    append_word(out, unsigned(code.size()));
    append_word(out, unsigned(symbols.size()));
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), code.begin(), code.end());
    return out;
}

namespace {

struct Cursor {
    std::span<const std::uint8_t> data;
    std::size_t pos = 0;
    unsigned byte() {
        if (pos >= data.size()) throw format_error("object module cut short");
        return data[pos++];
    }
    unsigned word() {
        unsigned lo = byte();
        return lo | (byte() << 8);
    }
    std::span<const std::uint8_t> block(std::size_t n) {
        if (data.size() - pos < n) throw format_error("object module cut short");
        auto s = data.subspan(pos, n);
        pos += n;
        return s;
    }
};

}  // namespace

Module decode_module(std::span<const std::uint8_t> bytes) {
    Cursor c{bytes};
    Module m;
    if (c.word() != magic) throw format_error("not an object module");
    m.header.nsbytes = c.word();
    m.header.max_pc = c.word();
    m.header.nbytes = c.word();
    m.header.nsyms = c.word();
    if (m.header.nsbytes < 2) throw format_error("symbol table length below 2");
    auto table = c.block(m.header.nsbytes - 2);
    Cursor t{table};
    for (unsigned i = 0; i < m.header.nsyms; ++i) {
        Symbol s;
        unsigned len = t.byte();
        auto name = t.block(len);
        s.name.assign(name.begin(), name.end());
        s.value = t.word();
        s.flags = t.word();
        m.symbols.push_back(std::move(s));
    }
    if (t.pos != table.size()) throw format_error("symbol table length disagrees with its entries");
    auto code = c.block(m.header.nbytes);
    m.code.assign(code.begin(), code.end());
    if (c.pos != bytes.size()) throw format_error("bytes follow the code stream");
    return m;
}

std::vector<Item> decode_items(std::span<const std::uint8_t> code) {
    Cursor c{code};
    std::vector<Item> items;
    while (c.pos < code.size()) {
        ItemClass k = classify_item(std::uint8_t(c.byte()));
        Item it;
        it.kind = k.kind;
        it.select = k.select;
        switch (k.kind) {
        case ItemKind::literal: {
            auto b = c.block(k.literal_length);
            it.bytes.assign(b.begin(), b.end());
            break;
        }
        case ItemKind::segment: it.addend = c.word(); break;
        case ItemKind::symbol:
            it.long_index = k.long_index;
            it.index = k.long_index ? (k.index_bits << 8) | c.byte() : k.index_bits;
            it.addend = c.word();
            break;
        case ItemKind::ignored: break;
        }
        items.push_back(std::move(it));
    }
    return items;
}

std::vector<std::uint8_t> produce_segment(std::span<const std::uint8_t> code, unsigned base,
                                          const std::function<unsigned(unsigned)>& value) {
    std::vector<std::uint8_t> out;
    auto emit = [&](Select sel, unsigned v) {
        v &= 0xFFFF;
        if (sel == Select::word) {
            out.push_back(std::uint8_t(v & 0xFF));
            out.push_back(std::uint8_t(v >> 8));
        } else {
            out.push_back(std::uint8_t(sel == Select::high ? v >> 8 : v & 0xFF));
        }
    };
    for (const Item& it : decode_items(code)) {
        switch (it.kind) {
        case ItemKind::literal: out.insert(out.end(), it.bytes.begin(), it.bytes.end()); break;
        case ItemKind::segment: emit(it.select, base + it.addend); break;
        case ItemKind::symbol: emit(it.select, value(it.index) + it.addend); break;
        case ItemKind::ignored: break;
        }
    }
    return out;
}

}  // namespace orv::obj
