#include "RetiredEditors.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace
{
/** Makes every X window embedded in the component or below it leave its embedding; true if there
    was one.
*/
bool releaseEmbeddedWindows (juce::Component& component)
{
    auto found = false;

#if JUCE_LINUX || JUCE_BSD
    if (auto* embedding = dynamic_cast<juce::XEmbedComponent*> (&component))
    {
        embedding->removeClient();
        found = true;
    }

    for (auto* child : component.getChildren())
        found = releaseEmbeddedWindows (*child) || found;
#else
    juce::ignoreUnused (component);
#endif

    return found;
}
} // namespace

RetiredEditors::RetiredEditors() = default;

RetiredEditors::~RetiredEditors()
{
    deleteAll();
}

void RetiredEditors::retire (std::unique_ptr<juce::AudioProcessorEditor> editor, juce::AudioProcessorGraph::Node::Ptr node)
{
    if (editor == nullptr)
        return;

    // Let go of while the editor is still in its window, as the framework's editors let go of
    // their embedded windows first as they are deleted.
    if (! releaseEmbeddedWindows (*editor))
    {
        editor.reset();
        return;
    }

    if (auto* parent = editor->getParentComponent())
        parent->removeChildComponent (editor.get());

    const auto id = ++lastId;
    waiting[id] = Retired { std::move (editor), std::move (node) };

    // The message queue runs calls in the order they were posted.
    juce::MessageManager::callAsync ([weakThis = juce::WeakReference<RetiredEditors> (this), id] {
        if (auto* self = weakThis.get())
            self->deleteRetired (id);
    });
}

void RetiredEditors::deleteEditorOf (const juce::AudioProcessor& processor)
{
    for (auto it = waiting.begin(); it != waiting.end(); ++it)
    {
        if (it->second.editor->getAudioProcessor() == &processor)
        {
            deleteRetired (it->first);
            return;
        }
    }
}

void RetiredEditors::deleteAll()
{
    while (! waiting.empty())
        deleteRetired (waiting.begin()->first);
}

void RetiredEditors::deleteRetired (int id)
{
    const auto found = waiting.find (id);

    if (found == waiting.end())
        return;

    // Taken out first: deleting an editor may call back into this.
    auto retired = std::move (found->second);
    waiting.erase (found);

    // The editor goes before the node that holds the plug-in that made it.
    retired.editor.reset();
    retired.node = nullptr;
}
