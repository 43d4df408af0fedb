#include <gtest/gtest.h>

#include <string>

#include "host/tray.h"

namespace kelo {
namespace {

struct MenuCase {
    const char* item;
    const char* expected;  // which action ran, "" for none
};

class TrayMenu : public ::testing::TestWithParam<MenuCase> {};

TEST_P(TrayMenu, OnlyTheTwoItemsAct) {
    std::string ran;
    const TrayActions actions{[&] { ran += "show"; }, [&] { ran += "quit"; }};
    on_tray_menu_event(actions, GetParam().item);
    EXPECT_EQ(ran, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Items, TrayMenu,
                         ::testing::Values(MenuCase{"show", "show"}, MenuCase{"quit", "quit"},
                                           MenuCase{"Show", ""}, MenuCase{"quit ", ""},
                                           MenuCase{"", ""}, MenuCase{nullptr, ""}));

}  // namespace
}  // namespace kelo
