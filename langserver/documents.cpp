#include "documents.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace orvls {

namespace fs = std::filesystem;

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte index of a position in text; npos when it lies past the text.
std::size_t offset_of(const std::string& text, const nlohmann::json& pos) {
    long line = pos.at("line").get<long>(), character = pos.at("character").get<long>();
    if (line < 0 || character < 0) return std::string::npos;
    std::size_t at = 0;
    for (long k = 0; k < line; ++k) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos) return k + 1 == line ? text.size() : std::string::npos;
        at = nl + 1;
    }
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view l(text.data() + at, end - at);
    return at + std::size_t(byte_column(l, int(std::min<long>(character, 1 << 30))));
}

}  // namespace

std::string uri_path(const std::string& uri) {
    if (!uri.starts_with("file://")) return "";
    std::string path;
    for (std::size_t k = 7; k < uri.size(); ++k) {
        if (uri[k] == '%' && k + 2 < uri.size() && hex_digit(uri[k + 1]) >= 0 && hex_digit(uri[k + 2]) >= 0) {
            path += char(hex_digit(uri[k + 1]) * 16 + hex_digit(uri[k + 2]));
            k += 2;
        } else {
            path += uri[k];
        }
    }
    return path;
}

std::string path_uri(const std::string& path) {
    static const char digits[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += char(c);
        } else {
            uri += '%';
            uri += digits[c >> 4];
            uri += digits[c & 15];
        }
    }
    return uri;
}

std::string file_name(const Server& s, const std::string& path) {
    fs::path p = fs::path(path).lexically_normal();
    if (!s.root.empty()) {
        fs::path rel = p.lexically_relative(s.root);
        if (!rel.empty() && *rel.begin() != ".." && rel != ".") return rel.string();
    }
    return p.string();
}

std::string absolute_path(const Server& s, const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    return (fs::path(s.root.empty() ? fs::current_path().string() : s.root) / name).lexically_normal().string();
}

std::string name_uri(const Server& s, const std::string& name) { return path_uri(absolute_path(s, name)); }

std::string uri_name(const Server& s, const std::string& uri) {
    std::string path = uri_path(uri);
    return path.empty() ? "" : file_name(s, path);
}

std::string file_text(const Server& s, const std::string& name) {
    auto it = s.buffers.find(name);
    if (it != s.buffers.end()) return it->second;
    // Only a plain file: a folder or a device named as a document reads as
    // nothing.
    std::string path = absolute_path(s, name);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return "";
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return in ? text.str() : std::string();
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string line(text.substr(at, end - at));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        if (nl == std::string_view::npos) break;
        at = nl + 1;
    }
    return lines;
}

const std::vector<std::string>& file_lines(const Server& s, const std::string& name) {
    auto it = s.lines.find(name);
    if (it == s.lines.end()) it = s.lines.emplace(name, split_lines(file_text(s, name))).first;
    return it->second;
}

std::string file_line(const Server& s, const std::string& name, int line) {
    const std::vector<std::string>& lines = file_lines(s, name);
    return line >= 0 && std::size_t(line) < lines.size() ? lines[std::size_t(line)] : std::string();
}

int utf16_column(std::string_view line, int byte_col) {
    int units = 0;
    for (int k = 0; k < byte_col && std::size_t(k) < line.size(); ++k) {
        unsigned char c = (unsigned char)line[std::size_t(k)];
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte
        units += (c >= 0xF0) ? 2 : 1;      // four-byte sequences are surrogate pairs
    }
    if (byte_col > int(line.size())) units += byte_col - int(line.size());
    return units;
}

int byte_column(std::string_view line, int utf16_col) {
    int units = 0;
    std::size_t k = 0;
    while (k < line.size() && units < utf16_col) {
        unsigned char c = (unsigned char)line[k];
        units += c >= 0xF0 ? 2 : 1;
        ++k;
        while (k < line.size() && ((unsigned char)line[k] & 0xC0) == 0x80) ++k;
    }
    return int(k);
}

nlohmann::json position(std::string_view line_text, int line, int byte_col) {
    return {{"line", line}, {"character", utf16_column(line_text, byte_col)}};
}

nlohmann::json range(std::string_view line_text, int line, int from, int to) {
    return {{"start", position(line_text, line, from)}, {"end", position(line_text, line, to)}};
}

bool apply_change(std::string& text, const nlohmann::json& change) {
    if (!change.contains("range")) {
        text = change.at("text").get<std::string>();
        return true;
    }
    const nlohmann::json& r = change.at("range");
    std::size_t from = offset_of(text, r.at("start")), to = offset_of(text, r.at("end"));
    if (from == std::string::npos || to == std::string::npos || to < from) return false;
    text.replace(from, to - from, change.at("text").get<std::string>());
    return true;
}

std::string request_file(const Server& s, const nlohmann::json& params) {
    return uri_name(s, params.at("textDocument").at("uri").get<std::string>());
}

Place request_place(const Server& s, const nlohmann::json& params) {
    Place p;
    p.file = request_file(s, params);
    const nlohmann::json& pos = params.at("position");
    p.line = pos.at("line").get<int>();
    p.text = file_line(s, p.file, p.line);
    p.col = byte_column(p.text, std::max(0, pos.at("character").get<int>()));
    return p;
}

nlohmann::json location(const Server& s, const std::string& file, int line, int from, int to) {
    std::string text = file_line(s, file, line);
    return {{"uri", name_uri(s, file)}, {"range", range(text, line, from, to)}};
}

std::vector<std::string> scan_workspace(const Server& s) {
    std::vector<std::string> names;
    if (s.root.empty()) return names;
    std::error_code ec;
    fs::recursive_directory_iterator it(s.root, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        std::string leaf = p.filename().string();
        if (it->is_directory(ec)) {
            if (leaf.starts_with(".") || leaf == "node_modules" || leaf.starts_with("build")) it.disable_recursion_pending();
            continue;
        }
        if (p.extension() == ".s" || p.extension() == ".inc") names.push_back(file_name(s, p.string()));
        if (names.size() >= 100000) break;  // far more than a program has
    }
    return names;
}

}  // namespace orvls
