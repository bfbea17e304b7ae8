// The application-profile store: areas of profiles and the applications
// assigned to them.
#include "standins/vyxlib/VyxLibInternal.h"

using namespace VyxLib;

VYX_EXPORT int Vyx2_ApplicationProfiles_Applications_Get(VyxContext context, const VyxWideChar* area, int* count,
                                                         VyxApplicationRecord** list)
{
    const Call call = EnterContext(__func__, context, static_cast<const void*>(area), static_cast<const void*>(count),
                                   static_cast<const void*>(list));
    return call.result ? call.result : VYX_ERR;
}

VYX_EXPORT int Vyx2_ApplicationProfiles_ProfileOfAnApplicationX2_Search(VyxContext context, const VyxWideChar*,
                                                                        const VyxWideChar*, const VyxWideChar*,
                                                                        const VyxWideChar*, VyxPropertyList**)
{
    const Call call = EnterContext(__func__, context);
    return call.result ? call.result : VYX_ERR;
}

VYX_EXPORT int Vyx2_ApplicationProfiles_Profile_Create(VyxContext context, const VyxWideChar*, const VyxWideChar*, int,
                                                       const VyxPropertyInput*)
{
    const Call call = EnterContext(__func__, context);
    return call.result ? call.result : VYX_ERR;
}

VYX_EXPORT int Vyx2_ApplicationProfiles_ProfileApplication_Assign(VyxContext context, const VyxWideChar*,
                                                                  const VyxWideChar*, const VyxWideChar*,
                                                                  const VyxWideChar*, const VyxWideChar*)
{
    const Call call = EnterContext(__func__, context);
    return call.result ? call.result : VYX_ERR;
}

VYX_EXPORT int Vyx2_ApplicationProfiles_RemoveApplication(VyxContext context, const VyxWideChar*, const VyxWideChar*,
                                                          const VyxWideChar*, const VyxWideChar*)
{
    const Call call = EnterContext(__func__, context);
    return call.result ? call.result : VYX_ERR;
}

VYX_EXPORT int Vyx2_ApplicationProfiles_Release_Get(VyxContext context, const VyxWideChar**)
{
    const Call call = EnterContext(__func__, context);
    return call.result ? call.result : VYX_ERR;
}
