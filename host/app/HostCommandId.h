#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The main window's commands, in the order in which it lists them. */
namespace HostCommandId
{
enum : juce::CommandID
{
    newGraph = 0x30003,
    openGraph = 0x30000,
    saveGraph = 0x30001,
    saveGraphAs = 0x30002,
    editPluginList = 0x30100,
    audioSettings = 0x30200,
    doublePrecision = 0x30500,
    about = 0x30300,
    windowsForward = 0x30400,
    autoScaleWindows = 0x30600
};
} // namespace HostCommandId
