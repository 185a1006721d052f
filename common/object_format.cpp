#include "object_format.h"

#include <algorithm>
#include <cstdio>

#include "byte_io.h"

namespace orv::obj {

ItemClass classify_item(std::uint8_t b, bool layout) {
    ItemClass c;
    if (layout && b >= item_block && b <= item_sym_zp) {
        c.kind = b == item_block ? ItemKind::block : b == item_block_end ? ItemKind::block_end : ItemKind::zeropage;
        c.select = Select::low;
    } else if (b < item_seg_word) {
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

unsigned following_bytes(const ItemClass& c) {
    switch (c.kind) {
    case ItemKind::literal: return c.literal_length;
    case ItemKind::segment: case ItemKind::block: return 2;
    case ItemKind::symbol: return c.long_index ? 3 : 2;
    case ItemKind::zeropage: return 4;
    case ItemKind::ignored: case ItemKind::block_end: break;
    }
    return 0;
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
        if (!in_block_) seg_bytes_ += unsigned(n);
    }
}

void CodeStream::segment(Select select, unsigned addend) {
    bytes_.push_back(select == Select::word ? item_seg_word
                     : select == Select::high ? item_seg_high
                                              : item_seg_low);
    append_word(bytes_, addend);
    if (!in_block_) seg_bytes_ += select == Select::word ? 2 : 1;
}

void CodeStream::symbol(Select select, unsigned index, unsigned addend) {
    bytes_.push_back(symbol_item_byte(select, index));
    if (needs_index_byte(index)) bytes_.push_back(std::uint8_t(index & 0xFF));
    append_word(bytes_, addend);
    if (!in_block_) seg_bytes_ += select == Select::word ? 2 : 1;
}

void CodeStream::block(unsigned address) {
    bytes_.push_back(item_block);
    append_word(bytes_, address);
    in_block_ = layout = true;
}

void CodeStream::block_end() {
    bytes_.push_back(item_block_end);
    in_block_ = false;
}

void CodeStream::zeropage(unsigned index, unsigned addend) {
    bytes_.push_back(item_sym_zp);
    append_word(bytes_, index);
    append_word(bytes_, addend);
    layout = true;
    if (!in_block_) seg_bytes_ += 1;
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
    bool layout = code.layout;
    for (const Symbol& s : symbols) layout = layout || (s.flags & (flag_zeropage | flag_reserve));
    return encode_module(symbols, code.bytes(), code.segment_bytes(), layout ? magic_layout : magic);
}

std::vector<std::uint8_t> encode_module(const std::vector<Symbol>& symbols,
                                        std::span<const std::uint8_t> code, unsigned max_pc, unsigned magic_word) {
    std::vector<std::uint8_t> table;
    for (const Symbol& s : symbols) append_symbol_entry(table, s);
    std::vector<std::uint8_t> out;
    append_word(out, magic_word);
    append_word(out, unsigned(table.size() + 2));
    append_word(out, max_pc);
    append_word(out, unsigned(code.size()));
    append_word(out, unsigned(symbols.size()));
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), code.begin(), code.end());
    return out;
}

