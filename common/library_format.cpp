#include "library_format.h"

#include <algorithm>

#include "byte_io.h"

namespace orv::lib {

std::string trim_name(const NameField& field) {
    std::string out;
    for (std::uint8_t c : field) {
        if (c == ' ') break;
        out.push_back(char(c));
    }
    return out;
}

NameField pad_name(std::string_view name) {
    NameField f;
    f.fill(' ');
    for (std::size_t i = 0; i < name.size() && i < name_size; ++i) f[i] = std::uint8_t(name[i]);
    return f;
}

std::uint64_t member_offset(const std::vector<DirEntry>& dir, std::size_t k) {
    std::uint64_t pos = header_size + dir_entry_size * dir.size();
    for (std::size_t i = 0; i < k && i < dir.size(); ++i) pos += dir[i].size;
    return pos;
}

std::vector<std::uint8_t> encode_library(const std::vector<Member>& members) {
    std::vector<std::uint8_t> out;
    append_word(out, magic);
    append_word(out, header_word1);
    append_word(out, unsigned(members.size()));
    append_word(out, header_word3);
    for (const Member& m : members) {
        NameField f = pad_name(m.name);
        out.insert(out.end(), f.begin(), f.end());
        append_word(out, unsigned(m.data.size()));
    }
    for (const Member& m : members) out.insert(out.end(), m.data.begin(), m.data.end());
    return out;
}

Library decode_library(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < header_size) throw format_error("library header cut short");
    if (word_at(bytes.data()) != magic) throw format_error("not a library");
    std::size_t count = word_at(bytes.data() + 4);
    Library lib;
    std::size_t pos = header_size;
    if (bytes.size() - pos < count * dir_entry_size) throw format_error("library directory cut short");
    for (std::size_t i = 0; i < count; ++i) {
        DirEntry e;
        std::copy_n(bytes.data() + pos, name_size, e.name.begin());
        e.size = word_at(bytes.data() + pos + name_size);
        lib.dir.push_back(e);
        pos += dir_entry_size;
    }
    for (const DirEntry& e : lib.dir) {
        if (bytes.size() - pos < e.size) throw format_error("library member cut short");
        lib.members.emplace_back(bytes.begin() + pos, bytes.begin() + pos + e.size);
        pos += e.size;
    }
    if (pos != bytes.size()) throw format_error("bytes follow the last member");
    return lib;
}

}  // namespace orv::lib
