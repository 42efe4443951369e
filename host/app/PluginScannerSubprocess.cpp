/*
 * Quits the worker once its connection to the host is lost.
 */
#include "PluginScannerSubprocess.h"

#include <juce_gui_basics/juce_gui_basics.h>

void PluginScannerSubprocess::handleConnectionLost()
{
    juce::JUCEApplicationBase::quit();
}
