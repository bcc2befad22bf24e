// The manual pages against the programs: every option or command a page lists is in the
// program's --help, --version is one line, and qmclient's usage line names only options its page
// lists.
#include "install_util.h"
#include "test_dir.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

// The first word of each tagged paragraph (.TP) in the OPTIONS and COMMANDS sections, with the
// troff escapes taken out: "--port", "-h", "compress".
std::set<std::string> manPageOptions(const std::string& program) {
    std::istringstream page(readFile(std::string(QM_MAN_DIR) + "/" + program + ".1"));
    std::set<std::string> options;
    std::string line;
    bool inOptions = false, tagNext = false;
    while (std::getline(page, line)) {
        if (line.rfind(".SH", 0) == 0) {
            inOptions = line.find("OPTIONS") != std::string::npos || line.find("COMMANDS") != std::string::npos;
            continue;
        }
        if (line.rfind(".TP", 0) == 0) {
            tagNext = inOptions;
            continue;
        }
        if (!tagNext) continue;
        tagNext = false;
        std::string text = std::regex_replace(line, std::regex(R"(\\f.)"), "");
        text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
        std::istringstream words(text);
        std::string macro, word;
        words >> macro >> word; // ".B --zlib", ".BI --port \" n\""
        if (!word.empty()) options.insert(word);
    }
    return options;
}

// True when `option` stands in `text` as a word of its own.
bool mentions(const std::string& text, const std::string& option) {
    const std::regex word("(^|[\\s\\[|])" + std::regex_replace(option, std::regex(R"([-.])"), "\\$&") +
                          "($|[\\s\\]|,=])");
    return std::regex_search(text, word);
}

struct Program {
    const char* name;
    const char* path;
    size_t fewestOptions; // a page that lists fewer has lost its options
};

void PrintTo(const Program& p, std::ostream* out) { *out << p.name; }

class HelpText : public testing::TestWithParam<Program> {};

TEST_P(HelpText, ListsEveryOptionOfTheManPage) {
    const Program& p = GetParam();
    const std::set<std::string> options = manPageOptions(p.name);
    EXPECT_GE(options.size(), p.fewestOptions);
    EXPECT_TRUE(options.count("--help") && options.count("--version"));
    ProgramRun help = runProgram({p.path, "--help"}, {});
    ASSERT_EQ(help.status, 0) << help.errors;
    for (const std::string& option : options)
        EXPECT_TRUE(mentions(help.output, option)) << p.name << " --help does not list " << option;
}

TEST_P(HelpText, VersionIsOneLine) {
    const Program& p = GetParam();
    ProgramRun version = runProgram({p.path, "--version"}, {});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_match(version.output, std::regex(std::string(p.name) + R"( [0-9]+\.[0-9]+\.[0-9]+\n)")))
        << version.output;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, HelpText,
    testing::Values(Program{"qmstream", QM_QMSTREAM, 11}, Program{"qmcodec", QM_QMCODEC, 6},
                    Program{"qmrefserver", QM_REFSERVER, 21}, Program{"qmserver", QM_QMSERVER, 13}),
    [](const testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

TEST(ClientManPage, ListsEveryOptionOfTheUsageLineAndTheOnesItLeavesOut) {
    const std::set<std::string> options = manPageOptions("qmclient");
    // A refused command line prints the usage line (no display needed for that).
    ProgramRun refused = runProgram({QM_QMCLIENT, "-q"}, {});
    EXPECT_EQ(refused.status, 255);
    const size_t usage = refused.errors.find("Usage:");
    ASSERT_NE(usage, std::string::npos) << refused.errors;
    const std::string line = refused.errors.substr(usage, refused.errors.find('\n', usage) - usage);
    std::set<std::string> inUsage;
    const std::regex option(R"((^|\s)(-[A-Za-z])(?=\s|$))");
    for (std::sregex_iterator it(line.begin(), line.end(), option), end; it != end; ++it)
        inUsage.insert((*it)[2]);
    EXPECT_EQ(inUsage.size(), 8u) << line;
    for (const std::string& option : inUsage) EXPECT_TRUE(options.count(option)) << "qmclient(1) does not list " << option;
    // Accepted by the command line although the usage line does not name them.
    for (const char* option : {"-A", "-D", "-z"}) EXPECT_TRUE(options.count(option)) << option;
}

} // namespace
