#include "test_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

std::string current;

class TestDirListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& info) override {
        std::string name = std::string("quarvel-") + info.test_suite_name() + "-" + info.name();
        for (char& c : name)
            if (c == '/') c = '_';
        fs::path dir = fs::path(testing::TempDir()) / name;
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        fs::create_directories(dir, ignored);
        current = dir.string() + "/";
    }
    void OnTestEnd(const testing::TestInfo&) override {
        std::error_code ignored;
        if (!current.empty()) fs::remove_all(current, ignored);
        current.clear();
    }
};

const bool installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new TestDirListener);
    return true;
}();

} // namespace

std::string testDir() { return current; }
