// orvdump and debug information: the source lines beside a disassembly
// (-S), and a .dbg file shown by itself, checked against the object or
// image beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "debug_info.h"
#include "dumper.h"
#include "listing.h"

namespace orvdump {

// The .dbg file of the object or image file name, whose bytes are given:
// beside it, or for a library member "LIB(MEMBER)" MEMBER.dbg beside the
// library; nothing, after the problem is reported, when it is missing,
// damaged or written for other bytes.
std::optional<orv::dbg::DebugInfo> debug_for(State& s, const std::string& name, std::string_view bytes);

// The source lines of d for a segment whose first byte is at base:
// "FILE:LINE: TEXT" before the first byte each line made, and for a line a
// macro made, the call before the first line of its expansion.
// fixed: the lines of an object's fixed blocks (at their addresses) rather
// than those of its segment.
SourceView source_view(const orv::dbg::DebugInfo& d, unsigned base, bool fixed = false);

// The bytes of a segment of size bytes at base that lines of data
// directives (.byte, .word, .text, ...) made: never code.
std::vector<bool> data_bytes(const orv::dbg::DebugInfo& d, unsigned base, unsigned size);

// Whether the first bytes of a file are those of a .dbg file.
bool debug_text_p(std::span<const std::uint8_t> head);

// Shows a .dbg file: its records in words, then whether it still belongs
// to the object or image beside it.
void dump_debug_file(State& s, const std::string& name, const std::string& text);

}  // namespace orvdump
