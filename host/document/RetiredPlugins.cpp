#include "RetiredPlugins.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow")
#include <pluginterfaces/vst/ivstcomponent.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

namespace
{
/** How often nodes that something else still holds are looked at again. */
constexpr int retryIntervalMs = 100;

Steinberg::Vst::IComponent* findVst3Component (juce::AudioProcessor* processor)
{
    struct Visitor : public juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }

        Steinberg::Vst::IComponent* component = nullptr;
    };

    Visitor visitor;

    if (auto* instance = dynamic_cast<juce::AudioPluginInstance*> (processor))
        instance->getExtensions (visitor);

    return visitor.component;
}
} // namespace

/** A node, and for a VST3 plug-in a counted reference to its component, let go of after the node. */
class RetiredPlugins::Retired
{
public:
    explicit Retired (juce::AudioProcessorGraph::Node::Ptr n) : node (std::move (n)), component (findVst3Component (node->getProcessor()))
    {
        if (component != nullptr)
            component->addRef();
    }

    ~Retired()
    {
        node = nullptr;

        if (component != nullptr)
            component->release();
    }

    bool isHeldElsewhere() const { return node->getReferenceCount() > 1; }

private:
    juce::AudioProcessorGraph::Node::Ptr node;
    Steinberg::Vst::IComponent* const component;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Retired)
};

RetiredPlugins::RetiredPlugins() = default;

RetiredPlugins::~RetiredPlugins()
{
    releaseAll();
}

void RetiredPlugins::retire (juce::AudioProcessorGraph::Node::Ptr node)
{
    if (node == nullptr)
        return;

    retired.push_back (std::make_unique<Retired> (std::move (node)));
    laterPass.request();
}

void RetiredPlugins::releaseAll()
{
    stopTimer();

    // Moved out first: deleting a plug-in may run the message loop, and with it this again.
    auto all = std::move (retired);
    retired.clear();
}

void RetiredPlugins::releaseUnshared()
{
    std::vector<std::unique_ptr<Retired>> unshared;

    for (auto it = retired.begin(); it != retired.end();)
    {
        if ((*it)->isHeldElsewhere())
        {
            ++it;
            continue;
        }

        unshared.push_back (std::move (*it));
        it = retired.erase (it);
    }

    unshared.clear();

    if (retired.empty())
        stopTimer();
    else if (! isTimerRunning())
        startTimer (retryIntervalMs);
}

void RetiredPlugins::timerCallback()
{
    // Looked at again from a pass of its own, as the first time.
    laterPass.request();
}
