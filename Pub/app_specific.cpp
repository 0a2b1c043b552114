#include "app_specific.h"

#include <string.h>


namespace {

const int kSecurity = 256;
const size_t kGroupBytes = 3;

std::string customization(int k) { return "app-specific group " + std::to_string(k); }

}  // namespace

std::string appSpecificGroup(const std::string& appId, int k, const void* data, size_t len) {
    const std::string custom = customization(k);
    unsigned char digest[kGroupBytes];
    kmac256(appId.data(), appId.size(), data, len, custom.data(), custom.size(), digest, sizeof digest);
    return base64Text(digest, kGroupBytes);
}

AppSpecificId::AppSpecificId(std::string appId) : m_appId(std::move(appId)) {
    const std::string custom = customization(0);
    kmac_init(&m_identity, kSecurity, m_appId.data(), m_appId.size(), custom.data(), custom.size());
}

void AppSpecificId::feedIdentity(const char* data, size_t len) {
    if (m_identityEnded) return;
    const void* nul = memchr(data, 0, len);
    if (nul) {
        len = static_cast<size_t>(static_cast<const char*>(nul) - data);
        m_identityEnded = true;
    }
    kmac_update(&m_identity, data, len);
}

void AppSpecificId::groups(const InterfaceWalk& walk, std::string out[10]) {
    unsigned char digest[kGroupBytes];
    kmac_final(&m_identity, digest, sizeof digest);
    m_identityEnded = true;
    out[0] = base64Text(digest, kGroupBytes);
    out[1] = appSpecificGroup(m_appId, 1, "", 0);
    const std::vector<size_t> records = slottedRecords(walk, 8);
    for (int k = 2; k < 10; ++k) {
        const size_t n = static_cast<size_t>(k - 2);
        out[k] = n < records.size() ? appSpecificGroup(m_appId, k, walk.records[records[n]].hardware, 6)
                                    : appSpecificGroup(m_appId, k, "", 0);
    }
}

std::string getAppSpecificMachineId(const std::string& appId) {
    if (appId.empty()) return std::string();
    AppSpecificId app(appId);
    const IdentitySink sink = [&app](const char* data, size_t len) { app.feedIdentity(data, len); };
    inspectIdentity(false, &sink);
    std::string groups[10];
    app.groups(walkInterfaces(), groups);
    return joinGroups(groups);
}

std::string joinGroups(const std::string groups[10]) {
    std::string line = groups[0];
    for (int k = 1; k < 10; ++k) line += "-" + groups[k];
    return line;
}
