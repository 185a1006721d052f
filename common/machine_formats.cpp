#include "machine_formats.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "ines_format.h"

namespace orv::fmt {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr unsigned record_size = 16;  // data bytes per Intel HEX or S-record line
constexpr unsigned run_address = 0x02E0;  // where an Atari executable keeps its start address

void put_hex(Bytes& out, unsigned byte) {
    static const char digits[] = "0123456789ABCDEF";
    out.push_back(std::uint8_t(digits[(byte >> 4) & 15]));
    out.push_back(std::uint8_t(digits[byte & 15]));
}

void end_line(Bytes& out, bool crlf) {
    if (crlf) out.push_back('\r');
    out.push_back('\n');
}

// One Intel HEX record: count, address, type, data, and the two's
// complement of their sum.
void ihex_record(Bytes& out, unsigned type, unsigned address, std::span<const std::uint8_t> data, bool crlf) {
    out.push_back(':');
    unsigned sum = unsigned(data.size()) + (address >> 8) + (address & 0xFF) + type;
    put_hex(out, unsigned(data.size()));
    put_hex(out, address >> 8);
    put_hex(out, address & 0xFF);
    put_hex(out, type);
    for (std::uint8_t b : data) {
        put_hex(out, b);
        sum += b;
    }
    put_hex(out, (0x100 - (sum & 0xFF)) & 0xFF);
    end_line(out, crlf);
}

// One S-record with a 16-bit address: the count covers address, data and
// checksum; the checksum is the ones' complement of their sum.
void srec_record(Bytes& out, char type, unsigned address, std::span<const std::uint8_t> data, bool crlf) {
    out.push_back('S');
    out.push_back(std::uint8_t(type));
    unsigned count = unsigned(data.size()) + 3;
    unsigned sum = count + (address >> 8) + (address & 0xFF);
    put_hex(out, count);
    put_hex(out, address >> 8);
    put_hex(out, address & 0xFF);
    for (std::uint8_t b : data) {
        put_hex(out, b);
        sum += b;
    }
    put_hex(out, ~sum & 0xFF);
    end_line(out, crlf);
}

void put_word(Bytes& out, unsigned w) {
    out.push_back(std::uint8_t(w));
    out.push_back(std::uint8_t(w >> 8));
}

Bytes encode_ihex(std::span<const Segment> pieces, unsigned start, bool crlf) {
    Bytes out;
    for (const Segment& p : pieces) {
        std::span<const std::uint8_t> bytes = p.bytes;
        for (std::size_t at = 0; at < bytes.size(); at += record_size)
            ihex_record(out, 0x00, unsigned(p.address + at) & 0xFFFF,
                        bytes.subspan(at, std::min<std::size_t>(record_size, bytes.size() - at)), crlf);
    }
    const std::uint8_t start_bytes[4] = {0, 0, std::uint8_t(start >> 8), std::uint8_t(start)};
    ihex_record(out, 0x05, 0, start_bytes, crlf);
    ihex_record(out, 0x01, 0, {}, crlf);
    return out;
}

Bytes encode_srec(std::span<const Segment> pieces, unsigned start, std::string_view name, bool crlf) {
    Bytes out;
    // The header's data is the name, as far as one record holds it.
    std::string_view header = name.substr(0, 252);
    srec_record(out, '0', 0, std::span(reinterpret_cast<const std::uint8_t*>(header.data()), header.size()), crlf);
    unsigned records = 0;
    for (const Segment& p : pieces) {
        std::span<const std::uint8_t> bytes = p.bytes;
        for (std::size_t at = 0; at < bytes.size(); at += record_size, ++records)
            srec_record(out, '1', unsigned(p.address + at) & 0xFFFF,
                        bytes.subspan(at, std::min<std::size_t>(record_size, bytes.size() - at)), crlf);
    }
    srec_record(out, '5', records, {}, crlf);
    srec_record(out, '9', start, {}, crlf);
    return out;
}

Bytes encode_xex(std::span<const Segment> pieces, unsigned start) {
    Bytes out = {0xFF, 0xFF};
    for (const Segment& p : pieces) {
        if (p.bytes.empty()) continue;
        put_word(out, p.address);
        put_word(out, unsigned(p.address + p.bytes.size() - 1));
        out.insert(out.end(), p.bytes.begin(), p.bytes.end());
    }
    put_word(out, run_address);
    put_word(out, run_address + 1);
    put_word(out, start);
    return out;
}

std::string problem_text(const char* format, auto... args) {
    char buf[160];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

// Adds a segment, refusing one that runs past $FFFF.
bool add_segment(Loaded& r, unsigned address, Bytes bytes, const std::string& where) {
    if (address + bytes.size() > 0x10000) {
        r.problem = problem_text("%s%zu bytes from $%04X run past $FFFF", where.c_str(), bytes.size(), address);
        return false;
    }
    r.segments.push_back({address, std::move(bytes)});
    return true;
}

// The addresses the data records of a text format have loaded so far: a
// record that loads an address again makes the file mean two programs.
struct Loads {
    std::vector<bool> taken = std::vector<bool>(0x10000);
};

bool add_record(Loaded& r, Loads& loads, unsigned address, Bytes bytes, const std::string& where) {
    if (address + bytes.size() <= 0x10000)
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (loads.taken[address + i]) {
                r.problem = problem_text("%s$%04X is loaded by an earlier record too", where.c_str(),
                                         unsigned(address + i));
                return false;
            }
            loads.taken[address + i] = true;
        }
    return add_segment(r, address, std::move(bytes), where);
}

Loaded decode_prg(std::span<const std::uint8_t> file) {
    Loaded r;
    if (file.size() < 2) {
        r.problem = "PRG file cut short: no load address";
        return r;
    }
    const unsigned address = file[0] | unsigned(file[1]) << 8;
    if (add_segment(r, address, Bytes(file.begin() + 2, file.end()), "")) r.start = address;
    return r;
}

Loaded decode_xex(std::span<const std::uint8_t> file) {
    Loaded r;
    std::size_t at = 0;
    auto word = [&](std::size_t p) { return unsigned(file[p]) | unsigned(file[p + 1]) << 8; };
    if (file.size() < 2 || word(0) != 0xFFFF) {
        r.problem = "not an Atari executable: it does not begin with FF FF";
        return r;
    }
    std::optional<unsigned> run;
    while (at < file.size()) {
        if (at + 2 <= file.size() && word(at) == 0xFFFF) at += 2;
        if (at + 4 > file.size()) {
            r.problem = problem_text("segment header cut short at offset %zu", at);
            return r;
        }
        const unsigned first = word(at), last = word(at + 2);
        at += 4;
        if (last < first) {
            r.problem = problem_text("segment at offset %zu ends at $%04X before its start $%04X", at - 4, last, first);
            return r;
        }
        const std::size_t n = last - first + 1;
        if (at + n > file.size()) {
            r.problem = problem_text("segment $%04X-$%04X cut short", first, last);
            return r;
        }
        Bytes bytes(file.begin() + long(at), file.begin() + long(at + n));
        if (first <= run_address && last >= run_address + 1)
            run = bytes[run_address - first] | unsigned(bytes[run_address + 1 - first]) << 8;
        add_segment(r, first, std::move(bytes), "");
        at += n;
    }
    if (run)
        r.start = run;
    else if (!r.segments.empty())
        r.start = r.segments.front().address;
    return r;
}

// The lines of a text format, each without its line end; blank lines are
// left out, with their numbers kept.
struct TextLine {
    unsigned number;
    std::string_view text;
};
std::vector<TextLine> text_lines(std::span<const std::uint8_t> file) {
    std::vector<TextLine> lines;
    std::string_view all(reinterpret_cast<const char*>(file.data()), file.size());
    unsigned number = 0;
    while (!all.empty()) {
        ++number;
        std::size_t end = all.find('\n');
        std::string_view line = all.substr(0, end);
        all.remove_prefix(end == std::string_view::npos ? all.size() : end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        if (!line.empty()) lines.push_back({number, line});
    }
    return lines;
}

// The bytes of a record's hex digits, or nullopt when one is not a digit or
// their number is odd.
std::optional<Bytes> hex_bytes(std::string_view digits) {
    if (digits.size() % 2) return std::nullopt;
    Bytes out;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        unsigned v = 0;
        for (char c : digits.substr(i, 2)) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
            v = v * 16 + unsigned(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
        }
        out.push_back(std::uint8_t(v));
    }
    return out;
}

Loaded decode_ihex(std::span<const std::uint8_t> file) {
    Loaded r;
    Loads loads;
    bool ended = false;
    for (const TextLine& line : text_lines(file)) {
        const std::string where = "line " + std::to_string(line.number) + ": ";
        if (ended) {
            r.problem = where + "a record after the end-of-file record";
            return r;
        }
        std::optional<Bytes> rec = line.text[0] == ':' ? hex_bytes(line.text.substr(1)) : std::nullopt;
        if (!rec || rec->size() < 5 || rec->size() != std::size_t((*rec)[0]) + 5) {
            r.problem = where + "not an Intel HEX record";
            return r;
        }
        unsigned sum = 0;
        for (std::uint8_t b : *rec) sum += b;
        if (sum & 0xFF) {
            r.problem = where + "checksum mismatch";
            return r;
        }
        const unsigned address = unsigned((*rec)[1]) << 8 | (*rec)[2], type = (*rec)[3];
        Bytes data(rec->begin() + 4, rec->end() - 1);
        auto data_word = [&](std::size_t i) { return unsigned(data[i]) << 8 | data[i + 1]; };
        switch (type) {
        case 0x00:
            if (!add_record(r, loads, address, std::move(data), where)) return r;
            break;
        case 0x01: ended = true; break;
        case 0x02:
        case 0x04:
            if (data.size() != 2 || data_word(0) != 0) {
                r.problem = where + "an address beyond $FFFF";
                return r;
            }
            break;
        case 0x03:
        case 0x05:
            if (data.size() != 4) {
                r.problem = where + "a start address record of the wrong length";
                return r;
            }
            r.start = type == 0x03 ? (data_word(0) * 16 + data_word(2)) : (data_word(0) << 16 | data_word(2));
            if (*r.start > 0xFFFF) {
                r.problem = where + "a start address beyond $FFFF";
                return r;
            }
            break;
        default: r.problem = where + problem_text("unknown record type %02X", type); return r;
        }
    }
    if (!ended) r.problem = "no end-of-file record";
    return r;
}

Loaded decode_srec(std::span<const std::uint8_t> file) {
    Loaded r;
    Loads loads;
    for (const TextLine& line : text_lines(file)) {
        const std::string where = "line " + std::to_string(line.number) + ": ";
        const char type = line.text.size() >= 2 && line.text[0] == 'S' ? line.text[1] : 0;
        std::optional<Bytes> rec = type ? hex_bytes(line.text.substr(2)) : std::nullopt;
        if (!rec || rec->size() < 3 || rec->size() != std::size_t((*rec)[0]) + 1 || type < '0' || type > '9' ||
            type == '4') {
            r.problem = where + "not an S-record";
            return r;
        }
        unsigned sum = 0;
        for (std::uint8_t b : *rec) sum += b;
        if ((sum & 0xFF) != 0xFF) {
            r.problem = where + "checksum mismatch";
            return r;
        }
        // Address bytes: 2 for S0, S1, S5, S9; 3 for S2, S6, S8; 4 for S3, S7.
        const std::size_t alen = (type == '2' || type == '6' || type == '8') ? 3 : (type == '3' || type == '7') ? 4 : 2;
        if (rec->size() < 2 + alen) {
            r.problem = where + "record too short for its address";
            return r;
        }
        unsigned address = 0;
        for (std::size_t i = 0; i < alen; ++i) address = address << 8 | (*rec)[1 + i];
        Bytes data(rec->begin() + long(1 + alen), rec->end() - 1);
        if (type >= '1' && type <= '3') {
            if (address > 0xFFFF) {
                r.problem = where + "an address beyond $FFFF";
                return r;
            }
            if (!add_record(r, loads, address, std::move(data), where)) return r;
        } else if (type >= '7') {
            if (address > 0xFFFF) {
                r.problem = where + "a start address beyond $FFFF";
                return r;
            }
            r.start = address;
        }
    }
    return r;
}

}  // namespace

