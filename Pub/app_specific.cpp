// App-specific lines: each source keyed with the application's ID by KMAC256.
#include "app_specific.h"

#include <errno.h>

namespace machineid {

namespace {

const int kSecurity = 256;

// One string serves every adapter slot, so an address yields the same group whichever slot it
// fills.
const char kAdapterCustomization[] = "app-specific adapter";

// The slot number goes into the string, so empty sources in slots 1 and 5, say, are keyed apart
// although both hash no data.
std::string customization(int k) { return "app-specific group " + std::to_string(k); }

// The app ID is the KMAC key, and the digest's 24 bits make four Base64 characters of six bits
// each.
std::string keyedGroup(const std::string& appId, const void* data, size_t len, const std::string& custom) {
    unsigned char digest[kGroupDigestBytes];
    kmac256(appId.data(), appId.size(), data, len, custom.data(), custom.size(), digest, sizeof digest);
    return groupText(digest);
}

}  // namespace

std::string appAdapterGroup(const std::string& appId, const unsigned char address[6]) {
    return keyedGroup(appId, address, 6, kAdapterCustomization);
}

std::string appEmptyGroup(const std::string& appId, int k) { return keyedGroup(appId, "", 0, customization(k)); }

AppSpecificId::AppSpecificId(std::string appId) : m_appId(std::move(appId)) {
    const std::string custom = customization(kIdentitySlot);
    // Keys from m_appId, since the parameter has already been moved from.
    kmac_init(&m_identity, kSecurity, m_appId.data(), m_appId.size(), custom.data(), custom.size());
}

void AppSpecificId::feedIdentity(const char* data, size_t len) { kmac_update(&m_identity, data, len); }

void AppSpecificId::groups(const SlotAssignment& slots, const InterfaceWalk& walk, std::string out[kSlotCount]) {
    unsigned char digest[kGroupDigestBytes];
    // Finalizing ends the running identity KMAC, so all feedIdentity calls must come before this
    // and groups is called once per object.
    kmac_final(&m_identity, digest, sizeof digest);
    out[kIdentitySlot] = groupText(digest);
    out[kVolumeSlot] = appEmptyGroup(m_appId, kVolumeSlot);
    for (int n = 0; n < kAdapterSlots; ++n) {
        const int k = kFirstAdapterSlot + n;
        // A negative record marks an unfilled slot; others index walk.records, so slots must come
        // from this same walk.
        const int record = slots.recordOfSlot[n];
        out[k] = record >= 0 ? appAdapterGroup(m_appId, walk.records[static_cast<size_t>(record)].hardware) : appEmptyGroup(m_appId, k);
    }
}

std::string getAppSpecificMachineId(const std::string& appId, SourceFailure* failure) {
    // Returns before failure is touched, so the caller's value stays as it was.
    if (appId.empty()) return std::string();
    AppSpecificId app(appId);
    // The identity is hashed piece by piece as it is read, into app, which must outlive the read.
    const IdentitySink sink = [&app](const char* data, size_t len) { app.feedIdentity(data, len); };
    const IdentityReport identity = readCountingIdentity(&sink);
    SourceFailure failed = identity.failure;
    std::string line;
    if (!failed) {
        const InterfaceWalk walk = walkInterfaces();
        failed = walk.failure;
        if (!failed) {
            std::string groups[kSlotCount];
            app.groups(assignSlots(walk), walk, groups);
            line = joinGroups(groups);
            if (line.empty()) failed = {"rendering the line", ENOMEM};
        }
    }
    // Stored on success too, which overwrites an earlier failure.
    if (failure) *failure = failed;
    return line;
}

}  // namespace machineid
