/*
 * Hands out the company name, link addresses and OEM logo settings as text. Apart from the
 * problem-report address, each answer lives in a field with a value and a loaded flag, filled from
 * the registry on first use and guarded by lock_. The plain strings go through ReadText here,
 * while the links pass their field, value name and built-in address to ReadLink. Where the
 * built-in address depends on the product, the getter tests loaded first, so the product is asked
 * about only while there is no cached answer.
 */
#include "core/host/Preferences.h"

#include "core/host/PreferencesValues.h"

// The maker's name and the addresses of its pages: the built-in ones, which a
// workstation product has its own of, unless the registry names others.

namespace {

using PreferencesValues::kHostKey;
using PreferencesValues::kMaxLink;
using PreferencesValues::kMaxString;
using PreferencesValues::ReadText;

// Built-in addresses of the maker's pages.
const char* const kFaceBookUrl = "https://www.facebook.com/OvrinGraphics";
const char* const kInstagramUrl = "https://www.instagram.com/ovringraphics";
const char* const kTwitterUrl = "https://twitter.com/OvrinGraphics";
const char* const kGoogleUrl = "https://www.google.com/+OvrinGraphics";
const char* const kGoogleUrlWorkstation = "https://www.google.com/+OvrinProGraphics";
const char* const kPinterestUrl = "https://www.pinterest.com/ovringraphics";
const char* const kPinterestUrlWorkstation = "https://www.pinterest.com/ovrinprographics";
const char* const kYoutubeUrl = "https://www.youtube.com/user/OvrinGraphics";
const char* const kYoutubeUrlWorkstation = "https://www.youtube.com/user/OvrinProGraphics";
const char* const kLogoUrl = "https://www.ovrin.com";
const char* const kLogoUrlWorkstation = "https://www.ovrin.com/workstation";
const char* const kStaticBannerUrl = "https://www.ovrin.com/kx/banner";
const char* const kStaticBannerUrlWorkstation = "https://www.ovrin.com/workstation/kx/banner";
const char* const kProblemReportUrl = "https://www.ovrin.com/support/report-issue";


} // namespace

QString Preferences::GetCompanyName()
{
    SemaphoreLockGuard guard(lock_);
    // A registry value that is missing, empty or 260 characters or longer gives the built-in name.
    // Either outcome sets loaded, so a later change in the registry goes unseen while the flag
    // stays set.
    if (!companyName_.loaded) {
        QString text;
        companyName_.value = ReadText(kHostKey, "CompanyName", false, kMaxString, &text) ? text
                                                                                          : QStringLiteral("Ovrin");
        companyName_.loaded = true;
    }
    return companyName_.value;
}

QString Preferences::GetFaceBookUrl()
{
    SemaphoreLockGuard guard(lock_);
    return ReadLink(faceBookUrl_, "FaceBookUrl", false, kFaceBookUrl);
}

QString Preferences::GetInstagramUrl()
{
    SemaphoreLockGuard guard(lock_);
    return ReadLink(instagramUrl_, "InstagramUrl", false, kInstagramUrl);
}

QString Preferences::GetTwitterUrl()
{
    SemaphoreLockGuard guard(lock_);
    return ReadLink(twitterUrl_, "TwitterUrl", false, kTwitterUrl);
}

QString Preferences::GetGoogleUrl()
{
    SemaphoreLockGuard guard(lock_);
    // The early return spares the ProductIsWorkstation() call below, whose answer matters just for
    // choosing the fallback.
    if (googleUrl_.loaded)
        return googleUrl_.value;
    return ReadLink(googleUrl_, "GoogleUrl", false, ProductIsWorkstation() ? kGoogleUrlWorkstation : kGoogleUrl);
}

QString Preferences::GetPinterestUrl()
{
    SemaphoreLockGuard guard(lock_);
    if (pinterestUrl_.loaded)
        return pinterestUrl_.value;
    return ReadLink(pinterestUrl_, "PinterestUrl", false,
                    ProductIsWorkstation() ? kPinterestUrlWorkstation : kPinterestUrl);
}

QString Preferences::GetYoutubeUrl()
{
    SemaphoreLockGuard guard(lock_);
    if (youtubeUrl_.loaded)
        return youtubeUrl_.value;
    return ReadLink(youtubeUrl_, "YoutubeUrl", false, ProductIsWorkstation() ? kYoutubeUrlWorkstation : kYoutubeUrl);
}

QString Preferences::GetLogoUrl()
{
    SemaphoreLockGuard guard(lock_);
    if (logoUrl_.loaded)
        return logoUrl_.value;
    return ReadLink(logoUrl_, "LogoUrl", false, ProductIsWorkstation() ? kLogoUrlWorkstation : kLogoUrl);
}

QString Preferences::GetStaticBannerUrl()
{
    SemaphoreLockGuard guard(lock_);
    if (staticBannerUrl_.loaded)
        return staticBannerUrl_.value;
    return ReadLink(staticBannerUrl_, "StaticBannerUrl", true,
                    ProductIsWorkstation() ? kStaticBannerUrlWorkstation : kStaticBannerUrl);
}

// Read from the machine's hive alone, so a user's own value has no effect. There is no built-in
// logo: an empty string means none is set, and that answer is cached like a found one, which
// avoids reading the registry again on each call.
QString Preferences::GetOEMLogo()
{
    SemaphoreLockGuard guard(lock_);
    if (!oemLogo_.loaded) {
        QString text;
        oemLogo_.value = ReadText(kHostKey, "OEMLogo", true, kMaxString, &text) ? text : QString();
        oemLogo_.loaded = true;
    }
    return oemLogo_.value;
}

QString Preferences::GetOEMLogoUrl()
{
    SemaphoreLockGuard guard(lock_);
    if (!oemLogoUrl_.loaded) {
        QString text;
        // The link limit applies here, not the plain string one: 1039 characters still fit, while
        // 1040 count as missing and leave the address empty.
        oemLogoUrl_.value = ReadText(kHostKey, "OEMLogoUrl", true, kMaxLink, &text) ? text : QString();
        oemLogoUrl_.loaded = true;
    }
    return oemLogoUrl_.value;
}

// Has no registry value and no cache. A workstation product gets an empty string, so callers must
// be ready for having no page to open.
QString Preferences::GetProblemReportUrl()
{
    SemaphoreLockGuard guard(lock_);
    return ProductIsWorkstation() ? QString() : QString::fromLatin1(kProblemReportUrl);
}
