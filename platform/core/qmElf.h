// Reads the names a shared library exports from its ELF dynamic symbol table, without loading
// it. The file is untrusted: every offset and count is checked against the bytes held.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Defined, globally visible functions and objects of the dynamic symbol table, in table order.
// False when the bytes are not a well-formed little-endian ELF file of either class.
bool qmElfExportedNames(const uint8_t* data, size_t size, std::vector<std::string>& names);

// Reads the file (at most 512 MiB) and lists its exports; false when it cannot be read or parsed.
bool qmElfFileExportedNames(const std::string& path, std::vector<std::string>& names);
