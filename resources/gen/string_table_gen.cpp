// Builds the program's string table at build time: reads the UTF-8 source files (one string a line,
// "ID<TAB>TEXT"), converts every text to code page 932 with iconv and writes a C++ source file whose ids
// are sorted, so that the look-up can binary-search without allocating.
//
// Usage: kv_string_table_gen OUTPUT.cpp INPUT.txt...
//
// Any fault in a source file is reported as "FILE:LINE: message" on stderr and fails the run without
// leaving an output file behind, so a broken table never reaches the program.
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// String ids are 16-bit in the resource format the program's ids come from.
constexpr unsigned long kMaxId = 65535;

struct Place {
    std::string file;
    int line = 0;
};

std::string Where(const Place& p) {
    return p.file + ":" + std::to_string(p.line);
}

struct Entry {
    unsigned id = 0;
    std::string cp932;
    Place place;
};

class Converter {
  public:
    Converter() : cd_(iconv_open("CP932", "UTF-8")) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts valid UTF-8 to CP932; on failure returns nothing and sets `bad` to the byte offset of the
    // character that has no CP932 form.
    std::optional<std::string> Convert(std::string_view utf8, size_t* bad) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        // A CP932 character is never longer than its UTF-8 form, so one pass needs no growing.
        out.resize(utf8.size() + 4);
        char* in = const_cast<char*>(utf8.data());
        size_t inLeft = utf8.size();
        char* o = out.data();
        size_t outLeft = out.size();
        if (iconv(cd_, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) {
            *bad = static_cast<size_t>(in - utf8.data());
            return std::nullopt;
        }
        if (iconv(cd_, nullptr, nullptr, &o, &outLeft) == static_cast<size_t>(-1)) {
            *bad = utf8.size();
            return std::nullopt;
        }
        out.resize(out.size() - outLeft);
        return out;
    }

  private:
    iconv_t cd_;
};

