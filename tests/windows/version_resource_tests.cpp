// The .mexw32's version resource as Windows reads it: file and product version are the
// project's, the product name is the S-function name, and there is a one-line description.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The module file this build made, or the one QV_MODULE_FILE names (a release file, say).
const char* moduleFile() {
    const char* named = std::getenv("QV_MODULE_FILE");
    // A variable that is set but empty counts as unset. The quoted name is looked up in the
    // environment at run time, while the bare one is a macro fixed when the test is built.
    return named != nullptr && *named != '\0' ? named : QV_MODULE_FILE;
}

// Asks for the size first, then reads the whole block into a buffer of that size. Failure of
// either step gives an empty vector, so callers check for that before they query the block.
std::vector<char> versionInfo() {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(moduleFile(), &ignored);
    std::vector<char> info(size);
    if (size == 0 || !GetFileVersionInfoA(moduleFile(), 0, size, info.data())) info.clear();
    return info;
}

// Looks only in the string table of this one language and code page; a string filed under another
// comes back as "(none)", like a missing one. The value found points into the buffer of info,
// hence the copy.
std::string stringValue(std::vector<char>& info, const char* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::string path = std::string("\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueA(info.data(), path.c_str(), &value, &length) || value == nullptr) return "(none)";
    return std::string(static_cast<const char*>(value));
}

TEST(VersionResource, NamesTheProductItsVersionAndWhatTheFileIs) {
    std::vector<char> info = versionInfo();
    ASSERT_FALSE(info.empty()) << moduleFile() << " has no version resource (error " << GetLastError() << ")";
    struct Case {
        const char* name;
        std::string expected;
    };
    const Case cases[] = {
        {"ProductName", "quorvane_sfun_autodoc"},
        {"ProductVersion", QV_PROJECT_VERSION},
        {"FileVersion", QV_PROJECT_VERSION},
        {"OriginalFilename", "quorvane_sfun_autodoc.mexw32"},
    };
    for (const Case& c : cases) EXPECT_EQ(stringValue(info, c.name), c.expected) << c.name;
    const std::string description = stringValue(info, "FileDescription");
    EXPECT_NE(description, "(none)");
    EXPECT_NE(description.find("quorvane_sfun_autodoc"), std::string::npos) << description;
    EXPECT_EQ(description.find('\n'), std::string::npos) << description;
}

TEST(VersionResource, FixedPartHoldsTheSameVersionForADll) {
    std::vector<char> info = versionInfo();
    ASSERT_FALSE(info.empty());
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", &value, &length));
    // The length has to match before the cast below, or the fields would be read from something
    // else.
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // MAKELONG takes the low word first, so minor precedes major: version 2.5.1 gives 0x00020005
    // here and 0x00010000 in the low half, whose fourth part must be zero.
    const DWORD high = MAKELONG(QV_PROJECT_VERSION_MINOR, QV_PROJECT_VERSION_MAJOR);
    const DWORD low = MAKELONG(0, QV_PROJECT_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

}  // namespace
