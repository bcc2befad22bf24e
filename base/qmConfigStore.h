// Settings by name: the user's profile first, the environment copied in on demand.
#pragma once
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

class qmConfigStore {
public:
    // The process-wide store, created at first call from ~/.quarvel.profile when one exists.
    static qmConfigStore& instance();

    // An empty store filled from the given profile file (missing file: stays empty).
    explicit qmConfigStore(const std::string& profilePath);
    qmConfigStore() = default;

    // True when the name is stored; otherwise copies an environment variable of that name into
    // the store and answers true, else false. The only way environment values enter the store.
    bool has(const char* name);
    // Copies the stored value (at most size bytes, terminated when it fits); false if absent.
    bool getString(const char* name, char* buffer, size_t size);
    // The stored value as a signed decimal (leading digits; a non-number gives 0).
    bool getInt(const char* name, int* out);
    // Stores the value unless the name is already stored.
    void set(const char* name, const char* value);

private:
    std::mutex lock_; // the store is read from the GUI and session threads alike
    std::map<std::string, std::string> values_;
};