// Length of the well-formed UTF-8 sequence at s[i] and its code point, or 0 when it is not one
// (overlong forms, surrogates and values above U+10FFFF are not).
size_t Utf8Sequence(std::string_view s, size_t i, char32_t* cp) {
    const auto b0 = static_cast<uint8_t>(s[i]);
    size_t n;
    char32_t v;
    char32_t min;
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        n = 2, v = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3, v = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4, v = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const auto b = static_cast<uint8_t>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        v = (v << 6) | (b & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return n;
}

std::string CodePointName(char32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    return buf;
}

class Generator {
  public:
    bool ok() const { return errors_ == 0; }

    bool ConverterReady() const { return converter_.ok(); }

    void ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::cerr << path << ": cannot be read: " << std::strerror(errno) << "\n";
            ++errors_;
            return;
        }
        std::string line;
        Place place{path, 0};
        while (std::getline(in, line)) {
            ++place.line;
            if (place.line == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            ReadLine(line, place);
        }
        if (in.bad()) {
            std::cerr << path << ": read error\n";
            ++errors_;
        }
    }

    // Sorts the entries and reports every id given twice, naming both places.
    void CheckDuplicates() {
        std::stable_sort(entries_.begin(), entries_.end(),
                         [](const Entry& a, const Entry& b) { return a.id < b.id; });
        for (size_t i = 1; i < entries_.size(); ++i) {
            if (entries_[i].id == entries_[i - 1].id) {
                // Point every repeat at the first place the id was given.
                size_t first = i - 1;
                while (first > 0 && entries_[first - 1].id == entries_[i].id) --first;
                Fail(entries_[i].place, "duplicate id " + std::to_string(entries_[i].id) +
                                            ", first given at " + Where(entries_[first].place));
            }
        }
    }

    std::string Source() const {
        std::ostringstream o;
        o << "// Generated by kv_string_table_gen from resources/strings/*.txt; edit those files instead.\n"
             "#include \"resources/string_table_data.h\"\n\n"
             "namespace resources::detail {\n\n";
        o << "const std::size_t kStringCount = " << entries_.size() << ";\n\n";
        // An array cannot be empty; an empty table keeps one unused element.
        o << "const unsigned kStringIds[] = {\n";
        for (const Entry& e : entries_) o << "    " << e.id << "u,\n";
        if (entries_.empty()) o << "    0u,\n";
        o << "};\n\n";
        o << "const std::uint32_t kStringOffsets[] = {\n";
        std::uint32_t offset = 0;
        o << "    0u,\n";
        for (const Entry& e : entries_) {
            offset += static_cast<std::uint32_t>(e.cp932.size()) + 1;
            o << "    " << offset << "u,\n";
        }
        o << "};\n\n";
        // Each text is followed by a NUL so that callers may hand its bytes to C interfaces.
        o << "const char kStringBytes[] =\n";
        for (const Entry& e : entries_) o << "    \"" << Escaped(e.cp932) << "\\0\"\n";
        o << "    \"\";\n\n";
        o << "}  // namespace resources::detail\n";
        return o.str();
    }

  private:
    void Fail(const Place& place, const std::string& message) {
        std::cerr << Where(place) << ": " << message << "\n";
        ++errors_;
    }

    void ReadLine(std::string_view line, const Place& place) {
        if (line.empty() || line.front() == '#') return;
        if (line.find_first_not_of(" \t") == std::string_view::npos) return;
        size_t digits = 0;
        while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
        if (digits == 0 || digits >= line.size() || line[digits] != '\t') {
            Fail(place, "expected a decimal id, a tab and the text");
            return;
        }
        unsigned long id = 0;
        for (size_t i = 0; i < digits; ++i) {
            id = id * 10 + static_cast<unsigned long>(line[i] - '0');
            if (id > kMaxId) break;
        }
        if (id > kMaxId) {
            Fail(place, "id " + std::string(line.substr(0, digits)) + " is out of range (0-65535)");
            return;
        }
        std::string text;
        if (!Unescape(line.substr(digits + 1), place, &text)) return;
        if (text.empty()) {
            Fail(place,
                 "empty text for id " + std::to_string(id) + " (an empty string reads as a missing one)");
            return;
        }
        if (text.find('\0') != std::string::npos) {
            Fail(place, "the text holds a NUL byte");
            return;
        }
        for (size_t i = 0; i < text.size();) {
            char32_t cp;
            const size_t n = Utf8Sequence(text, i, &cp);
            if (n == 0) {
                Fail(place, "the text is not valid UTF-8");
                return;
            }
            i += n;
        }
        size_t bad = 0;
        auto cp932 = converter_.Convert(text, &bad);
        if (!cp932) {
            char32_t cp = 0;
            if (bad < text.size()) Utf8Sequence(text, bad, &cp);
            Fail(place, "character " + CodePointName(cp) + " has no code page 932 form");
            return;
        }
        entries_.push_back(Entry{static_cast<unsigned>(id), std::move(*cp932), place});
    }

    bool Unescape(std::string_view raw, const Place& place, std::string* out) {
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '\\') {
                out->push_back(raw[i]);
                continue;
            }
            if (i + 1 == raw.size()) {
                Fail(place, "the text ends in a lone backslash (write \\\\ for a backslash)");
                return false;
            }
            switch (raw[++i]) {
                case 'n':
                    out->push_back('\n');
                    break;
                case 't':
                    out->push_back('\t');
                    break;
                case '\\':
                    out->push_back('\\');
                    break;
                default:
                    Fail(place,
                         std::string("unknown escape \\") + raw[i] + " (only \\n, \\t and \\\\ are known)");
                    return false;
            }
        }
        return true;
    }

    // The bytes as the inside of a C++ string literal: printable ASCII as itself, everything else as a
    // three-digit octal escape, which cannot run into the character after it.
    static std::string Escaped(std::string_view bytes) {
        std::string s;
        for (char c : bytes) {
            const auto b = static_cast<uint8_t>(c);
            if (b == '"' || b == '\\' || b == '?') {
                s.push_back('\\');
                s.push_back(c);
            } else if (b >= 0x20 && b < 0x7F) {
                s.push_back(c);
            } else {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\%03o", b);
                s += buf;
            }
        }
        return s;
    }

    Converter converter_;
    std::vector<Entry> entries_;
    int errors_ = 0;
};

bool WriteOutput(const std::string& path, const std::string& text) {
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            std::cerr << temp << ": cannot be written: " << std::strerror(errno) << "\n";
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::cerr << path << ": cannot be replaced: " << std::strerror(errno) << "\n";
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: kv_string_table_gen OUTPUT.cpp INPUT.txt...\n";
        return 2;
    }
    const std::string output = argv[1];
    // A failed run must not leave an older table that looks current.
    std::remove(output.c_str());

    Generator gen;
    if (!gen.ConverterReady()) {
        std::cerr << "kv_string_table_gen: iconv has no UTF-8 to CP932 conversion: " << std::strerror(errno)
                  << "\n";
        return 1;
    }
    for (int i = 2; i < argc; ++i) gen.ReadFile(argv[i]);
    gen.CheckDuplicates();
    if (!gen.ok()) return 1;
    return WriteOutput(output, gen.Source()) ? 0 : 1;
}
