// The definition that the probe library stands in front of.
#pragma once

#include <dlfcn.h>

namespace probe {

template <typename Function>
Function* next_symbol(Function*, const char* name)
{
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace probe
