#include "qmClientModel.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

const std::vector<std::pair<std::string, std::string>> kCodecTypes = {
    {"qmIFCCC", "[Delta Color Cell]8:1"},
    {"qmIFICC", "[Delta Color Cell]4:1 (Interpolated)"},
    {"qmIFLLC", "[Lossless]Delta"},
    {"qmIFSCCC", "[Delta Color Cell]32:1 (Scaled)"},
    {"qmIFSICC", "[Delta Color Cell]16:1 (Scaled Interpolated)"},
};

TEST(CompressorGroups, FromSignaturesInDiscoveryOrder) {
    auto groups = qmBuildCompressorGroups(kCodecTypes);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].name, "(No Compression)");
    ASSERT_EQ(groups[0].entries.size(), 1u);
    EXPECT_EQ(groups[0].entries[0].typeName, "None");
    EXPECT_EQ(groups[0].entries[0].label, "Default");
    EXPECT_EQ(groups[1].name, "Delta Color Cell");
    std::vector<std::string> labels;
    for (auto& e : groups[1].entries) labels.push_back(e.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"8:1", "4:1 (Interpolated)", "32:1 (Scaled)",
                                                "16:1 (Scaled Interpolated)"}));
    EXPECT_EQ(groups[2].name, "Lossless");
    EXPECT_EQ(groups[2].entries[0].label, "Delta");

    // Other signatures: the whole text is the group, the label "default"; long texts are cut.
    auto odd = qmBuildCompressorGroups({{"a", "plain"}, {"b", "[open"}, {std::string(200, 't'), "[g]" + std::string(200, 'l')}});
    ASSERT_EQ(odd.size(), 4u);
    EXPECT_EQ(odd[1].name, "plain");
    EXPECT_EQ(odd[1].entries[0].label, "default");
    EXPECT_EQ(odd[2].name, "[open");
    EXPECT_EQ(odd[3].entries[0].typeName.size(), 127u);
    EXPECT_EQ(odd[3].entries[0].label.size(), 127u);
}

TEST(ClientModel, SelectionRefusesOutOfRangeAndFindsByName) {
    qmClientModel m(kCodecTypes);
    EXPECT_EQ(m.selectedTypeName(), "None");
    EXPECT_TRUE(m.selectCompressor("qmIFICC"));
    EXPECT_EQ(m.selectedGroup(), 1);
    EXPECT_EQ(m.selectedRatio(), 1);
    EXPECT_FALSE(m.selectCompressor("nothing"));
    EXPECT_FALSE(m.setGroup(3));
    EXPECT_FALSE(m.setRatio(4 + 1));
    EXPECT_TRUE(m.setGroup(2));
    EXPECT_FALSE(m.setRatio(1));
    EXPECT_TRUE(m.setRatio(0));
    EXPECT_EQ(m.selectedTypeName(), "qmIFLLC");
    m.clearCompressorSelection();
    EXPECT_EQ(m.selectedGroup(), -1);
    EXPECT_EQ(m.selectedTypeName(), "");
    m.resetCompressorSelection();
    EXPECT_EQ(m.selectedTypeName(), "None");
}

TEST(ClientModel, ResetsAndTheSessionIdentifier) {
    qmClientModel m(kCodecTypes);
    EXPECT_EQ(m.pipes(), 1);
    EXPECT_EQ(m.screens(), (std::vector<int32_t>{0}));
    EXPECT_EQ(m.spoiling(), 1);
    EXPECT_EQ(m.sessionId(), (std::pair<int64_t, int64_t>{-1, -1}));
    m.setSessionId(3, 4);
    m.setSessionId(5, 6); // kept only when none is set
    EXPECT_EQ(m.sessionId(), (std::pair<int64_t, int64_t>{3, 4}));
    m.setPipes(3);
    m.setScreens({0, 1, 2});
    m.setSpoiling(2);
    m.setSessionName("s");
    m.addUser(std::string(200, 'u'), "h", 7);
    EXPECT_EQ(m.users()[0].name.size(), 128u);
    m.reset();
    EXPECT_EQ(m.pipes(), 1);
    EXPECT_EQ(m.screens(), (std::vector<int32_t>{0}));
    EXPECT_EQ(m.spoiling(), 1);
    EXPECT_EQ(m.sessionName(), "");
    EXPECT_EQ(m.users().size(), 1u);
    {
        qmLockGuard held(m.lock());
        m.resetSession(); // skipped: this thread holds the lock
        EXPECT_EQ(m.users().size(), 1u);
    }
    std::thread([&] { m.resetSession(); }).join();
    EXPECT_TRUE(m.users().empty());
    EXPECT_EQ(m.sessionId(), (std::pair<int64_t, int64_t>{-1, -1}));
}

TEST(ClientModel, StateAndVocabularyTexts) {
    EXPECT_STREQ(qmClientStateText(0), "Status: Disconnected");
    EXPECT_STREQ(qmClientStateText(5), "Status: Connected");
    EXPECT_STREQ(qmClientStateText(7), "Status: Joining session...");
    EXPECT_STREQ(qmClientStateText(11), "Status: Active");
    EXPECT_STREQ(qmClientStateText(13), "Status: Waiting for master");
    EXPECT_STREQ(qmClientStateText(14), "");
    EXPECT_STREQ(qmPipeCountText(1), "one pipe");
    EXPECT_STREQ(qmPipeCountText(10), "ten pipes");
    EXPECT_EQ(qmPipeCountText(11), nullptr);
    EXPECT_STREQ(qmSpoilingText(2), "Time-based");
}

} // namespace
