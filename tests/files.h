// Whole files in and out for tests, as raw bytes.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

// The whole file, or "<missing>" when it cannot be opened.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates or empties the file and writes bytes into it.
inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}
