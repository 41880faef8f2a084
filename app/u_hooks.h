// Hooks that several modules fill (main_pages, dias_pages): a module adds its part behind
// what the modules registered before it put there.
#pragma once

#include <functional>
#include <utility>

template <class... A, class F> void chain_hook(std::function<void(A...)>& slot, F add)
{
    slot = [prev = slot, add = std::move(add)](A... args) {
        if (prev)
            prev(args...);
        add(args...);
    };
}
