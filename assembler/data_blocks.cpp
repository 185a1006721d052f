#include "data_blocks.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "diagnostics.h"
#include "expression.h"
#include "fragment_list.h"
#include "includes.h"
#include "late_operands.h"
#include "line_parser.h"
#include "pseudo_ops.h"

namespace orva {

namespace {

// Operand k as a count or offset known on the line, not negative; false
// after a report.
bool known_count(State& a, std::size_t k, const char* what, std::int32_t& value) {
    expr e = eval(a, a.p.operand[k], operand_column(a, k));
    if (e.flags & expr_relocatable) {
        report_relocatable(a, e);
        return false;
    }
    if (e.value < 0) {
        barf_col(a, operand_column(a, k), "the %s of %s must not be negative: %d", what,
                 std::string(*a.p.opcode).c_str(), int(e.value));
        return false;
    }
    value = e.value;
    return true;
}

}  // namespace

void dirfill(State& a) {
    if (a.disabled) return;
    gen_label(a);
    if (!has_operand(a)) return;
    std::int32_t count = 0;
    bool ok = known_count(a, 0, "count", count);
    extra_operands(a, 2);
    a.list_v = count;
    a.list_v_p = true;
    if (!ok || !block_fits(a, count)) return;
    if (a.p.operand.size() < 2) {
        for (std::int32_t k = 0; k < count; ++k) genlit(a, 0);
        return;
    }
    std::string_view text = a.p.operand[1];
    expr e = eval(a, text, operand_column(a, 1));
    if (!(e.flags & expr_relocatable)) {
        // A constant: checked once, as for .byte.
        int byte = check_byte_range(a, -1, e.value) ? int(e.value) : 0;
        for (std::int32_t k = 0; k < count; ++k) genlit(a, byte);
        return;
    }
    // A byte of a relocatable value, each its own item; once refused, the
    // rest are zeros and the report is not repeated.
    int errors = a.errcount;
    for (std::int32_t k = 0; k < count; ++k) {
        if (a.errcount != errors) genlit(a, 0);
        else gen_operand(a, late_use::byte, text, e);
    }
}

void dirnull(State& a) {
    if (a.disabled) return;
    gen_label(a);
    if (!has_operand(a)) return;
    byte_operands(a);
    genlit(a, 0);
}

namespace {

// Opens the file at path for .incbin, with its size; false with the
// system's reason. A folder, a device or a pipe is refused before it is
// opened.
bool open_binary(const std::string& path, std::unique_ptr<std::FILE, file_closer>& in, std::size_t& size,
                 std::string& reason) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        return false;
    }
    in.reset(std::fopen(path.c_str(), "rb"));
    if (!in) {
        reason = std::strerror(errno);
        return false;
    }
    size = std::size_t(st.st_size);
    return true;
}

}  // namespace

void dirincbin(State& a) {
    if (a.disabled) return;
    gen_label(a);
    if (!has_operand(a)) return;
    std::string_view op = a.p.operand[0];
    int col = operand_column(a, 0);
    if (op.size() < 2 || op.front() != '"' || op.find('"', 1) != op.size() - 1) {
        barf_col(a, col, ".incbin needs a file name in double quotes");
        return;
    }
    std::string name(op.substr(1, op.size() - 2));
    std::int32_t offset = 0, length = -1;
    if (a.p.operand.size() > 1 && !known_count(a, 1, "offset", offset)) return;
    if (a.p.operand.size() > 2 && !known_count(a, 2, "length", length)) return;
    if (extra_operands(a, 3)) return;
    // Looked for as .include looks; the reason shown when no folder holds
    // it is the first one other than a missing file.
    std::unique_ptr<std::FILE, file_closer> in;
    std::size_t size = 0;
    std::string reason, why, found;
    for (const std::string& path : include_candidates(a, name)) {
        if (open_binary(path, in, size, why)) {
            found = path;
            break;
        }
        if (reason.empty() || (reason == std::strerror(ENOENT) && why != reason)) reason = why;
    }
    if (found.empty()) {
        barf_col(a, col, "can't open binary file '%s': %s", name.c_str(), reason.c_str());
        return;
    }
    if (std::find(a.included.begin(), a.included.end(), found) == a.included.end()) a.included.push_back(found);
    a.read_files.note_fd(fileno(in.get()));  // an input: never an output
    if (std::size_t(offset) > size) {
        barf_col(a, operand_column(a, 1), "offset %d is past the end of '%s' (%zu bytes)", int(offset), name.c_str(),
                 size);
        return;
    }
    if (length >= 0 && std::size_t(length) > size - std::size_t(offset)) {
        barf_col(a, operand_column(a, 2), "offset %d and length %d go past the end of '%s' (%zu bytes)", int(offset),
                 int(length), name.c_str(), size);
        return;
    }
    std::size_t count = length >= 0 ? std::size_t(length) : size - std::size_t(offset);
    a.list_v = int(count);
    a.list_v_p = true;
    if (count > std::size_t(0xFFFF)) {
        barf(a, "block of %zu bytes does not fit a segment", count);
        a.segment_overflow = true;
        return;
    }
    if (!block_fits(a, std::int32_t(count))) return;
    // Only the bytes taken are read.
    std::vector<std::uint8_t> bytes(count);
    if (std::fseek(in.get(), long(offset), SEEK_SET) != 0 || std::fread(bytes.data(), 1, count, in.get()) != count) {
        barf_col(a, col, "can't read binary file '%s': %s", name.c_str(),
                 std::ferror(in.get()) ? std::strerror(errno) : "it is shorter than it was");
        return;
    }
    for (std::uint8_t b : bytes) genlit(a, b);
}

}  // namespace orva
