#include "qmElf.h"

#include <cstring>
#include <elf.h>
#include <fstream>

namespace {

constexpr uint64_t maxFileSize = 512ull << 20;

// Copies a record out of the file at an offset that has been checked to fit.
template <class T> bool readAt(const uint8_t* data, size_t size, uint64_t offset, T& out) {
    if (offset > size || size - offset < sizeof(T)) return false;
    std::memcpy(&out, data + offset, sizeof(T));
    return true;
}

bool fits(size_t size, uint64_t offset, uint64_t length) {
    return offset <= size && length <= size - offset;
}

template <class Ehdr, class Shdr, class Sym>
bool exported(const uint8_t* data, size_t size, std::vector<std::string>& names) {
    Ehdr eh;
    if (!readAt(data, size, 0, eh)) return false;
    if (eh.e_shoff == 0 || eh.e_shnum == 0) return true; // no sections: nothing to list
    if (eh.e_shentsize < sizeof(Shdr)) return false;
    if (!fits(size, eh.e_shoff, uint64_t(eh.e_shnum) * eh.e_shentsize)) return false;

    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        Shdr sh;
        readAt(data, size, eh.e_shoff + uint64_t(i) * eh.e_shentsize, sh);
        if (sh.sh_type != SHT_DYNSYM) continue;
        if (sh.sh_entsize < sizeof(Sym) || !fits(size, sh.sh_offset, sh.sh_size)) return false;
        if (sh.sh_link >= eh.e_shnum) return false;
        Shdr strtab;
        readAt(data, size, eh.e_shoff + uint64_t(sh.sh_link) * eh.e_shentsize, strtab);
        if (strtab.sh_type != SHT_STRTAB || !fits(size, strtab.sh_offset, strtab.sh_size))
            return false;
        const char* strings = reinterpret_cast<const char*>(data + strtab.sh_offset);
        uint64_t count = sh.sh_size / sh.sh_entsize;
        for (uint64_t n = 0; n < count; ++n) {
            Sym sym;
            readAt(data, size, sh.sh_offset + n * sh.sh_entsize, sym);
            unsigned bind = ELF64_ST_BIND(sym.st_info);
            unsigned type = ELF64_ST_TYPE(sym.st_info);
            unsigned visibility = ELF64_ST_VISIBILITY(sym.st_other);
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
            if (type != STT_FUNC && type != STT_OBJECT) continue;
            if (visibility != STV_DEFAULT && visibility != STV_PROTECTED) continue;
            if (sym.st_name >= strtab.sh_size) return false;
            const void* end = std::memchr(strings + sym.st_name, 0, strtab.sh_size - sym.st_name);
            if (!end) return false;
            if (strings[sym.st_name]) names.emplace_back(strings + sym.st_name);
        }
        return true;
    }
    return true;
}

} // namespace

bool qmElfExportedNames(const uint8_t* data, size_t size, std::vector<std::string>& names) {
    names.clear();
    if (size < EI_NIDENT || std::memcmp(data, ELFMAG, SELFMAG) != 0) return false;
    if (data[EI_DATA] != ELFDATA2LSB) return false;
    bool ok = false;
    if (data[EI_CLASS] == ELFCLASS64) ok = exported<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(data, size, names);
    else if (data[EI_CLASS] == ELFCLASS32) ok = exported<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(data, size, names);
    if (!ok) names.clear();
    return ok;
}

bool qmElfFileExportedNames(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    std::streamoff length = in.tellg();
    if (length <= 0 || uint64_t(length) > maxFileSize) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), length)) return false;
    return qmElfExportedNames(bytes.data(), bytes.size(), names);
}
