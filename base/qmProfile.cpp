#include "qmProfile.h"

#include <cstdio>
#include <cstring>

qmLineTransformer::qmLineTransformer(std::string sectionPattern, std::string separator,
                                     std::string section)
    : pattern_(std::move(sectionPattern)), separator_(std::move(separator)),
      section_(std::move(section)) {}

std::string qmLineTransformer::marker() const {
    std::string m = pattern_;
    size_t star = m.find('*');
    if (star != std::string::npos) m.replace(star, 1, section_);
    return separator_ + m;
}

std::optional<std::string> qmLineTransformer::read(const std::string& stored) const {
    if (section_.empty() || pattern_.empty()) return stored;
    size_t star = pattern_.find('*');
    if (star == std::string::npos) return stored;
    std::string open = separator_ + pattern_.substr(0, star);
    std::string close = pattern_.substr(star + 1);
    if (stored.size() < open.size() + close.size() ||
        stored.compare(stored.size() - close.size(), close.size(), close) != 0)
        return stored;
    size_t start = stored.rfind(open);
    if (start == std::string::npos || start + open.size() > stored.size() - close.size())
        return stored;
    std::string name = stored.substr(start + open.size(), stored.size() - close.size() - start - open.size());
    if (name != section_) return std::nullopt;
    return stored.substr(0, start);
}

std::string qmLineTransformer::write(const std::string& line) const {
    if (section_.empty() || pattern_.empty()) return line;
    auto split = qmSplitProfileLine(line);
    if (!split || settings_.count(split->first) == 0) return line;
    return line + marker();
}

std::optional<std::pair<std::string, std::string>> qmSplitProfileLine(const std::string& line) {
    static const char* const separators = " \t\n=";
    size_t nameStart = line.find_first_not_of(separators);
    if (nameStart == std::string::npos) return std::nullopt;
    size_t nameEnd = line.find_first_of(separators, nameStart);
    std::string name = line.substr(nameStart, nameEnd == std::string::npos ? std::string::npos
                                                                           : nameEnd - nameStart);
    if (name[0] == '#') return std::nullopt;
    std::string value;
    if (nameEnd != std::string::npos) {
        size_t valueStart = line.find_first_not_of(separators, nameEnd);
        if (valueStart != std::string::npos) {
            size_t valueEnd = line.find_first_of(separators, valueStart);
            value = line.substr(valueStart, valueEnd == std::string::npos
                                                ? std::string::npos
                                                : valueEnd - valueStart);
        }
    }
    return std::make_pair(std::move(name), std::move(value));
}

bool qmProfile::read(const std::string& path) {
    path_ = path;
    readOk_ = false;
    lines_.clear();
    settings_.clear();
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    char buf[80];
    bool continuation = false;
    while (std::fgets(buf, sizeof buf, f)) {
        size_t n = std::strlen(buf);
        bool complete = n > 0 && buf[n - 1] == '\n';
        // The rest of an over-long line is not a line of its own.
        if (continuation) {
            continuation = !complete;
            continue;
        }
        continuation = !complete && !std::feof(f);
        std::string line(buf, complete ? n - 1 : n);
        auto visible = transformer_.read(line);
        lines_.push_back(visible ? Line{*visible, false} : Line{line, true});
        if (visible)
            if (auto setting = qmSplitProfileLine(*visible)) settings_.push_back(*setting);
    }
    std::fclose(f);
    readOk_ = true;
    return true;
}

bool qmProfile::write() const {
    if (!readOk_) return false;
    FILE* f = std::fopen(path_.c_str(), "w");
    if (!f) return false;
    for (const Line& line : lines_) {
        std::string stored = line.foreign ? line.text : transformer_.write(line.text);
        std::fputs(stored.c_str(), f);
        std::fputc('\n', f);
    }
    return std::fclose(f) == 0;
}

void qmProfile::set(const std::string& name, const std::string& value) {
    std::string text = name + " " + value;
    for (Line& line : lines_) {
        if (line.foreign) continue;
        auto setting = qmSplitProfileLine(line.text);
        if (setting && setting->first == name) {
            line.text = text;
            for (auto& s : settings_)
                if (s.first == name) {
                    s.second = value;
                    break;
                }
            return;
        }
    }
    lines_.push_back({text, false});
    settings_.emplace_back(name, value);
}
