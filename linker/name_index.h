// An index from names to the positions of their records: open addressing
// with linear probing over 8-byte slots (a part of the hash and the
// position), so that even a large index stays small in the cache. The
// names themselves stay in the records; key_of(position) gives one back.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace orvbind {

inline std::uint32_t name_hash(std::string_view s) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
    const char* p = s.data();
    std::size_t n = s.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    std::uint64_t tail = 0;
    if (n) std::memcpy(&tail, p, n);
    h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
    return std::uint32_t(h >> 32);
}

class NameIndex {
public:
    static constexpr std::uint32_t none = 0xFFFFFFFF;

    // The position stored for name, or none.
    template <class KeyOf>
    std::uint32_t find(std::string_view name, KeyOf key_of) const {
        if (slots_.empty()) return none;
        std::uint32_t h = name_hash(name);
        std::size_t mask = slots_.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (s.pos == none) return none;
            if (s.hash == h && key_of(s.pos) == name) return s.pos;
        }
    }

    // The position stored for name; when there is none, pos is stored and
    // returned.
    template <class KeyOf>
    std::uint32_t insert(std::string_view name, std::uint32_t pos, KeyOf key_of) {
        if (2 * (used_ + 1) > slots_.size()) grow(slots_.empty() ? 64 : 2 * slots_.size());
        std::uint32_t h = name_hash(name);
        std::size_t mask = slots_.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (s.pos == none) {
                s = {h, pos};
                ++used_;
                return pos;
            }
            if (s.hash == h && key_of(s.pos) == name) return s.pos;
        }
    }

    // Room for n names without growing.
    void reserve(std::size_t n) {
        std::size_t capacity = 64;
        while (capacity < 2 * n) capacity *= 2;
        if (capacity > slots_.size()) grow(capacity);
    }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t pos = none;
    };

    void grow(std::size_t capacity) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(capacity, Slot{});
        std::size_t mask = capacity - 1;
        for (const Slot& s : old) {
            if (s.pos == none) continue;
            std::size_t i = s.hash & mask;
            while (slots_[i].pos != none) i = (i + 1) & mask;
            slots_[i] = s;
        }
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

}  // namespace orvbind
