#include "host/script_dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/by_name.h"

namespace kelo {
namespace {

struct ButtonsCase {
    const char* name;
    const char* page_language;    // as the page reported it
    const char* system_language;  // LANGUAGE of the process
    const char* accept;
    const char* cancel;
};

class DialogButtonsFor : public ::testing::TestWithParam<ButtonsCase> {};

TEST_P(DialogButtonsFor, FollowThePageThenTheSystem) {
    const char* before = std::getenv("LANGUAGE");
    const std::string kept = before ? before : "";
    setenv("LANGUAGE", GetParam().system_language, 1);
    const DialogButtons buttons = dialog_buttons(GetParam().page_language);
    if (before) {
        setenv("LANGUAGE", kept.c_str(), 1);
    } else {
        unsetenv("LANGUAGE");
    }
    EXPECT_STREQ(buttons.accept, GetParam().accept);
    EXPECT_STREQ(buttons.cancel, GetParam().cancel);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, DialogButtonsFor,
    ::testing::Values(ButtonsCase{"chinese_page", "zh-CN", "en_US", "确定", "取消"},
                      ButtonsCase{"english_page", "en-US", "zh_CN", "OK", "Cancel"},
                      ButtonsCase{"unknown_page_language", "fr-FR", "zh_CN", "OK", "Cancel"},
                      ButtonsCase{"not_told_chinese_system", "", "zh_CN", "确定", "取消"},
                      ButtonsCase{"not_told_english_system", "", "en_GB", "OK", "Cancel"}),
    testing::ByName());

}  // namespace
}  // namespace kelo
