// The editor tests' entry point. As the other test programs': JUCE's message manager runs on this
// thread and HOME points at a private folder that is removed at exit.
//
// A plug-in leaves X error handling to its host, so JUCE installs no handler of its own here; on
// a bare X server (Xvfb, without a window manager) some of the atoms JUCE asks for do not exist,
// and Xlib's default handler would end the process on the first such error. The handler below
// ignores them, as a host's would.

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <cstdlib>

namespace
{
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    XSetErrorHandler (ignoreXError);

    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("velunda-test-home-" + juce::Uuid().toString(), {}, false);
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    ::testing::InitGoogleTest (&argc, argv);

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    home.deleteRecursively();
    return result;
}
