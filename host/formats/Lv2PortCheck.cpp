#include "Lv2PortCheck.h"

// The framework builds the LV2 library into itself; its configuration says so (on Windows the
// library's header would otherwise expect a DLL).
#include <juce_lv2_config.h>

extern "C"
{
#include <lilv/lilv.h>
}

namespace
{
/** What separates the folders of a search path, as the framework builds the LV2 library. */
#if JUCE_WINDOWS
constexpr const char* folderSeparator = ";";
#else
constexpr const char* folderSeparator = ":";
#endif
} // namespace

/** A world of the LV2 library holding the data of the plug-ins in some folders. */
class Lv2PortCheck::World
{
public:
    explicit World (const juce::FileSearchPath& folders) : world (lilv_world_new())
    {
        auto* path = lilv_new_string (world, folders.toStringWithSeparator (folderSeparator).toRawUTF8());
        lilv_world_set_option (world, LILV_OPTION_LV2_PATH, path);
        lilv_node_free (path);
        lilv_world_load_all (world);
    }

    ~World() { lilv_world_free (world); }

    /** The plug-in with that URI; none when the folders hold no such plug-in. */
    const LilvPlugin* find (const juce::String& uri) const
    {
        if (uri.isEmpty())
            return nullptr;

        auto* node = lilv_new_uri (world, uri.toRawUTF8());

        if (node == nullptr)
            return nullptr;

        const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
        lilv_node_free (node);
        return plugin;
    }

    bool hasCvPorts (const LilvPlugin* plugin) const
    {
        auto* cvPort = lilv_new_uri (world, LV2_CORE__CVPort);
        const auto count = lilv_plugin_get_num_ports_of_class (plugin, cvPort, nullptr);
        lilv_node_free (cvPort);
        return count > 0;
    }

    static juce::String getName (const LilvPlugin* plugin)
    {
        auto* name = lilv_plugin_get_name (plugin);
        const auto text = name != nullptr ? juce::String::fromUTF8 (lilv_node_as_string (name)) : juce::String();
        lilv_node_free (name);
        return text;
    }

private:
    LilvWorld* const world;

    JUCE_DECLARE_NON_COPYABLE (World)
};

Lv2PortCheck::Lv2PortCheck (juce::AudioPluginFormatManager& formats, juce::PropertiesFile& settings)
    : formatManager (formats), userSettings (settings)
{
}

Lv2PortCheck::~Lv2PortCheck() = default;

juce::FileSearchPath Lv2PortCheck::findFolders() const
{
    const auto formatName = juce::LV2PluginFormat::getFormatName();
    juce::FileSearchPath folders;

    for (auto* format : formatManager.getFormats())
        if (format->getName() == formatName)
            folders = format->getDefaultLocationsToSearch();

    // The plug-in list keeps the folders of its last scan of each format here.
    folders.addPath (juce::FileSearchPath (userSettings.getValue ("lastPluginScanPath_" + formatName)));
    return folders;
}

juce::String Lv2PortCheck::findReasonToRefuse (const juce::PluginDescription& description)
{
    if (description.pluginFormatName != juce::LV2PluginFormat::getFormatName())
        return {};

    const LilvPlugin* plugin = nullptr;

    if (world != nullptr)
        plugin = world->find (description.fileOrIdentifier);

    if (plugin == nullptr)
    {
        world = std::make_unique<World> (findFolders());
        plugin = world->find (description.fileOrIdentifier);
    }

    if (plugin == nullptr || ! world->hasCvPorts (plugin))
        return {};

    return "\"" + World::getName (plugin) + "\" has CV (control voltage) ports, which Tarsoma cannot feed. "
           + "It would crash the host as soon as audio runs, so it is not loaded.";
}
