/*
 * Finds a skin bitmap by id with a binary search, which relies on the table being sorted by id.
 */
#include "resources/SkinResources.h"

#include <algorithm>

const SkinResource* findSkinResource(int id) {
    const SkinResource* first = skinResources();
    const SkinResource* last = first + skinResourceCount();
    const SkinResource* found =
        std::lower_bound(first, last, id, [](const SkinResource& r, int wanted) { return r.id < wanted; });
    // The search yields the first id not below the wanted one, which may be the end or a larger
    // id.
    return found != last && found->id == id ? found : nullptr;
}
