// The entry points that no feature uses yet (VYX_OPEN_*_ENTRY_POINTS in
// VyxLib.h): each is journaled and answers a plain failure. An entry point
// that gets served leaves those lists for a file of its family.
#include "standins/vyxlib/VyxLibInternal.h"

namespace {

int Unserved(const char* name)
{
    if (int r = VyxLib::Enter(name))
        return r;
    return VYX_ERR;
}

} // namespace

#define VYX_DEFINE_OPEN_ENTRY_POINT(name)                                                                          \
    VYX_EXPORT int name(VyxContext, ...)                                                                           \
    {                                                                                                              \
        return Unserved(#name);                                                                                    \
    }
VYX_OPEN_REQUIRED_ENTRY_POINTS(VYX_DEFINE_OPEN_ENTRY_POINT)
VYX_OPEN_OPTIONAL_ENTRY_POINTS(VYX_DEFINE_OPEN_ENTRY_POINT)
