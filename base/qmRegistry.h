// The registry: a file-backed store of keys and values in place of the system registry.
//
// File format (QM_REGISTRY_FILE, else quarvel.reg in the directory above the executable's bin/):
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Brennix\QUARVEL]
//   "Installation Directory"="/opt/quarvel"
//   "Some Number"=dword:0000001a
#pragma once
#include <cstddef>
#include <string>

enum : int { qmRegString = 1, qmRegDword = 4 };

// The registry file this process reads.
std::string qmRegistryFile();

// Looks the value up under the key path (first component one of the five root names). A
// missing key is created empty (when the file is writable) and gives false. A string value is
// copied, terminated, into text (at most textSize bytes); a dword goes to *intOut. When intOut
// is given it is first set to -1.
bool qmRegistryReadValue(const char* keyPath, const char* valueName, int wantedType, int* intOut,
                         char* text, size_t textSize);

// Clears the 256-byte buffer and reads the installation directory.
bool qmInstallationDirectory(char buffer[256]);

// This machine's domain: 0 on success, 1 with an all-zero buffer on failure. A value longer
// than the buffer is cut to size bytes without a terminator.
int qmGetDomainName(char* buffer, size_t size);