std::optional<Format> parse_format(std::string_view name) {
    for (const FormatName& f : formats) {
        std::string_view n = f.name;
        if (n.size() == name.size() &&
            std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
            return f.format;
    }
    return std::nullopt;
}

const char* format_name(Format f) {
    for (const FormatName& n : formats)
        if (n.format == f) return n.name;
    return "";
}

const char* format_extension(Format f) {
    for (const FormatName& n : formats)
        if (n.format == f) return n.extension;
    return "";
}

std::string known_formats() {
    std::string s;
    for (const FormatName& f : formats) {
        if (!s.empty()) s += ", ";
        s += f.name;
    }
    return s;
}

std::vector<std::uint8_t> encode(Format f, unsigned base, std::span<const std::uint8_t> bytes, std::string_view name,
                                 bool crlf) {
    const Segment one[1] = {{base, Bytes(bytes.begin(), bytes.end())}};
    return encode_pieces(f, one, base, name, crlf, 0);
}

Segment span_pieces(std::span<const Segment> pieces, unsigned fill) {
    Segment all;
    if (pieces.empty()) return all;
    all.address = pieces.front().address;
    for (const Segment& p : pieces) {
        all.bytes.resize(p.address - all.address, std::uint8_t(fill));
        all.bytes.insert(all.bytes.end(), p.bytes.begin(), p.bytes.end());
    }
    return all;
}

std::vector<Segment> join_pieces(std::span<const Segment> pieces) {
    std::vector<Segment> runs;
    for (const Segment& p : pieces) {
        if (p.bytes.empty()) continue;
        if (!runs.empty() && runs.back().address + runs.back().bytes.size() == p.address)
            runs.back().bytes.insert(runs.back().bytes.end(), p.bytes.begin(), p.bytes.end());
        else
            runs.push_back(p);
    }
    return runs;
}

std::vector<std::uint8_t> encode_pieces(Format f, std::span<const Segment> pieces, unsigned start,
                                        std::string_view name, bool crlf, unsigned fill) {
    switch (f) {
    case Format::raw: return span_pieces(pieces, fill).bytes;
    case Format::prg: {
        Segment all = span_pieces(pieces, fill);
        Bytes out;
        put_word(out, all.address);
        out.insert(out.end(), all.bytes.begin(), all.bytes.end());
        return out;
    }
    case Format::ihex: return encode_ihex(pieces, start, crlf);
    case Format::srec: return encode_srec(pieces, start, name, crlf);
    case Format::xex: return encode_xex(pieces, start);
    case Format::image:
    case Format::ines: break;
    }
    return {};
}

std::optional<Format> detect(std::span<const std::uint8_t> file) {
    if (file.size() >= 2 && file[0] == 0x80 && file[1] == 0x08) return Format::image;
    if (file.size() >= 2 && file[0] == 0xFF && file[1] == 0xFF) return Format::xex;
    if (!file.empty() && file[0] == ':') return Format::ihex;
    if (file.size() >= 2 && file[0] == 'S' && file[1] >= '0' && file[1] <= '9') return Format::srec;
    if (file.size() >= 4 && std::equal(ines::magic, ines::magic + 4, file.begin())) return Format::ines;
    return std::nullopt;
}

Loaded decode(Format f, std::span<const std::uint8_t> file) {
    switch (f) {
    case Format::prg: return decode_prg(file);
    case Format::ihex: return decode_ihex(file);
    case Format::srec: return decode_srec(file);
    case Format::xex: return decode_xex(file);
    case Format::ines: return ines::decode(file);
    case Format::image:
    case Format::raw: break;
    }
    Loaded r;
    r.problem = std::string("no reader for ") + format_name(f) + " files here";
    return r;
}

}  // namespace orv::fmt
