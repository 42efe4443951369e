#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace testing_support
{

/** A name a user may give a file, or a folder and a file in it: one entry of the table of names
    that every file the products open or write is tried with. Each entry is one test case of a
    table (INSTANTIATE_TEST_SUITE_P (..., testing::ValuesIn (UserPath::table()), UserPath::testName)).
*/
struct UserPath
{
    /** Names the case in the test's name: letters and digits only. */
    std::string label;

    /** The path below a folder: a name, or folder names and a name joined by "/". */
    juce::String relativePath;

    /** The file of this name with the extension (which may be empty, for a folder) below the
        folder; the folders on the way are created.
    */
    juce::File in (const juce::File& folder, const juce::String& extension) const;

    /** Whether Windows can name files so: it refuses '"', '<', '>' and a few more characters. */
    bool isWindowsName() const;

    /** Non-ASCII letters (one, then several), CJK, an emoji, spaces, quotes, the characters of
        XML and of URLs, a leading dash, a very long name, and a folder of such names.
    */
    static const std::vector<UserPath>& table();

    /** The entries Windows can name. */
    static std::vector<UserPath> windowsTable();

    static std::string testName (const testing::TestParamInfo<UserPath>& info) { return info.param.label; }
};

/** Shows the path in a failing test's message. */
void PrintTo (const UserPath& path, std::ostream* out);

} // namespace testing_support
