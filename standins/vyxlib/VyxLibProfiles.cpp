// The application-profile store: areas of profiles and the applications
// assigned to them, kept in the machine's driver/profiles.json.
//
// Matching, the driver's choice: a file name matches in any case; a stored
// path is a pattern with "*" and "?" compared in any case with "\" and "/"
// the same; a stored path that is empty or "*" matches any folder, and an
// empty searched folder matches only such a path. An assignment is named by
// its file name, path and version, where an empty path and "*" are the same.
#include "standins/vyxlib/VyxLibInternal.h"

#include "standins/vyxlib/VyxProfileStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace VyxLib;

namespace {

// More properties than a profile can hold.
constexpr int kMaxProperties = 4096;

// A null text becomes an empty string here, so a caller that must tell null from empty has to test
// the pointer itself, as the search does with version and profile creation with strName.
std::string Text(const VyxWideChar* text)
{
    return text ? VyxSim::Utf8(text) : std::string();
}

// A zero-terminated UTF-16 copy allocated through the context's callback;
// null for a text the store does not hold. failed is set when the
// allocation did not succeed.
VyxWideChar* AllocateText(const Context& context, const std::optional<std::string>& text, bool* failed)
{
    // A text that is absent differs from one that is empty: absent gives null and leaves failed
    // alone, while empty gives an allocated text holding only the terminator.
    if (!text)
        return nullptr;
    const std::u16string wide = VyxSim::Utf16(*text);
    VyxWideChar* out = nullptr;
    // The extra unit is the terminator, which c_str() supplies to the copy below: "abc" takes 4
    // units. The byte count relies on VyxWideChar being as wide as char16_t.
    if (AllocateList(context, wide.size() + 1, &out) != VYX_OK) {
        *failed = true;
        return nullptr;
    }
    std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(VyxWideChar));
    return out;
}

// Works on a record that is filled, partly filled or still zeroed, since free ignores null. A
// record with uninitialized pointers must not come here, and the freed pointers are left in place,
// so the record must not be read afterwards.
void FreeRecordTexts(VyxApplicationRecord& r)
{
    for (VyxWideChar* text : {r.strTitle, r.strPath, r.strFileName, r.strVersion, r.strProfileName, r.strArea,
                              r.strFileVersion})
        std::free(text);
}

} // namespace

// Builds one array of records and a separate allocation for each text in them. An area that is not
// in the store is no failure: the answer is VYX_OK with a count of 0.
VYX_EXPORT int Vyx2_ApplicationProfiles_Applications_Get(VyxContext context, const VyxWideChar* area, int* count,
                                                         VyxApplicationRecord** list)
{
    const Call call = EnterContext(__func__, context, area, static_cast<const void*>(count),
                                   static_cast<const void*>(list));
    if (call.result)
        return call.result;
    if (!area || !count || !list)
        return VYX_ERR_NULL_POINTER;
    *count = 0;
    *list = nullptr;
    // Held in a local for the whole call, because found and the assignments reached through it are
    // read until the last text is copied.
    const auto store = VyxSim::CurrentProfileStore();
    const VyxSim::StoreArea* found = store->FindArea(Text(area));
    if (!found)
        return VYX_OK;
    const auto& assignments = found->assignments;
    if (int r = AllocateList(*call.context, assignments.size(), list))
        return r;
    if (assignments.empty())
        return VYX_OK;
    // The clean-up below walks the whole array, though the loop stops early on a failure. With
    // three records and a failure in the second, the third is still all null and frees harmlessly.
    std::memset(*list, 0, assignments.size() * sizeof(VyxApplicationRecord));
    bool failed = false;
    // The area reported in each record is the name as stored, not the caller's text. It is wrapped
    // in an optional because AllocateText takes one.
    const std::optional<std::string> areaName = found->name;
    // The flag is looked at between records, not between texts: after a failure the rest of that
    // record is still attempted, and whatever it got is freed with the others.
    for (size_t i = 0; i < assignments.size() && !failed; ++i) {
        const VyxSim::StoreAssignment& a = assignments[i];
        VyxApplicationRecord& r = (*list)[i];
        r.strTitle = AllocateText(*call.context, a.title, &failed);
        r.strPath = AllocateText(*call.context, a.path, &failed);
        r.strFileName = AllocateText(*call.context, a.fileName, &failed);
        r.strVersion = AllocateText(*call.context, a.version, &failed);
        r.strProfileName = AllocateText(*call.context, a.profile, &failed);
        r.strArea = AllocateText(*call.context, areaName, &failed);
        r.strFileVersion = AllocateText(*call.context, a.fileVersion, &failed);
    }
    if (failed) {
        // The callback allocates as the C run-time does; what it gave goes back.
        for (size_t i = 0; i < assignments.size(); ++i)
            FreeRecordTexts((*list)[i]);
        std::free(*list);
        *list = nullptr;
        // The count is still 0 here, since it is set only once every text has been copied.
        return VYX_ERR;
    }
    *count = static_cast<int>(assignments.size());
    return VYX_OK;
}

