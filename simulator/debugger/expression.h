// The debugger's expressions: conditions of breakpoints, the values of set
// and the locations of break, x and disas.
//
// Numbers are read as the debugger prints them: hex by default, with or
// without $ (or 0x); %binary; +decimal. A name is a register (A X Y S P PC),
// a flag (N V D I Z C, 0 or 1), a label or a constant; a word that is both
// a name and a hex number is the name. [E] is the byte at E, [E].w the word
// (low byte first). Operators: orva's arithmetic + - * / & | (all of one
// precedence, left to right) with ^ (high byte of the value so far) and
// \ (its low byte); below them the relations == != < <= > >=, then &&, then
// ||; ! is not, unary - negates, ( ) groups.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine.h"
#include "symbols.h"

namespace orvsim::dbg {

struct Expression {
    struct Node {
        enum Kind : std::uint8_t { number, reg, flag, byte, word, neg, lnot, binary } kind = number;
        char op = 0;             // for binary: + - * / & | ^ \ or one of "=!<>LGAO" (== != < > <= >= && ||)
        std::int64_t value = 0;  // number; reg: 0 A, 1 X, 2 Y, 3 S, 4 P, 5 PC; flag: its bit
        int left = -1, right = -1;
    };
    std::vector<Node> nodes;  // the root last
    bool uses_machine = false;  // a register, a flag or memory
    std::string text;
    // Words read as names that are hex numbers too, in turn.
    std::vector<std::string> both;
};

// Parses text; nothing with why set when it is not an expression.
std::optional<Expression> parse_expression(const Symbols& s, std::string_view text, std::string& why);

// The value of e on m; nothing with why set (a division by zero).
std::optional<std::int64_t> evaluate(const Expression& e, const Machine& m, std::string& why);

// A number as the debugger reads one: hex, $hex, 0xhex, %bin or +decimal.
std::optional<std::uint64_t> parse_value(std::string_view text);

// "ADD is the label; $ADD is the number" for each such word of e, one a line.
std::string both_note(const Expression& e);

// "$1F" for a byte, "$041A" for a word, else "$12345".
std::string hex_value(std::int64_t v);

}  // namespace orvsim::dbg
