#pragma once

#include <juce_core/juce_core.h>

// The framework builds the LV2 library into itself; its configuration says so (on Windows the
// library's header would otherwise expect a DLL).
#include <juce_lv2_config.h>

extern "C"
{
#include <lilv/lilv.h>
}

#include <map>
#include <memory>
#include <mutex>

/** Gives every instance of an LV2 plug-in that the framework's LV2 hosting makes the life cycle
    that LV2 plug-ins are written for: a plug-in is cleaned up only after it was activated and
    deactivated again.

    The framework (JUCE 7.0.5) makes an instance as it creates a plug-in and, when it prepares the
    plug-in, throws that instance away, never activated, for one made at the device's rate; it
    also cleans up the instance of a plug-in deleted while it is active. Plug-ins that allocate
    their buffers in activate and free them in cleanup (swh's delay lines and filters among them)
    then free pointers they never set, and the host dies.

    The host is linked with the framework's calls of the LV2 library's lilv_plugin_instantiate
    redirected here (the linker's --wrap, see host/CMakeLists.txt). Each instance made is given a
    copy of its plug-in's descriptor whose activate, deactivate and cleanup note the instance's
    state before they call the plug-in's own; at cleanup an instance never activated is activated
    and deactivated first, and an active one deactivated. Everything else the framework does with
    the instance reaches the plug-in unchanged.
*/
class Lv2InstanceLifeCycle
{
public:
    /** Gives a newly made instance the descriptor that keeps its life cycle; null stays null. */
    static LilvInstance* watch (LilvInstance* instance);

private:
    struct Watched
    {
        LV2_Descriptor descriptor;
        const LV2_Descriptor* plugin;
        bool everActivated = false;
        bool active = false;
    };

    static Lv2InstanceLifeCycle& getInstance();

    Watched& find (LV2_Handle handle);
    std::unique_ptr<Watched> take (LV2_Handle handle);

    static void activate (LV2_Handle handle);
    static void deactivate (LV2_Handle handle);
    static void cleanup (LV2_Handle handle);

    Lv2InstanceLifeCycle() = default;

    /** The instances made and not cleaned up yet, by the handle the plug-in gave each (a plug-in
        that gives every instance the same handle has them all under one key).
    */
    std::mutex lock;
    std::multimap<LV2_Handle, std::unique_ptr<Watched>> watched;

    JUCE_DECLARE_NON_COPYABLE (Lv2InstanceLifeCycle)
};
