// The test programs' entry point: JUCE's message manager runs on this thread, so posted calls,
// timers and asynchronous updaters work, and HOME points at a private folder that is removed at
// exit, so the plug-in's log files and settings land nowhere else.
//
// Programs that open windows define VELUNDA_TESTS_OPEN_WINDOWS. A plug-in leaves X error handling
// to its host, so JUCE installs no handler of its own there; on a bare X server (Xvfb, without a
// window manager) some of the atoms JUCE asks for do not exist, and Xlib's default handler would
// end the process on the first such error. Those programs ignore them, as a host would.

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cstdlib>

#if VELUNDA_TESTS_OPEN_WINDOWS
#include <X11/Xlib.h>

namespace
{
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace
#endif

int main (int argc, char** argv)
{
#if VELUNDA_TESTS_OPEN_WINDOWS
    XSetErrorHandler (ignoreXError);
#endif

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
