#include "library_format.h"

#include <algorithm>
#include <cstdio>

#include "byte_io.h"

namespace orv::lib {

std::string trim_name(const NameField& field) {
    std::string out;
    for (std::uint8_t c : field) {
        if (c == ' ' || c == 0) break;  // a zero byte ends the name as well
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

DirectoryReading read_directory(std::span<const std::uint8_t> bytes) {
    DirectoryReading r;
    char buf[120];
    if (bytes.size() >= 2 && word_at(bytes.data()) != magic) {
        std::snprintf(buf, sizeof buf, "not a library: first word %04X", word_at(bytes.data()));
        r.problem = buf;
        return r;
    }
    if (bytes.size() < header_size) {
        std::snprintf(buf, sizeof buf, "library header cut short: %zu of %zu bytes", bytes.size(), header_size);
        r.problem = buf;
        return r;
    }
    r.header_complete = true;
    r.count = word_at(bytes.data() + 4);
    std::size_t pos = header_size;
    for (unsigned i = 0; i < r.count; ++i, pos += dir_entry_size) {
        if (bytes.size() - pos < dir_entry_size) {
            std::snprintf(buf, sizeof buf, "library directory cut short: %u of %u entries", i, r.count);
            r.problem = buf;
            break;
        }
        DirEntry e;
        std::copy_n(bytes.data() + pos, name_size, e.name.begin());
        e.size = word_at(bytes.data() + pos + name_size);
        r.dir.push_back(e);
    }
    return r;
}

Library decode_library(std::span<const std::uint8_t> bytes) {
    DirectoryReading d = read_directory(bytes);
    if (!d.problem.empty()) throw format_error(d.problem);
    Library lib;
    lib.dir = std::move(d.dir);
    std::size_t pos = members_start(lib.dir.size());
    for (const DirEntry& e : lib.dir) {
        if (bytes.size() - pos < e.size) throw format_error("library member cut short");
        lib.members.emplace_back(bytes.begin() + pos, bytes.begin() + pos + e.size);
        pos += e.size;
    }
    if (pos != bytes.size()) throw format_error("bytes follow the last member");
    return lib;
}

}  // namespace orv::lib
