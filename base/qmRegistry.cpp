#include "qmRegistry.h"

#include "qmMessage.h"
#include "qmSystem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

namespace {

const char* const rootNames[] = {"HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT", "HKEY_CURRENT_CONFIG",
                                 "HKEY_CURRENT_USER", "HKEY_USERS"};

struct Value {
    std::string name;
    bool isDword = false;
    std::string text;
    uint32_t dword = 0;
    bool readable = true; // a malformed line is a value that cannot be read
};

struct Key {
    std::string path; // root\sub\key, without a trailing backslash
    std::vector<Value> values;
};

// Key names compare without regard to case, as the system registry's do.
bool sameKey(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string trimBackslashes(std::string path) {
    while (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
}

// Parses a quoted text starting at s[pos] == '"'; handles \" and \\ escapes.
std::optional<std::string> quoted(const std::string& s, size_t& pos) {
    if (pos >= s.size() || s[pos] != '"') return std::nullopt;
    std::string out;
    for (++pos; pos < s.size(); ++pos) {
        char c = s[pos];
        if (c == '\\' && pos + 1 < s.size() && (s[pos + 1] == '"' || s[pos + 1] == '\\')) {
            out += s[++pos];
        } else if (c == '"') {
            ++pos;
            return out;
        } else {
            out += c;
        }
    }
    return std::nullopt;
}

Value parseValue(const std::string& line) {
    Value v;
    size_t pos = 0;
    auto name = quoted(line, pos);
    if (!name || pos >= line.size() || line[pos] != '=') {
        v.readable = false;
        return v;
    }
    v.name = *name;
    ++pos;
    if (line.compare(pos, 6, "dword:") == 0) {
        std::string digits = line.substr(pos + 6);
        char* end = nullptr;
        unsigned long n = std::strtoul(digits.c_str(), &end, 16);
        v.isDword = true;
        v.dword = uint32_t(n);
        v.readable = !digits.empty() && end && *end == 0 && digits.size() <= 8;
    } else if (auto text = quoted(line, pos)) {
        v.text = *text;
    } else {
        v.readable = false;
    }
    // Names longer than the enumeration buffer cannot be read back.
    if (v.name.size() > 256) v.readable = false;
    return v;
}

std::vector<Key> load(const std::string& file) {
    std::vector<Key> keys;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            size_t close = line.rfind(']');
            if (close == std::string::npos) continue;
            keys.push_back({trimBackslashes(line.substr(1, close - 1)), {}});
        } else if (!keys.empty() && line[0] == '"') {
            keys.back().values.push_back(parseValue(line));
        }
    }
    return keys;
}

const Key* findKey(const std::vector<Key>& keys, const std::string& path) {
    for (const Key& k : keys)
        if (sameKey(k.path, path)) return &k;
    return nullptr;
}

// Splits the key path into root and sub-key; nullopt when the root is not one of the five.
std::optional<std::string> normalisedPath(const char* keyPath) {
    std::string path = keyPath ? keyPath : "";
    size_t slash = path.find('\\');
    std::string root = path.substr(0, slash);
    if (std::none_of(std::begin(rootNames), std::end(rootNames),
                     [&](const char* r) { return root == r; }))
        return std::nullopt;
    return trimBackslashes(path);
}

} // namespace

std::string qmRegistryFile() {
    if (const char* file = std::getenv("QM_REGISTRY_FILE")) return file;
    std::string dir = qmExecutableDirectory();
    size_t slash = dir.rfind('/');
    std::string parent = slash == std::string::npos ? "." : dir.substr(0, slash);
    return (parent.empty() ? std::string("/") : parent + "/") + "quarvel.reg";
}

bool qmRegistryReadValue(const char* keyPath, const char* valueName, int /*wantedType*/,
                         int* intOut, char* text, size_t textSize) {
    auto path = normalisedPath(keyPath);
    if (!path) return false;
    std::string file = qmRegistryFile();
    std::vector<Key> keys = load(file);
    const Key* key = findKey(keys, *path);
    if (!key) {
        // A missing key is created empty, as the system registry's reader does.
        if (FILE* f = std::fopen(file.c_str(), "a")) {
            std::fprintf(f, "[%s]\n", path->c_str());
            std::fclose(f);
        }
        return false;
    }
    if (intOut) *intOut = -1;
    for (const Value& v : key->values) {
        if (!v.readable || v.name != valueName) continue;
        if (v.isDword) {
            if (intOut) *intOut = int(v.dword);
        } else if (text && textSize > 0) {
            size_t n = std::min(v.text.size(), textSize - 1);
            std::memcpy(text, v.text.data(), n);
            text[n] = 0;
        }
        return true;
    }
    return false;
}

bool qmInstallationDirectory(char buffer[256]) {
    std::memset(buffer, 0, 256);
    return qmRegistryReadValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennix\\QUARVEL",
                               "Installation Directory", qmRegString, nullptr, buffer, 256);
}

int qmGetDomainName(char* buffer, size_t size) {
    if (size == 0) return 1;
    std::memset(buffer, 0, size);
    // An explicit registry value wins; otherwise the resolver's domain stands in for it.
    std::string domain;
    std::vector<Key> keys = load(qmRegistryFile());
    const Key* key =
        findKey(keys, "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters");
    bool found = false;
    if (key)
        for (const Value& v : key->values)
            if (v.readable && !v.isDword && v.name == "Domain") {
                domain = v.text;
                found = true;
                break;
            }
    if (!found) {
        domain = qmResolverDomain();
        found = !domain.empty();
    }
    if (!found) return 1;
    // The stored length counts the terminating zero.
    std::memcpy(buffer, domain.c_str(), std::min(size, domain.size() + 1));
    return 0;
}
