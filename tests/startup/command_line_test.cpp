#include "qmCommandLine.h"

#include <gtest/gtest.h>

namespace {

struct Row {
    const char* line;
    const char* error; // "" when accepted
};

TEST(CommandLine, AcceptsOrRefusesWithTheRuleText) {
    const Row rows[] = {
        {"", ""},
        {"-h host", ""},
        {"-h", "Missing argument, expecting hostname name"},
        {"-h -S", "Missing argument, expecting hostname name"},
        {"-a", "Missing argument, expecting authentication values"},
        {"-J name -S", "Arguments -J and -S cannot be used together"},
        {"-S -J name", "Arguments -J and -S cannot be used together"},
        {"-J", "Missing argument for -J (join), expecting session name"},
        {"-p", "Missing argument for -p, expecting number of pipes or videoGroup"},
        {"-c", "Missing argument, expecting compressor name"},
        {"-c -x", "Missing argument, expecting compressor name"},
        {"-s 3", "Wrong spoiling mode, must be 0,1, or 2"},
        {"-s 65536",
         "Wrong spoiling mode, must be 0,1, or 2"}, // the whole value, not its low 16 bits
        {"-s 65538", "Wrong spoiling mode, must be 0,1, or 2"},
        {"-s 4294967297", "Wrong spoiling mode, must be 0,1, or 2"},
        {"-A", "Missing argument, expecting screen ids"},
        {"-q -h", "Invalid argument -q"},
        {"foo -h host", "Unknown argument foo"},
        {"foo -q", "Invalid argument -q"},
        {"-h host bar", "Unknown argument bar"},
        {"-D -z -x", ""},
    };
    for (const Row& row : rows) {
        qmCommandLine line(row.line);
        EXPECT_EQ(line.error(), row.error) << row.line;
    }
}

TEST(CommandLine, ValuesFromEachOption) {
    qmCommandLine line("-h srv  -a user,,x -c qmIFICC -p 4 -A 1,3 -S -x -s");
    ASSERT_TRUE(line.accepted()) << line.error();
    EXPECT_STREQ(line.host(), "srv");
    EXPECT_EQ(line.authFields(), (std::vector<std::string>{"user", "", "x"}));
    EXPECT_STREQ(line.compressor(), "qmIFICC");
    EXPECT_EQ(line.pipes(), 4);
    EXPECT_EQ(line.screens(), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(line.screenAt(2), -1);
    EXPECT_TRUE(line.startRequested());
    EXPECT_EQ(line.sessionName(), nullptr); // "-S -x": the next token is an option
    EXPECT_TRUE(line.exitOnEnd());
    EXPECT_EQ(line.spoiling(), 0); // "-s" last
}

TEST(CommandLine, EdgeCasesOfSessionPipesAndSpoiling) {
    {
        qmCommandLine line("-S -c x");
        EXPECT_TRUE(line.startRequested());
        EXPECT_EQ(line.sessionName(), nullptr);
        EXPECT_STREQ(line.compressor(), "x");
    }
    {
        qmCommandLine line("-S name");
        EXPECT_STREQ(line.sessionName(), "name");
    }
    {
        qmCommandLine line("-S");
        EXPECT_TRUE(line.startRequested());
        EXPECT_EQ(line.sessionName(), nullptr);
    }
    struct PipeRow {
        const char* line;
        int pipes;
        const char* group;
    } pipeRows[] = {{"-p pipeA", 1, "pipeA"}, {"-p 0", 1, "0"}, {"-p 4", 4, ""}};
    for (const PipeRow& r : pipeRows) {
        qmCommandLine line(r.line);
        EXPECT_EQ(line.pipes(), r.pipes) << r.line;
        EXPECT_EQ(line.videoGroup(), r.group) << r.line;
    }
    EXPECT_EQ(qmCommandLine("-h a").spoiling(), 1);
    EXPECT_EQ(qmCommandLine("-s 2").spoiling(), 2);
    // Later values replace earlier ones; auth fields and screens accumulate.
    qmCommandLine repeated("-h a -h b -a u -a p -A 1 -A 2");
    EXPECT_STREQ(repeated.host(), "b");
    EXPECT_EQ(repeated.authFields(), (std::vector<std::string>{"u", "p"}));
    EXPECT_EQ(repeated.screens(), (std::vector<int32_t>{1, 2}));
    // Unknown argument: parsing goes on and the host is still taken.
    qmCommandLine unknown("foo -h host");
    EXPECT_FALSE(unknown.accepted());
    EXPECT_STREQ(unknown.host(), "host");
    // Tabs and quotes are ordinary characters.
    qmCommandLine tab("-h \"a\tb\"");
    EXPECT_STREQ(tab.host(), "\"a\tb\"");
}

int exitStatus = -1;
void recordExit(int status) { exitStatus = status; }

TEST(CommandLine, TerminateResetsAndExitsWithOneUnderExitOnEnd) {
    qmCommandLine::setExit(&recordExit);
    qmCommandLine plain("-h host -S name -p 3 -s 0 -c c");
    plain.terminate(nullptr);
    EXPECT_EQ(exitStatus, -1);
    EXPECT_EQ(plain.host(), nullptr);
    EXPECT_EQ(plain.sessionName(), nullptr);
    EXPECT_FALSE(plain.startRequested());
    EXPECT_EQ(plain.pipes(), 1);
    EXPECT_EQ(plain.spoiling(), 1);
    EXPECT_TRUE(plain.tokens().empty());

    qmCommandLine exiting("-h host -x");
    exiting.terminate("Session stopped");
    EXPECT_EQ(exitStatus, 1);
    EXPECT_FALSE(exiting.exitOnEnd());
    qmCommandLine::setExit(nullptr);
}

} // namespace

#include "qmVersionCheck.h"

namespace {

TEST(VersionCheck, RefusesOnlyOldNtReleasesWithoutTheirServicePacks) {
    struct Row {
        qmOsVersion version;
        bool accepted;
    } rows[] = {
        {{qmOsVersion::Linux, 6, 1, ""}, true},
        {qmCurrentOsVersion(), true},
        {{qmOsVersion::WindowsNT, 4, 0, ""}, false},
        {{qmOsVersion::WindowsNT, 4, 0, "Service Pack 5"}, false},
        {{qmOsVersion::WindowsNT, 4, 0, "Service Pack 6"}, true},
        {{qmOsVersion::WindowsNT, 5, 0, "Service Pack 1"}, false},
        {{qmOsVersion::WindowsNT, 5, 0, "Service Pack 2"}, true},
        {{qmOsVersion::WindowsNT, 5, 1, ""}, true},
        {{qmOsVersion::Windows9x, 4, 0, ""}, true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(qmVersionAccepted(r.version), r.accepted) << r.version.major << "." << r.version.minor << " "
                                                            << r.version.servicePack;
}

} // namespace
