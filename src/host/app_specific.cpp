// App-specific lines: each source keyed with the application's ID by KMAC256.
#include "machineid/app_specific.h"
#include "descriptor_io.h"

#include <errno.h>
#include <sys/random.h>

#include "app_groups.h"
#include "line_assembly.h"

namespace machineid {

namespace {

const int kSecurity = 256;

const char kAdapterCustomization[] = "app-specific adapter";

std::string customization(int k) { return "app-specific group " + std::to_string(k); }

std::string keyedGroup(const std::string& appId, const void* data, size_t len, const std::string& custom) {
    const std::string key = appIdKey(appId);
    unsigned char digest[kGroupDigestBytes];
    kmac256(key.data(), key.size(), data, len, custom.data(), custom.size(), digest, sizeof digest);
    return groupText(digest);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool looksLikeAnId(char c) { return hexValue(c) >= 0 || c == '-' || c == '{' || c == '}'; }

// The app ID as a message shows it: printable ASCII as it is, other bytes
// escaped.
std::string shown(const std::string& appId) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : appId) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c >= 0x7f || c == '\\' || c == '\'') {
            out += {'\\', 'x', digits[c >> 4], digits[c & 15]};
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::string appIdProblem(const std::string& appId) {
    if (appId.empty()) return "the app ID is empty";
    size_t begin = 0, end = appId.size();
    while (begin < end && isSpace(appId[begin])) ++begin;
    while (end > begin && isSpace(appId[end - 1])) --end;
    if (begin == end) return std::string();
    for (size_t i = begin; i < end; ++i)
        if (!looksLikeAnId(appId[i])) return std::string();  // other text: its bytes
    if (appIdKey(appId).size() == 16 && appIdKey(appId) != appId) return std::string();
    return "the app ID '" + shown(appId) +
           "' looks like a 128-bit ID but is not one: give 32 hexadecimal digits, or a UUID of them "
           "(8-4-4-4-12 with dashes), without braces or white space around it";
}

std::string appIdKey(const std::string& appId) {
    std::string digits;
    if (appId.size() == 32) {
        digits = appId;
    } else if (appId.size() == 36) {
        for (size_t i = 0; i < appId.size(); ++i) {
            const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            if (dash != (appId[i] == '-')) return appId;
            if (!dash) digits += appId[i];
        }
    } else {
        return appId;
    }
    std::string key(16, '\0');
    for (size_t i = 0; i < 32; ++i) {
        const int v = hexValue(digits[i]);
        if (v < 0) return appId;
        key[i / 2] = static_cast<char>(key[i / 2] << 4 | v);
    }
    return key;
}

std::string newAppId() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = retried([&] { return getrandom(bytes + got, sizeof bytes - got, 0); });
        if (n <= 0) return std::string();
        got += static_cast<size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) id += {digits[b >> 4], digits[b & 15]};
    return id;
}

std::string appAdapterGroup(const std::string& appId, const unsigned char address[kHardwareAddressBytes]) {
    return keyedGroup(appId, address, kHardwareAddressBytes, kAdapterCustomization);
}

std::string appEmptyGroup(const std::string& appId, int k) { return keyedGroup(appId, "", 0, customization(k)); }

AppSpecificId::AppSpecificId(std::string appId) : m_appId(appIdKey(appId)) {
    const std::string custom = customization(kIdentitySlot);
    kmac_init(&m_identity, kSecurity, m_appId.data(), m_appId.size(), custom.data(), custom.size());
}

void AppSpecificId::feedIdentity(const char* data, size_t len) { kmac_update(&m_identity, data, len); }

void AppSpecificId::groups(const SlotAssignment& slots, const InterfaceWalk& walk, std::string out[kSlotCount]) {
    unsigned char digest[kGroupDigestBytes];
    kmac_final(&m_identity, digest, sizeof digest);
    out[kIdentitySlot] = groupText(digest);
    out[kVolumeSlot] = appEmptyGroup(m_appId, kVolumeSlot);
    for (int n = 0; n < kAdapterSlots; ++n) {
        const int k = kFirstAdapterSlot + n;
        const int record = slots.recordOfSlot[n];
        out[k] = record >= 0 ? appAdapterGroup(m_appId, walk.records[static_cast<size_t>(record)].hardware) : appEmptyGroup(m_appId, k);
    }
}

std::string getAppSpecificMachineId(const std::string& appId, SourceFailure* failure) {
    if (appId.empty()) return std::string();
    SourceFailure failed;
    std::string line = readHostLine(appId, &failed);
    if (failure) *failure = failed;
    return line;
}

}  // namespace machineid