// The list is the count, then each property packed as its 72-byte record
// and its data bytes. A property with a declared size claims that many data
// bytes in its record; only its real bytes are in the list.
VYX_EXPORT int Vyx2_ApplicationProfiles_ProfileOfAnApplicationX2_Search(VyxContext context, const VyxWideChar* fileName,
                                                                        const VyxWideChar* path,
                                                                        const VyxWideChar* version,
                                                                        const VyxWideChar* area, VyxPropertyList** list)
{
    const Call call = EnterContext(__func__, context, fileName, path, version, area, static_cast<const void*>(list));
    if (call.result)
        return call.result;
    // Path and version may be null. A null path is searched as an empty folder.
    if (!fileName || !area || !list)
        return VYX_ERR_NULL_POINTER;
    *list = nullptr;
    const auto store = VyxSim::CurrentProfileStore();
    const VyxSim::StoreArea* found = store->FindArea(Text(area));
    // Unlike the listing call, the search treats an unknown area as a failure, the same one as for
    // no match.
    if (!found)
        return VYX_ERR;
    const std::string wantedVersion = Text(version);
    // A null version is passed on as a null pointer, so that Match can tell "no version given"
    // from an empty version text.
    const VyxSim::StoreAssignment* assignment =
        found->Match(Text(fileName), Text(path), version ? &wantedVersion : nullptr);
    // An assignment can lack a profile or name one that the area does not hold. Both cases end as
    // null here, like no match at all.
    const VyxSim::StoreProfile* profile =
        assignment && assignment->profile ? found->FindProfile(*assignment->profile) : nullptr;
    if (!profile)
        return VYX_ERR;
    // The data is produced first because the list is a single allocation whose full size must be
    // known. Two properties with 4 and 10 data bytes need the list header plus 72 + 4 + 72 + 10 =
    // 158 bytes.
    std::vector<std::string> data;
    size_t total = sizeof(VyxPropertyList);
    for (const VyxSim::StoreProperty& p : profile->properties) {
        data.push_back(VyxSim::PropertyData(p));
        total += sizeof(VyxPropertyRecord) + data.back().size();
    }
    char* bytes = nullptr;
    if (int r = AllocateList(*call.context, total, &bytes))
        return r;
    const int propertyCount = static_cast<int>(profile->properties.size());
    std::memcpy(bytes, &propertyCount, sizeof propertyCount);
    // Write position, starting just behind the header and reaching total after the last property.
    // It must advance by the same sizes that were summed above.
    size_t at = sizeof(VyxPropertyList);
    for (size_t i = 0; i < profile->properties.size(); ++i) {
        const VyxSim::StoreProperty& p = profile->properties[i];
        VyxPropertyRecord record{};
        // The record starts zeroed and at most one byte less than the field is copied, so a name
        // that is too long is cut but stays terminated.
        std::memcpy(record.strName, p.name.data(), std::min(p.name.size(), sizeof record.strName - 1));
        record.iType = p.type;
        // A negative declaredSize means that none was declared. With 16 declared and 4 real bytes,
        // iSize says 16 while the write position moves on by 4.
        record.iSize = p.declaredSize >= 0 ? p.declaredSize : static_cast<int>(data[i].size());
        // Records are packed: written byte-wise, whatever their alignment.
        std::memcpy(bytes + at, &record, sizeof record);
        at += sizeof record;
        std::memcpy(bytes + at, data[i].data(), data[i].size());
        at += data[i].size();
    }
    *list = reinterpret_cast<VyxPropertyList*>(bytes);
    return VYX_OK;
}

// All arguments are checked and copied into a local profile before the store is edited, so one bad
// property leaves the store untouched.
VYX_EXPORT int Vyx2_ApplicationProfiles_Profile_Create(VyxContext context, const VyxWideChar* area,
                                                       const VyxWideChar* profileName, int count,
                                                       const VyxPropertyInput* properties)
{
    const Call call = EnterContext(__func__, context, area, profileName, count, static_cast<const void*>(properties));
    if (call.result)
        return call.result;
    // A failure set for this call in the machine file comes before the argument checks and before
    // any edit.
    if (int failure = MachineFailure(__func__))
        return failure;
    if (!area)
        return VYX_ERR_NULL_POINTER;
    // A null profile name answers an invalid parameter, whereas a null area answers a null
    // pointer. A count of 4096 passes and 4097 does not; 0 makes a profile without properties, for
    // which properties may be null.
    if (!profileName || count < 0 || count > kMaxProperties)
        return VYX_ERR_INVALID_PARAM;
    if (count > 0 && !properties)
        return VYX_ERR_NULL_POINTER;
    VyxSim::StoreProfile profile;
    profile.name = Text(profileName);
    if (profile.name.empty())
        return VYX_ERR_INVALID_PARAM;
    for (int i = 0; i < count; ++i) {
        const VyxPropertyInput& in = properties[i];
        VyxSim::StoreProperty p;
        p.name = Text(in.strName);
        p.type = in.iType;
        p.value = Text(in.strValue);
        // The name's length is counted in UTF-8 bytes, so "é" counts as two. A binary value must
        // be empty or readable by BinaryNumber; a text value is taken as it is, null becoming
        // empty.
        if (!in.strName || p.name.empty() || p.name.size() > VyxSim::kMaxPropertyName ||
            (p.type != VYX_PROPERTY_TEXT && p.type != VYX_PROPERTY_BINARY) ||
            (p.type == VYX_PROPERTY_BINARY && !p.value.empty() && !VyxSim::BinaryNumber(p.value)))
            return VYX_ERR_INVALID_PARAM;
        profile.properties.push_back(std::move(p));
    }
    const std::string areaName = Text(area);
    return VyxSim::EditProfileStore(
        [&](VyxSim::ProfileStore& store) {
            VyxSim::StoreArea* target = store.FindArea(areaName);
            if (!target) {
                store.areas.push_back(VyxSim::StoreArea{});
                // Taken after the push_back, which may move the areas in memory.
                target = &store.areas.back();
                target->name = areaName;
            }
            // An existing profile is refused, not replaced. An area added just above holds no
            // profiles yet, so a refusal leaves no new empty area behind.
            if (target->FindProfile(profile.name))
                return int(VYX_ERR_INVALID_PARAM);
            // This empties the enclosing call's profile, so the edit must not run a second time
            // with it.
            target->profiles.push_back(std::move(profile));
            return int(VYX_OK);
        });
}

