// Scans VST3 files in its own process, as the host does in process, with the framework's crash
// list: "ScanInProcess <crash list> <known list out> <file>...". A file that brings it down stays
// in the crash list; a file the crash list already names is blacklisted instead of scanned. The
// known list (types and blacklist) is written as XML when the scan ends.

#include "scanning/CustomPluginScanner.h"

int main (int argc, char** argv)
{
    if (argc < 3)
        return 2;

    const juce::ScopedJuceInitialiser_GUI juce;

    const juce::File crashList (argv[1]);
    const juce::File knownListFile (argv[2]);

    juce::KnownPluginList list;
    list.setCustomScanner (std::make_unique<CustomPluginScanner> (nullptr));

    juce::VST3PluginFormat vst3;

    {
        juce::PluginDirectoryScanner scanner (list, vst3, {}, false, crashList);
        scanner.setFilesOrIdentifiersToScan (juce::StringArray (argv + 3, argc - 3));

        juce::String name;
        while (scanner.scanNextFile (true, name))
        {
        }
    }

    return list.createXml()->writeTo (knownListFile) ? 0 : 1;
}
