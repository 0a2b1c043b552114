// The host identifier: the slots from the host's sources, their rendering as
// groups of the line, and the entry points the tool and the library give.
#include "machineid.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "sha3.h"

using namespace machineid;

namespace machineid {

// Writes every adapter slot, 0 where no record was assigned, so out needs no clearing beforehand.
void fillAdapterSlots(const SlotAssignment& slots, const InterfaceWalk& walk, unsigned short out[kAdapterSlots]) {
    for (int n = 0; n < kAdapterSlots; ++n) {
        out[n] = 0;
        if (slots.recordOfSlot[n] < 0) continue;
        unsigned char address[6];
        // Copied because hashMacAddress takes a pointer to non-const bytes and the walk is const.
        memcpy(address, walk.records[static_cast<size_t>(slots.recordOfSlot[n])].hardware, sizeof address);
        out[n] = hashMacAddress(address);
    }
}

bool renderGroups(const unsigned short slots[kSlotCount], std::string groups[kSlotCount]) {
    for (int k = 0; k < kSlotCount; ++k) {
        // Slot 3 holding 0 is hashed as the text "3", just as if it held 3; a value of 0x1a2b is
        // hashed as "1a2b".
        const unsigned value = slots[k] != 0 ? slots[k] : static_cast<unsigned>(k);
        char hex[8];
        snprintf(hex, sizeof hex, "%x", value);
        groups[k] = Sha3Encrypt(hex, static_cast<int>(kGroupDigestBytes));
        // A group of the wrong length stops the work and leaves the earlier groups filled, so
        // after false the caller must not use them.
        if (groups[k].size() != kGroupChars) return false;
    }
    return true;
}

}  // namespace machineid

std::string getMachineUniqueId() {
    std::string text;
    const IdentitySink sink = [&text](const char* data, size_t len) { text.append(data, len); };
    // Pieces may have arrived before a failure; they are dropped rather than returned as a partial
    // text.
    return readCountingIdentity(&sink).failure ? std::string() : text;
}

unsigned short getUniqueIDHash() { return readCountingIdentity().value; }

unsigned short getVolumeHash() { return 0; }

// Bytes 0, 2 and 4 add into the low half and 1, 3 and 5 into the high half: 00:11:22:33:44:55
// gives 0x1100 + 0x3322 + 0x5544 = 0x9966. Carries beyond 16 bits are cut off: six bytes of ff sum
// to 0x2fffd and give 0xfffd.
unsigned short hashMacAddress(unsigned char* address) {
    unsigned sum = 0;
    for (int i = 0; i < 6; ++i) sum += static_cast<unsigned>(address[i]) << (8 * (i % 2));
    return static_cast<unsigned short>(sum);
}

void getMacHash(unsigned short* slots, int count) {
    if (count <= 0) return;
    // Done before the walk, so a failed walk or a short list leaves zeros and no old values.
    for (int k = 0; k < count; ++k) slots[k] = 0;
    const InterfaceWalk walk = walkInterfaces();
    if (walk.failure) return;
    // As many qualifying records as the caller has slots, in list order.
    int filled = 0;
    for (const InterfaceRecord& rec : walk.records) {
        if (filled == count) break;
        if (!rec.qualifies()) continue;
        unsigned char address[6];
        memcpy(address, rec.hardware, sizeof address);
        slots[filled++] = hashMacAddress(address);
    }
}

std::string Sha3Encrypt(const std::string& text, int digestLen) {
    // Keeps the digest within its buffer; a length outside 1 to 99 gives "".
    if (digestLen < 1 || digestLen > 99) return std::string();
    unsigned char digest[99];
    sha3_ctx_t ctx;
    sha3_init(&ctx, digestLen);
    sha3_update(&ctx, text.data(), text.size());
    sha3_final(digest, &ctx);
    return base64Text(digest, static_cast<unsigned>(digestLen));
}

MachineId::MachineId() : m_slots(), m_slotsReady(false) {}

// Returns the object's own array, or null with m_failure set. The pointer lives as long as the
// object, and writing through it changes what later calls return.
unsigned short* MachineId::computeSystemUniqueId() {
    if (!m_slotsReady) {
        // Only success is kept: after a failure the next call reads the sources again, so the old
        // failure must go first.
        m_failure = SourceFailure();
        const IdentityReport identity = readCountingIdentity();
        if (identity.failure) {
            m_failure = identity.failure;
            return nullptr;
        }
        const InterfaceWalk walk = walkInterfaces();
        if (walk.failure) {
            m_failure = walk.failure;
            return nullptr;
        }
        m_slots[kIdentitySlot] = identity.value;
        m_slots[kVolumeSlot] = getVolumeHash();
        fillAdapterSlots(assignSlots(walk), walk, &m_slots[kFirstAdapterSlot]);
        // Set after the last slot is filled, so a half-filled array is never taken for a finished
        // one.
        m_slotsReady = true;
    }
    return m_slots;
}

std::string MachineId::getSystemUniqueId(unsigned short* slots) {
    std::string groups[kSlotCount];
    if (!slots || !renderGroups(slots, groups)) return std::string();
    return joinGroups(groups);
}

// An empty result has two causes, both left in m_failure: a source that failed in
// computeSystemUniqueId, or a rendering that failed here.
std::string MachineId::GetMachineId() {
    unsigned short* slots = computeSystemUniqueId();
    if (!slots) return std::string();
    std::string line = getSystemUniqueId(slots);
    if (line.empty()) m_failure = {"rendering the line", ENOMEM};
    return line;
}
