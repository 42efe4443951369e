#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>

/** The editors of closed plug-in windows, each deleted once the calls that the framework posted
    for it before its window went have run.

    The framework embeds a plug-in's own X window (its LV2 and VST3 hostings' editors on Linux) in
    an XEmbedComponent, which answers each move or resize of the embedded window with a call that
    it posts to the message thread, holding a plain pointer to itself. Such a call that comes in
    the same pass of the event loop as the close, as one does when the pointer and the focus leave
    the editor for the main window, would run on the deleted editor. A closed editor that embeds a
    window therefore first lets go of it, so that nothing more is posted for it, and is deleted by
    a call of its own posted after those. It holds its node, and so its plug-in, until then. Any
    other editor, and every editor where the framework embeds no X window, is deleted at once.

    Message thread only.
*/
class RetiredEditors
{
public:
    RetiredEditors();

    /** Deletes every editor still waiting, now. */
    ~RetiredEditors();

    /** Takes the editor of a window that goes, and the node whose plug-in made it. */
    void retire (std::unique_ptr<juce::AudioProcessorEditor> editor, juce::AudioProcessorGraph::Node::Ptr node);

    /** Deletes the waiting editor of the processor, if there is one, now: it is still the
        processor's active editor, which a new window for the processor would otherwise be given.
    */
    void deleteEditorOf (const juce::AudioProcessor& processor);

    /** Deletes every editor still waiting, now, each before its node is let go of. */
    void deleteAll();

    /** The editors waiting. */
    int size() const noexcept { return (int) waiting.size(); }

private:
    struct Retired
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        juce::AudioProcessorGraph::Node::Ptr node;
    };

    void deleteRetired (int id);

    /** By the number of each one's posted call. */
    std::map<int, Retired> waiting;
    int lastId = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RetiredEditors)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RetiredEditors)
};