namespace {

std::string format(const char* fmt, auto... args) {
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

struct Cursor {
    std::span<const std::uint8_t> data;
    std::size_t pos = 0;
    std::size_t left() const { return data.size() - pos; }
    unsigned byte() { return data[pos++]; }
    unsigned word() {
        unsigned w = word_at(data.data() + pos);
        pos += 2;
        return w;
    }
    std::span<const std::uint8_t> block(std::size_t n) {
        auto s = data.subspan(pos, n);
        pos += n;
        return s;
    }
};

// Entries of a symbol table; returns the problem, if any.
std::string read_symbols(std::span<const std::uint8_t> table, unsigned count, std::vector<Symbol>& out) {
    Cursor t{table};
    for (unsigned i = 0; i < count; ++i) {
        if (t.left() < 1 || t.left() < entry_overhead + t.data[t.pos])
            return format("symbol table entry %u runs past the end of the symbol table", i);
        Symbol s;
        auto name = t.block(t.byte());
        s.name.assign(name.begin(), name.end());
        s.value = t.word();
        s.flags = t.word();
        out.push_back(std::move(s));
    }
    if (t.left() != 0)
        return format("symbol table has %zu bytes left over after its %u entries", t.left(), count);
    return "";
}

}  // namespace

ModuleReading read_module(std::span<const std::uint8_t> bytes) {
    ModuleReading r;
    Module& m = r.module;
    Cursor c{bytes};
    if (c.left() >= 2 && !module_magic_p(word_at(bytes.data()))) {
        r.problem = format("not an object module: first word %04X", word_at(bytes.data()));
        return r;
    }
    m.layout = c.left() >= 2 && word_at(bytes.data()) == magic_layout;
    if (c.left() < header_size) {
        r.problem = format("object header cut short: %zu of %zu bytes", c.left(), header_size);
        return r;
    }
    c.word();
    m.header.nsbytes = c.word();
    m.header.max_pc = c.word();
    m.header.nbytes = c.word();
    m.header.nsyms = c.word();
    r.header_complete = true;
    if (m.header.nsbytes < 2) {
        r.problem = format("seg_nsbytes is %u, below 2", m.header.nsbytes);
        return r;
    }
    std::size_t table_size = m.header.nsbytes - 2;
    std::size_t present = std::min(table_size, c.left());
    std::string bad = read_symbols(c.block(present), m.header.nsyms, m.symbols);
    if (present < table_size) {
        r.problem = format("symbol table cut short: %zu of %zu bytes", present, table_size);
        return r;
    }
    present = std::min<std::size_t>(m.header.nbytes, c.left());
    auto code = c.block(present);
    m.code.assign(code.begin(), code.end());
    if (!bad.empty())
        r.problem = bad;
    else if (present < m.header.nbytes)
        r.problem = format("code stream cut short: %zu of %u bytes", present, m.header.nbytes);
    else if (c.left() != 0)
        r.problem = format("%zu bytes follow the code stream", c.left());
    return r;
}

Module decode_module(std::span<const std::uint8_t> bytes) {
    ModuleReading r = read_module(bytes);
    if (!r.problem.empty()) throw format_error(r.problem);
    return std::move(r.module);
}

unsigned stream_bytes(const Item& it) {
    switch (it.kind) {
    case ItemKind::literal: return 1 + unsigned(it.bytes.size());
    case ItemKind::segment: return 3;
    case ItemKind::symbol: return it.long_index ? 4 : 3;
    case ItemKind::block: return 3;
    case ItemKind::zeropage: return 5;
    case ItemKind::ignored: case ItemKind::block_end: break;
    }
    return 1;
}

ItemsReading read_items(std::span<const std::uint8_t> code, bool layout) {
    Cursor c{code};
    ItemsReading r;
    while (c.left() > 0) {
        std::size_t at = c.pos;
        ItemClass k = classify_item(std::uint8_t(c.byte()), layout);
        Item it;
        it.kind = k.kind;
        it.select = k.select;
        it.long_index = k.kind == ItemKind::symbol && k.long_index;
        std::size_t need = following_bytes(k);
        if (c.left() < need) {
            r.problem = format("item %02X at code stream offset %04zX runs past the end of the code stream",
                               code[at], at);
            break;
        }
        switch (k.kind) {
        case ItemKind::literal: {
            auto b = c.block(k.literal_length);
            it.bytes.assign(b.begin(), b.end());
            break;
        }
        case ItemKind::segment: it.addend = c.word(); break;
        case ItemKind::symbol:
            it.index = k.long_index ? (k.index_bits << 8) | c.byte() : k.index_bits;
            it.addend = c.word();
            break;
        case ItemKind::block: it.addend = c.word(); break;
        case ItemKind::zeropage:
            it.index = c.word();
            it.addend = c.word();
            break;
        case ItemKind::ignored: case ItemKind::block_end: break;
        }
        r.items.push_back(std::move(it));
    }
    return r;
}

std::vector<Item> decode_items(std::span<const std::uint8_t> code, bool layout) {
    ItemsReading r = read_items(code, layout);
    if (!r.problem.empty()) throw format_error(r.problem);
    return std::move(r.items);
}

BlocksReading find_blocks(const std::vector<Item>& items) {
    BlocksReading r;
    bool open = false;
    for (std::size_t k = 0; k < items.size(); ++k) {
        const Item& it = items[k];
        if (it.kind == ItemKind::block) {
            if (open) {
                r.problem = format("a fixed block at $%04X begins inside the block at $%04X", it.addend,
                                   r.blocks.back().address);
                return r;
            }
            open = true;
            r.blocks.push_back({it.addend, 0, k + 1, k + 1});
        } else if (it.kind == ItemKind::block_end) {
            if (!open) {
                r.problem = "a fixed block's end item with no block open";
                return r;
            }
            open = false;
            r.blocks.back().end_item = k;
        } else if (open) {
            FixedBlock& b = r.blocks.back();
            b.size += produced_bytes(it);
            if (b.address + b.size > 0x10000) {
                r.problem = format("the fixed block at $%04X runs past $FFFF", b.address);
                return r;
            }
        }
    }
    if (open) r.problem = format("the fixed block at $%04X has no end item", r.blocks.back().address);
    return r;
}

std::string check_items(const Module& m, const std::vector<Item>& items) {
    unsigned offset = 0;
    bool in_block = false;
    for (const Item& it : items) {
        if ((it.kind == ItemKind::symbol || it.kind == ItemKind::zeropage) && it.index >= m.symbols.size())
            return format("symbol item at segment offset %04X names entry %u, beyond the %zu entries of the "
                          "symbol table",
                          offset, it.index, m.symbols.size());
        if (it.kind == ItemKind::block || it.kind == ItemKind::block_end) in_block = it.kind == ItemKind::block;
        if (!in_block) offset += produced_bytes(it);
    }
    if (m.layout) {
        BlocksReading b = find_blocks(items);
        if (!b.problem.empty()) return b.problem;
    }
    if (offset != m.header.max_pc)
        return format("the code stream produces %u bytes, but seg_max_pc is %u", offset, m.header.max_pc);
    return "";
}

namespace {

void produce_item(std::vector<std::uint8_t>& out, const Item& it, unsigned base,
                  const std::function<unsigned(unsigned)>& value) {
    auto emit = [&](Select sel, unsigned v) {
        v &= 0xFFFF;
        if (sel == Select::word) {
            out.push_back(std::uint8_t(v & 0xFF));
            out.push_back(std::uint8_t(v >> 8));
        } else {
            out.push_back(std::uint8_t(sel == Select::high ? v >> 8 : v & 0xFF));
        }
    };
    switch (it.kind) {
    case ItemKind::literal: out.insert(out.end(), it.bytes.begin(), it.bytes.end()); break;
    case ItemKind::segment: emit(it.select, base + it.addend); break;
    case ItemKind::symbol: case ItemKind::zeropage: emit(it.select, value(it.index) + it.addend); break;
    case ItemKind::ignored: case ItemKind::block: case ItemKind::block_end: break;
    }
}

}  // namespace

std::vector<std::uint8_t> produce_segment(std::span<const std::uint8_t> code, unsigned base,
                                          const std::function<unsigned(unsigned)>& value, bool layout) {
    std::vector<std::uint8_t> out;
    bool in_block = false;
    for (const Item& it : decode_items(code, layout)) {
        if (it.kind == ItemKind::block || it.kind == ItemKind::block_end) in_block = it.kind == ItemKind::block;
        if (!in_block) produce_item(out, it, base, value);
    }
    return out;
}

std::vector<std::uint8_t> produce_items(const std::vector<Item>& items, std::size_t first, std::size_t end,
                                        unsigned base, const std::function<unsigned(unsigned)>& value) {
    std::vector<std::uint8_t> out;
    for (std::size_t k = first; k < end; ++k) produce_item(out, items[k], base, value);
    return out;
}

}  // namespace orv::obj
