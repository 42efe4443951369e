#include "Lv2PortCheck.h"

// The framework builds the LV2 library into itself; its configuration says so (on Windows the
// library's header would otherwise expect a DLL).
#include <juce_lv2_config.h>

extern "C"
{
#include <lilv/lilv.h>
#include <lv2/port-groups/port-groups.h>
}

#include <set>

namespace
{
/** What separates the folders of a search path, as the framework builds the LV2 library. */
#if JUCE_WINDOWS
constexpr const char* folderSeparator = ";";
#else
constexpr const char* folderSeparator = ":";
#endif

/** The designations that the framework's LV2 hosting reads as a speaker of a channel set. */
const char* const speakerDesignations[] {
    LV2_PORT_GROUPS__center,   LV2_PORT_GROUPS__centerLeft,          LV2_PORT_GROUPS__centerRight,
    LV2_PORT_GROUPS__left,     LV2_PORT_GROUPS__lowFrequencyEffects, LV2_PORT_GROUPS__rearCenter,
    LV2_PORT_GROUPS__rearLeft, LV2_PORT_GROUPS__rearRight,           LV2_PORT_GROUPS__right,
    LV2_PORT_GROUPS__sideLeft, LV2_PORT_GROUPS__sideRight,
};

struct NodeFree
{
    void operator() (LilvNode* node) const noexcept { lilv_node_free (node); }
};

using Node = std::unique_ptr<LilvNode, NodeFree>;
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

    /** Whether some inputs, or some outputs, of the plug-in share one channel of the bus the
        framework's LV2 hosting makes of them: the framework gives ports outside every port group
        one bus, with a channel per speaker they are marked for, so that two ports marked alike
        share one. The framework then connects none of the plug-in's audio ports to a buffer.
        Optional ports have buses of their own.
    */
    bool hasAudioPortsOnOneChannel (const LilvPlugin* plugin) const
    {
        const Node audioPort (lilv_new_uri (world, LV2_CORE__AudioPort));
        const Node group (lilv_new_uri (world, LV2_PORT_GROUPS__group));
        const Node optional (lilv_new_uri (world, LV2_CORE__connectionOptional));
        const Node designation (lilv_new_uri (world, LV2_CORE__designation));
        const std::set<juce::String> speakers (std::begin (speakerDesignations), std::end (speakerDesignations));

        for (const auto* directionUri : { LV2_CORE__InputPort, LV2_CORE__OutputPort })
        {
            const Node direction (lilv_new_uri (world, directionUri));
            std::set<juce::String> designationsSeen;
            auto grouped = false, shared = false;

            for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
            {
                const auto* port = lilv_plugin_get_port_by_index (plugin, i);

                if (! lilv_port_is_a (plugin, port, audioPort.get()) || ! lilv_port_is_a (plugin, port, direction.get()))
                    continue;

                // Ports in groups have their channels given anew when they would share one.
                grouped = grouped || Node (lilv_port_get (plugin, port, group.get())) != nullptr;

                if (lilv_port_has_property (plugin, port, optional.get()))
                    continue;

                const Node speaker (lilv_port_get (plugin, port, designation.get()));

                if (speaker != nullptr && lilv_node_is_uri (speaker.get()))
                {
                    const juce::String uri (lilv_node_as_uri (speaker.get()));
                    shared = shared || (speakers.count (uri) > 0 && ! designationsSeen.insert (uri).second);
                }
            }

            if (shared && ! grouped)
                return true;
        }

        return false;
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

    if (plugin == nullptr)
        return {};

    const auto name = "\"" + World::getName (plugin) + "\"";
    const juce::String consequence ("It would crash the host as soon as audio runs, so it is not loaded.");

    if (world->hasCvPorts (plugin))
        return name + " has CV (control voltage) ports, which Tarsoma cannot feed. " + consequence;

    if (world->hasAudioPortsOnOneChannel (plugin))
        return name + " marks two of its audio inputs or outputs for the same channel, which Tarsoma cannot connect. " + consequence;

    return {};
}
