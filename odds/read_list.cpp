/*
 * Appends items to a new list until the iterator yields an empty Ref.
 */
#include "read_list.hpp"

#include "iteration.hpp"
#include "poll.hpp"

#include <cstddef>

namespace tesselon::odds {

Ref read_list(PyObject* iterable) {
    Ref iterator = iterate(iterable);
    Ref list = new_list();
    for (std::size_t count = 1;; ++count) {
        Ref item = next_item(iterator);
        if (!item) break;
        append(list, item);
        // Counting from 1, this first polls after item 1024.
        if ((count & 1023) == 0) poll();
    }
    return list;
}

}  // namespace tesselon::odds
