/*
 * Gives the settings tests readable failure output, short builders for stored values, raw file
 * access and a private config folder. ConfigHomeTest creates a temporary root, points
 * XDG_CONFIG_HOME below it, and only then asks UserStorePath for the store path. A test can plant
 * or inspect the file at that path with the helpers and load it through OpenStore.
 */
#pragma once
// Real folders and files for the settings tests.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/store/Store.h"

namespace quill {

// Readable failure messages.
inline void PrintTo(CStore::LoadStatus status, std::ostream* out) {
    // Indexed by the numeric enum value, so the names must follow the order of LoadStatus, and a
    // new status needs a name here.
    constexpr const char* NAMES[] = {"Missing", "Loaded", "Damaged", "Unreadable"};
    *out << NAMES[static_cast<int>(status)];
}

inline void PrintTo(const StoreValue& value, std::ostream* out) {
    constexpr const char* TYPES[] = {"string", "number", "multi"};
    *out << TYPES[static_cast<int>(value.type)] << " ";
    if (value.type == StoreType::Number) {
        *out << value.number;
    } else {
        *out << "\"";
        for (char16_t c : value.text) {
            if (c >= 0x20 && c < 0x7F) {
                *out << static_cast<char>(c);
            } else {
                *out << "\\u" << std::hex << static_cast<unsigned>(c) << std::dec;
            }
        }
        *out << "\"";
    }
}

}  // namespace quill

namespace quill::test {

// Stored values of each type, for tables of cases.
inline StoreValue Text(std::u16string_view text) {
    return StoreValue{StoreType::String, 0, WideString(text)};
}
inline StoreValue Number(uint32_t number) {
    return StoreValue{StoreType::Number, number, {}};
}
inline StoreValue Multi(std::u16string_view data) {
    return StoreValue{StoreType::MultiString, 0, WideString(data)};
}

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteWholeFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A failed stat also gives 0, so a missing file looks like one with no permission bits.
inline unsigned ModeOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return 0;
    }
    return info.st_mode & 07777;
}

// A fresh XDG_CONFIG_HOME for each test, removed afterwards. The variable is
// set in SetUp, before any thread of the test starts.
class ConfigHomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/quill-settings-XXXXXX";
        // mkdtemp replaces the X characters in place, so pattern holds the real folder name only
        // after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        configHome_ = root_ + "/config";
        ASSERT_EQ(setenv("XDG_CONFIG_HOME", configHome_.c_str(), 1), 0);
        storePath_ = UserStorePath();
        ASSERT_EQ(storePath_, configHome_ + "/quill/registry");
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // The store as a new start of the program finds it.
    std::unique_ptr<CStore> OpenStore() const { return std::make_unique<CStore>(storePath_); }

    std::string root_;
    std::string configHome_;
    std::string storePath_;
};

}  // namespace quill::test
