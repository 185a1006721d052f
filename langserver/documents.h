// orvls: the files the server knows, by the names orva gives them, and the
// texts of open buffers as the client edits them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "server_state.h"

namespace orvls {

// A file: URI's path, percent escapes decoded; "" for another scheme.
std::string uri_path(const std::string& uri);
// The file: URI of a path.
std::string path_uri(const std::string& path);

// The name orva is given for path: relative to the workspace folder when
// the file lies in it, else the absolute path.
std::string file_name(const Server& s, const std::string& path);
// The absolute path of a name.
std::string absolute_path(const Server& s, const std::string& name);
std::string name_uri(const Server& s, const std::string& name);
// The file name of a document URI; "" when it names no file.
std::string uri_name(const Server& s, const std::string& uri);

// The text of a file: its open buffer, else its contents on disk ("" when
// it cannot be read).
std::string file_text(const Server& s, const std::string& name);
// The lines of a text, without their newlines (and carriage returns).
std::vector<std::string> split_lines(std::string_view text);
// The lines of a file's text, kept until the next message is handled.
const std::vector<std::string>& file_lines(const Server& s, const std::string& name);
// One line of a file (0 counts from the first), "" past its end.
std::string file_line(const Server& s, const std::string& name, int line);

// Positions: the client counts columns in UTF-16 code units, orva in bytes.
int utf16_column(std::string_view line, int byte_col);
int byte_column(std::string_view line, int utf16_col);
// {"line": L, "character": C} for a byte column of a line of the file.
nlohmann::json position(std::string_view line_text, int line, int byte_col);
nlohmann::json range(std::string_view line_text, int line, int from, int to);

// Applies one content change of didChange (a range and its new text, or
// the whole text) to text. False when the range lies outside the text.
bool apply_change(std::string& text, const nlohmann::json& change);

// Where a request points: its document's file name, the line (from 0) and
// the byte column. Throws nlohmann::json's exceptions when params lack them.
struct Place {
    std::string file;
    int line = 0;
    int col = 0;
    std::string text;  // the line
};
Place request_place(const Server& s, const nlohmann::json& params);
// The file name of a request's textDocument.
std::string request_file(const Server& s, const nlohmann::json& params);
// A Location of a name in a file.
nlohmann::json location(const Server& s, const std::string& file, int line, int from, int to);

// The workspace's .s and .inc files, found under root (hidden folders and
// build folders passed over).
std::vector<std::string> scan_workspace(const Server& s);

}  // namespace orvls
