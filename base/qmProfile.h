// The per-user profile file: lines of "name value" settings, kept in memory after reading and
// written back whole through a line transformer.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

// Rewrites profile lines on their way in and out. A transformer with no section leaves every
// line unchanged. One with a section (for example a host name) owns the lines that end in the
// marker made from its pattern ("<*>" gives " <host>"): on reading, such a line comes back
// without the marker; lines marked for another section are hidden; unmarked lines pass. On
// writing, a line whose setting name is in the transformer's map gets the marker appended.
class qmLineTransformer {
public:
    qmLineTransformer() = default;
    qmLineTransformer(std::string sectionPattern, std::string separator, std::string section);

    // Settings this transformer applies to (name -> default value).
    std::map<std::string, std::string>& settings() { return settings_; }

    std::optional<std::string> read(const std::string& stored) const;
    std::string write(const std::string& line) const;

private:
    std::string marker() const;

    std::string pattern_;
    std::string separator_;
    std::string section_;
    std::map<std::string, std::string> settings_;
};

// Splits one profile line (after the transformer) into name and value; nullopt for comments
// and empty lines.
std::optional<std::pair<std::string, std::string>> qmSplitProfileLine(const std::string& line);

class qmProfile {
public:
    explicit qmProfile(qmLineTransformer transformer = {}) : transformer_(std::move(transformer)) {}

    // Reads the file; lines are cut at 79 characters, as an 80-byte line buffer holds.
    bool read(const std::string& path);
    // Writes every kept line back, only after a successful read.
    bool write() const;

    // Settings in file order as (name, value); the first line of a name wins in lookups.
    const std::vector<std::pair<std::string, std::string>>& settings() const { return settings_; }
    // Replaces the first visible line of the name, or appends one ("name value").
    void set(const std::string& name, const std::string& value);

private:
    struct Line {
        std::string text; // as the transformer showed it, or as stored when foreign
        bool foreign;     // hidden by the transformer: written back untouched
    };
    qmLineTransformer transformer_;
    std::string path_;
    bool readOk_ = false;
    std::vector<Line> lines_;
    std::vector<std::pair<std::string, std::string>> settings_;
};