VYX_EXPORT int Vyx2_ApplicationProfiles_ProfileApplication_Assign(VyxContext context, const VyxWideChar* fileName,
                                                                  const VyxWideChar* path, const VyxWideChar* version,
                                                                  const VyxWideChar* area,
                                                                  const VyxWideChar* profileName)
{
    const Call call = EnterContext(__func__, context, fileName, path, version, area, profileName);
    if (call.result)
        return call.result;
    if (int failure = MachineFailure(__func__))
        return failure;
    if (!fileName || !area || !profileName)
        return VYX_ERR_NULL_POINTER;
    VyxSim::StoreAssignment assignment;
    assignment.fileName = Text(fileName);
    // The call takes no title, so the file name serves as one.
    assignment.title = assignment.fileName;
    // Null path and version are stored as empty texts. Having a value in each of these optionals
    // is also what allows them to be dereferenced in the edit below.
    assignment.path = Text(path);
    assignment.version = Text(version);
    assignment.profile = Text(profileName);
    const std::string areaName = Text(area);
    return VyxSim::EditProfileStore(
        [&](VyxSim::ProfileStore& store) {
            VyxSim::StoreArea* target = store.FindArea(areaName);
            // Assigning creates neither area nor profile; both must exist before.
            if (!target || !target->FindProfile(*assignment.profile))
                return int(VYX_ERR);
            // The same application assigned again is pointed at the new profile.
            const int existing = target->FindAssignment(*assignment.fileName, *assignment.path, *assignment.version);
            // Only the profile of the stored assignment changes; its title and its other texts
            // stay as they were.
            if (existing >= 0)
                target->assignments[static_cast<size_t>(existing)].profile = assignment.profile;
            else
                target->assignments.push_back(std::move(assignment));
            return int(VYX_OK);
        });
}

VYX_EXPORT int Vyx2_ApplicationProfiles_RemoveApplication(VyxContext context, const VyxWideChar* fileName,
                                                          const VyxWideChar* path, const VyxWideChar* version,
                                                          const VyxWideChar* area)
{
    const Call call = EnterContext(__func__, context, fileName, path, version, area);
    if (call.result)
        return call.result;
    if (int failure = MachineFailure(__func__))
        return failure;
    if (!fileName || !area)
        return VYX_ERR_NULL_POINTER;
    const std::string areaName = Text(area);
    return VyxSim::EditProfileStore(
        [&](VyxSim::ProfileStore& store) {
            VyxSim::StoreArea* target = store.FindArea(areaName);
            // A missing area gives -1 just as a missing assignment does, so both take the same way
            // out.
            const int existing = target ? target->FindAssignment(Text(fileName), Text(path), Text(version)) : -1;
            // Nothing assigned so: nothing to remove, and no failure.
            if (existing < 0)
                return VyxSim::kStoreUnchanged;
            // Only the assignment goes; the profile it named stays in the area. Later assignments
            // move down one place and keep their order.
            target->assignments.erase(target->assignments.begin() + existing);
            return int(VYX_OK);
        });
}

// The text handed out is owned by the context's releases, not allocated through the callback as
// the lists are.
VYX_EXPORT int Vyx2_ApplicationProfiles_Release_Get(VyxContext context, const VyxWideChar** release)
{
    const Call call = EnterContext(__func__, context, static_cast<const void*>(release));
    if (call.result)
        return call.result;
    if (!release)
        return VYX_ERR_NULL_POINTER;
    const auto store = VyxSim::CurrentProfileStore();
    if (!store->release)
        return VYX_ERR;
    std::u16string text = VyxSim::Utf16(*store->release);
    std::lock_guard lock(call.context->mutex);
    auto& releases = call.context->releases;
    // A text equal to the last one is not added again: reading "1", "1", "2" in turn adds two
    // entries, not three.
    if (releases.empty() || releases.back() != text)
        releases.push_back(std::move(text));
    *release = releases.back().c_str();
    return VYX_OK;
}
