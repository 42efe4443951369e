#include "Lv2InstanceLifeCycle.h"

// The names the linker's --wrap gives the LV2 library's function and the redirected calls of it.
extern "C"
{
    LilvInstance* __real_lilv_plugin_instantiate (const LilvPlugin* plugin, double sampleRate, const LV2_Feature* const* features);

    LilvInstance* __wrap_lilv_plugin_instantiate (const LilvPlugin* plugin, double sampleRate, const LV2_Feature* const* features)
    {
        return Lv2InstanceLifeCycle::watch (__real_lilv_plugin_instantiate (plugin, sampleRate, features));
    }
}

Lv2InstanceLifeCycle& Lv2InstanceLifeCycle::getInstance()
{
    // Made on first use and never destroyed, so that no instance outlives it at exit.
    static auto* lifeCycle = new Lv2InstanceLifeCycle();
    return *lifeCycle;
}

LilvInstance* Lv2InstanceLifeCycle::watch (LilvInstance* instance)
{
    if (instance == nullptr)
        return instance;

    auto entry = std::make_unique<Watched>();
    entry->plugin = instance->lv2_descriptor;
    entry->descriptor = *instance->lv2_descriptor;
    entry->descriptor.activate = activate;
    entry->descriptor.deactivate = deactivate;
    entry->descriptor.cleanup = cleanup;
    instance->lv2_descriptor = &entry->descriptor;

    auto& lifeCycle = getInstance();
    const std::lock_guard<std::mutex> guard (lifeCycle.lock);
    lifeCycle.watched.emplace (instance->lv2_handle, std::move (entry));
    return instance;
}

Lv2InstanceLifeCycle::Watched& Lv2InstanceLifeCycle::find (LV2_Handle handle)
{
    const std::lock_guard<std::mutex> guard (lock);
    return *watched.find (handle)->second;
}

std::unique_ptr<Lv2InstanceLifeCycle::Watched> Lv2InstanceLifeCycle::take (LV2_Handle handle)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto found = watched.find (handle);
    auto entry = std::move (found->second);
    watched.erase (found);
    return entry;
}

void Lv2InstanceLifeCycle::activate (LV2_Handle handle)
{
    // One instance is activated, deactivated and cleaned up by one thread at a time, so its entry
    // is read without the lock, which guards only the map.
    auto& entry = getInstance().find (handle);
    entry.everActivated = true;
    entry.active = true;

    if (entry.plugin->activate != nullptr)
        entry.plugin->activate (handle);
}

void Lv2InstanceLifeCycle::deactivate (LV2_Handle handle)
{
    auto& entry = getInstance().find (handle);
    entry.active = false;

    if (entry.plugin->deactivate != nullptr)
        entry.plugin->deactivate (handle);
}

void Lv2InstanceLifeCycle::cleanup (LV2_Handle handle)
{
    // The LV2 library reads nothing of the descriptor once cleanup has been called, so the copy
    // goes with the entry.
    const auto entry = getInstance().take (handle);
    const auto* plugin = entry->plugin;

    // The control ports the framework connected the instance to are still there: they live as
    // long as the plug-in, and when the framework replaces the instance, the new one takes them.
    if (! entry->everActivated && plugin->activate != nullptr)
        plugin->activate (handle);

    if ((entry->active || ! entry->everActivated) && plugin->deactivate != nullptr)
        plugin->deactivate (handle);

    plugin->cleanup (handle);
}
