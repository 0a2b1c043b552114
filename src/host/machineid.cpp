// The host identifier's classic API: the slots from the host's sources, their
// rendering as the line, and the sources one at a time.
#include "machineid/machineid.h"

#include "line_assembly.h"
#include "machineid/sha3.h"

using namespace machineid;

std::string getMachineUniqueId() {
    std::string text;
    const IdentitySink sink = [&text](const char* data, size_t len) { text.append(data, len); };
    return readIdentity(IdentityDetail::LineOnly, &sink).failure ? std::string() : text;
}

unsigned short getUniqueIDHash() { return readIdentity(IdentityDetail::LineOnly).value; }

unsigned short getVolumeHash() { return 0; }

unsigned short hashMacAddress(unsigned char* address) {
    unsigned sum = 0;
    for (size_t i = 0; i < kHardwareAddressBytes; ++i) sum += static_cast<unsigned>(address[i]) << (8 * (i % 2));
    return static_cast<unsigned short>(sum);
}

void getMacHash(unsigned short* slots, int count) {
    if (count <= 0) return;
    for (int k = 0; k < count; ++k) slots[k] = 0;
    const InterfaceWalk walk = walkInterfaces();
    if (walk.failure) return;
    fillAdapterSlots(assignSlots(walk, count), walk, slots);
}

std::string Sha3Encrypt(const std::string& text, int digestLen) {
    if (digestLen < 1 || digestLen > 99) return std::string();
    unsigned char digest[99];
    sha3_ctx_t ctx;
    sha3_init(&ctx, digestLen);
    sha3_update(&ctx, text.data(), text.size());
    sha3_final(digest, &ctx);
    return base64Text(digest, static_cast<unsigned>(digestLen));
}

MachineId::MachineId() : m_slots(), m_slotsReady(false) {}

unsigned short* MachineId::computeSystemUniqueId() {
    if (!m_slotsReady) {
        const HostSources sources = readHostSources();
        m_failure = sources.failure;
        if (m_failure) return nullptr;
        fillSlots(sources.identity, sources.walk, assignSlots(sources.walk), m_slots);
        m_slotsReady = true;
    }
    return m_slots;
}

std::string MachineId::getSystemUniqueId(unsigned short* slots) {
    std::string groups[kSlotCount];
    SourceFailure ignored;
    return slots ? renderLine(slots, groups, &ignored) : std::string();
}

std::string MachineId::GetMachineId() {
    unsigned short* slots = computeSystemUniqueId();
    if (!slots) return std::string();
    std::string groups[kSlotCount];
    return renderLine(slots, groups, &m_failure);
}
