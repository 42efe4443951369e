#include "UserPath.h"

namespace testing_support
{

juce::File UserPath::in (const juce::File& folder, const juce::String& extension) const
{
    const auto file = folder.getChildFile (relativePath + extension);
    file.getParentDirectory().createDirectory();
    return file;
}

bool UserPath::isWindowsName() const
{
    // Windows also drops a name's trailing spaces and dots.
    return ! relativePath.containsAnyOf ("\"<>|?*:\\") && ! relativePath.endsWithChar (' ') && ! relativePath.endsWithChar ('.');
}

const std::vector<UserPath>& UserPath::table()
{
    // The long name leaves room, within the 255 bytes a file name may have, for an extension and
    // the suffix of the temporary file a save writes first.
    static const std::vector<UserPath> paths {
        { "OneUmlaut", juce::CharPointer_UTF8 ("R\xc3\xa4ume") },
        { "AccentsAndNordic", juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xc3\xa9t\xc3\xa9 \xc3\xb8re") },
        { "Cjk", juce::CharPointer_UTF8 ("\xe9\x9f\xb3\xe6\xa5\xbd\xe3\x81\xae\xe9\x83\xa8\xe5\xb1\x8b") },
        { "Emoji", juce::CharPointer_UTF8 ("Hall \xf0\x9f\x8e\xa7") },
        { "Spaces", "two  spaces and a trailing one " },
        { "SingleQuotes", "Kim's 'take'" },
        { "DoubleQuotes", "say \"hi\"" },
        { "XmlCharacters", "R&B; <live> &amp;" },
        { "UrlCharacters", "100% sure %20 #1 x=y" },
        { "LeadingDash", "--help -graph" },
        { "LongName", juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa4"), 60) + juce::String::repeatedString ("x", 80) },
        { "Folders", juce::CharPointer_UTF8 ("R\xc3\xa4ume \xe9\x9f\xb3\xe6\xa5\xbd/-ne\xc3\xb8 'x' \xf0\x9f\x8e\xa7/file \xc3\xa4") },
    };

    return paths;
}

std::vector<UserPath> UserPath::windowsTable()
{
    std::vector<UserPath> paths;

    for (const auto& path : table())
        if (path.isWindowsName())
            paths.push_back (path);

    return paths;
}

void PrintTo (const UserPath& path, std::ostream* out)
{
    *out << path.label << " (\"" << path.relativePath.toStdString() << "\")";
}

} // namespace testing_support
