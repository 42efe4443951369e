/*
 * Holds the kept nodes in a vector sorted by id, so that every lookup is a binary search with
 * lower_bound and getNodes returns them in id order. keep and remove insert and erase at the found
 * place, which keeps the vector sorted without ever sorting it again.
 */
#include "KeptNodes.h"

#include <algorithm>

namespace
{
bool hasLowerId (const KeptNodes::Node& node, KeptNodes::NodeID id)
{
    return node.id < id;
}
} // namespace

bool KeptNodes::keep (Node node)
{
    const auto place = std::lower_bound (nodes.begin(), nodes.end(), node.id, hasLowerId);

    // The same id is never kept twice: the first node kept under an id stays.
    if (place != nodes.end() && place->id == node.id)
        return false;

    nodes.insert (place, std::move (node));
    return true;
}

bool KeptNodes::remove (NodeID id)
{
    const auto place = std::lower_bound (nodes.begin(), nodes.end(), id, hasLowerId);

    if (place == nodes.end() || place->id != id)
        return false;

    nodes.erase (place);
    return true;
}

void KeptNodes::clear()
{
    nodes.clear();
}

bool KeptNodes::contains (NodeID id) const
{
    return find (id) != nullptr;
}

const KeptNodes::Node* KeptNodes::find (NodeID id) const
{
    const auto place = std::lower_bound (nodes.begin(), nodes.end(), id, hasLowerId);
    return place != nodes.end() && place->id == id ? &*place : nullptr;
}

KeptNodes::NodeID KeptNodes::getHighestId() const
{
    // The vector is sorted, so its last node has the largest id.
    return nodes.empty() ? NodeID() : nodes.back().id;
}
