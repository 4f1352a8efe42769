/*
 * Gives the presentation tests a known time and locale for each test and puts the environment back
 * afterwards, along with short UTF-8 conversions for use in assertions.
 */
#pragma once
// Fixed clock at 14:05 and the "C" time locale, so that time stamps are exact.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/Clock.h"
#include "base/CodePage.h"

namespace quill::test {

class FixedTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("LC_ALL"))
            savedLcAll_ = old;
        setenv("LC_ALL", "C", 1);
        SetFixedLocalTime(MakeLocalTime(2024, 3, 9, 14, 5, 42));
    }
    void TearDown() override {
        ClearFixedLocalTime();
        if (savedLcAll_) {
            setenv("LC_ALL", savedLcAll_->c_str(), 1);
        } else {
            unsetenv("LC_ALL");
        }
    }

private:
    // Empty means LC_ALL was not set at all, which TearDown restores by unsetting it, not by
    // leaving an empty value.
    std::optional<std::string> savedLcAll_;
};

inline WideString W(std::string_view utf8) {
    return Utf8ToWide(utf8);
}
inline std::string U(WideStringView wide) {
    return WideToUtf8(wide);
}

}  // namespace quill::test
