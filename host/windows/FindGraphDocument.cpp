#include "IOConfigurationWindow.h"

#include "app/MainHostWindow.h"

// Returns the graph document of the last main host window among the desktop's components, or null
// when none exists.
GraphDocumentComponent* findGraphDocument()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* mainWindow = dynamic_cast<MainHostWindow*> (desktop.getComponent (i)))
            return mainWindow->documentComponent.get();

    return nullptr;
}
