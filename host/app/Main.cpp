// Tarsoma's entry point: the framework creates the application object and runs its message loop.

#include "PluginHostApp.h"

START_JUCE_APPLICATION (PluginHostApp)
