#pragma once
// Names a parameterised case after its `name` member, so a failure and the test listing say
// which row it is.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace kelo::testing {

struct ByName {
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& row) const {
        std::string name = row.param.name;
        for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    }
};

}  // namespace kelo::testing
