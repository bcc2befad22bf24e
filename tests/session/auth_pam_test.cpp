// The built-in prompt relay: its token layout and the rounds of a login.
#include "qmAuthPam.h"
#include "qmSystem.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(AuthPam, TokenLayout) {
    using namespace std::string_literals;
    struct Case {
        qmAuthFieldList fields;
        std::string bytes;
    };
    const Case cases[] = {
        {{}, ""s},
        {{{"Please Enter User:", "bob", false}}, "Please Enter User:\0bob\0\0"s},
        {{{"Password:", std::nullopt, true}}, "Password:\0\0\1"s},
        {{{"a", "1", false}, {"b", std::nullopt, true}}, "a\0" "1\0\0" "b\0\0\1"s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(qmAuthPamPack(c.fields)), c.bytes);
        std::vector<uint8_t> raw(c.bytes.begin(), c.bytes.end());
        qmAuthFieldList back = qmAuthPamUnpack(raw.data(), raw.size());
        ASSERT_EQ(back.size(), c.fields.size());
        for (size_t i = 0; i < back.size(); ++i) {
            EXPECT_EQ(back[i].label, c.fields[i].label);
            EXPECT_EQ(back[i].value, c.fields[i].value);
            EXPECT_EQ(back[i].flag, c.fields[i].flag);
        }
    }
}

TEST(AuthPam, UnpackingStopsAtACutTriple) {
    using namespace std::string_literals;
    struct Case {
        std::string bytes;
        size_t fields;
    };
    const Case cases[] = {{"a\0b\0\1c"s, 1}, {"a\0b\0\1c\0d\0"s, 1}, {"a\0b\0"s, 0}, {"abc"s, 0}, {"a\0b\0\7"s, 1}};
    for (const Case& c : cases) {
        std::vector<uint8_t> raw(c.bytes.begin(), c.bytes.end());
        qmAuthFieldList f = qmAuthPamUnpack(raw.data(), raw.size());
        EXPECT_EQ(f.size(), c.fields) << c.bytes.size();
        if (!f.empty()) {
            EXPECT_TRUE(f[0].flag || c.bytes.back() == '\0');
        }
    }
}

TEST(AuthPam, ARoundOfPromptsAsksForAnotherTry) {
    qmAuth* pam = qmAuthPamInstance();
    qmAuthFieldList fields;
    EXPECT_EQ(pam->fields(fields), qmAuthFieldsNeedContext);
    EXPECT_EQ(pam->contextFields(nullptr, fields), NoError);
    EXPECT_TRUE(fields.empty());

    std::unique_ptr<qmAuthContext> context;
    ASSERT_EQ(pam->createContext("server", "quarvel", nullptr, context), NoError);
    ASSERT_TRUE(context);
    std::vector<uint8_t> token;
    ASSERT_EQ(context->firstToken(token), NoError);
    std::string me = qmUserName();
    EXPECT_EQ(text(token), std::string("Please Enter User:") + '\0' + me + '\0' + '\0');

    std::vector<uint8_t> prompts = qmAuthPamPack({{"Password:", std::nullopt, true}});
    EXPECT_EQ(context->acceptServerToken(prompts.data(), uint32_t(prompts.size())), NeedToTryAgain);
    ASSERT_EQ(pam->contextFields(context.get(), fields), NoError);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].label, "Password:");

    // The answers replace the stored token; the context stays the same object.
    qmAuthContext* same = context.get();
    fields[0].value = "pw";
    ASSERT_EQ(pam->createContext("server", "quarvel", &fields, context), NoError);
    EXPECT_EQ(context.get(), same);
    ASSERT_EQ(context->firstToken(token), NoError);
    EXPECT_EQ(token, qmAuthPamPack(fields));
    EXPECT_EQ(context->acceptServerToken(nullptr, 0), NoError);
}

} // namespace
