// The identity sums and the rendering of slots into the machine ID text.
#include <gtest/gtest.h>

#include "support/model.h"
#include <unistd.h>

#include <string>
#include <vector>

#include "line_assembly.h"
#include "machineid/machineid.h"
#include "support/descriptors.h"
#include "support/model.h"
#include "support/synthetic_host.h"

using namespace machineid;

namespace {

TEST(HashMacAddress, SumsThreeLittleEndianWords) {
    struct Case {
        unsigned char address[6];
        unsigned short value;
    };
    const Case cases[] = {
        {{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, 0xB478},
        {{0, 0, 0, 0, 0, 0}, 0},
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, 0xFFFD},  // 3 * 0xFFFF mod 65536
        {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, 0x0001},
        {{0x00, 0x01, 0x00, 0x00, 0x00, 0x00}, 0x0100},
        {{0x02, 0x00, 0x00, 0x00, 0x00, 0x00}, 0x0002},
        {{0xfe, 0xff, 0x01, 0x00, 0x01, 0x00}, 0x0000},  // carries wrap to zero
    };
    for (const Case& c : cases) {
        unsigned char a[6];
        memcpy(a, c.address, 6);
        EXPECT_EQ(hashMacAddress(a), c.value);
    }
}

TEST(UniqueIdHash, EvenBytesLowOddBytesHighLineBreaksSkipped) {
    const std::string id = "0123456789abcdef0123456789abcdef";
    struct Case {
        std::string text;
        unsigned short value;
    };
    const Case cases[] = {
        {id + "\n", 0x6E5A},
        {id + "\r\n", 0x6E5A},
        {id, 0x6E5A},
        {"", 0},
        {"\n\r\n", 0},
        {std::string("\0abc", 4), 0},
        {"A", 0x41},
        {"AB", 0x4241},
        {"\nB", 0x4200},  // the line feed keeps its position
        {"\rAB", 0x4142},  // and shifts the parity of all later bytes
        {std::string("AB\0CD", 5), 0x4241},
        {"AB ", 0x4261},  // a trailing space counts
        {std::string(512, '\xff'), static_cast<unsigned short>(256 * 0xFF + 256 * 0xFF00)},
    };
    for (const Case& c : cases) EXPECT_EQ(uniqueIdHash(c.text), c.value) << '"' << c.text << '"';
    EXPECT_NE(uniqueIdHash("01234\r56789abcdef0123456789abcdef\n"), 0x6E5A);
}

TEST(Sha3Encrypt, ThreeByteDigestGivesFourCharacters) {
    EXPECT_EQ(Sha3Encrypt("abc", 3), "w1yQ");  // c3 5c 90
    EXPECT_EQ(Sha3Encrypt("", 3), "B1Xx");     // 07 55 f1
    const std::string one = Sha3Encrypt("abc", 1);
    EXPECT_EQ(one.size(), 4u);
    EXPECT_EQ(one.substr(2), "==");
    EXPECT_EQ(Sha3Encrypt("abc", 0), "");
    // Every length the sponge takes, past SHA3-512's 64 bytes up to 99;
    // none beyond.
    for (int len : {2, 32, 64, 65, 98, 99}) EXPECT_EQ(Sha3Encrypt("abc", len), model::digestText("abc", len)) << len;
    EXPECT_EQ(Sha3Encrypt("abc", 100), "");
}

TEST(Rendering, EmptySlotsRenderAsTheirIndex) {
    MachineId id;
    unsigned short zeros[10] = {};
    EXPECT_EQ(id.getSystemUniqueId(zeros), "L1HR-Cajc-qQip-hhrm-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x");
    unsigned short ownIndex[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(id.getSystemUniqueId(ownIndex), id.getSystemUniqueId(zeros));
}

TEST(Rendering, WorkedExample) {
    MachineId id;
    unsigned short slots[10] = {0x6E5A, 0, 0, 0xB478, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(id.getSystemUniqueId(slots), "6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x");
}

TEST(Rendering, GroupKDependsOnSlotKAloneAsLowercaseHex) {
    MachineId id;
    // The groups of the index texts "0" to "9", and of other slot texts
    // (tests/model/reference.py group HEX...).
    const char* const byIndex[10] = {"L1HR", "Cajc", "qQip", "hhrm", "NEX+", "z1dJ", "XmmV", "lS9O", "G86f", "ol3x"};
    struct Case {
        unsigned short value;
        const char* group;  // of its lowercase "%x" text
    };
    const Case cases[] = {{0x8000, "pdDl"}, {0xFFFF, "ivQ4"}, {0xABC, "w1yQ"}, {0x10, "ENo/"}, {0xB478, "W2iu"}};
    for (int k = 0; k < 10; ++k) {
        for (const Case& c : cases) {
            unsigned short slots[10] = {};
            slots[k] = c.value;
            const std::string line = id.getSystemUniqueId(slots);
            ASSERT_EQ(line.size(), 49u);
            EXPECT_EQ(line.substr(5 * k, 4), c.group) << k;
            for (int other = 0; other < 10; ++other) {
                if (other != k) {
                    EXPECT_EQ(line.substr(5 * other, 4), byIndex[other]);
                }
            }
        }
    }
}

TEST(MachineIdObject, SlotsAreComputedOnceAndVolumeIsZero) {
    MachineId id;
    unsigned short* first = id.computeSystemUniqueId();
    EXPECT_EQ(first[1], 0);
    unsigned short copy[10];
    memcpy(copy, first, sizeof copy);
    first[4] = 0x1234;  // a later call returns the stored slots untouched
    unsigned short* second = id.computeSystemUniqueId();
    EXPECT_EQ(second, first);
    EXPECT_EQ(second[4], 0x1234);
    second[4] = copy[4];
    EXPECT_EQ(id.GetMachineId(), id.getSystemUniqueId(copy));
    EXPECT_EQ(id.GetMachineId().substr(5, 4), "Cajc");
    // The identity text and the streamed value agree on this host.
    EXPECT_EQ(uniqueIdHash(getMachineUniqueId()), getUniqueIDHash());
    EXPECT_EQ(getUniqueIDHash(), copy[0]);
}

TEST(GetMacHash, ZeroesAllSlotsAndWritesNoFurther) {
    unsigned short slots[12];
    for (auto& s : slots) s = 0xEEEE;
    getMacHash(&slots[1], 10);
    EXPECT_EQ(slots[0], 0xEEEE);
    EXPECT_EQ(slots[11], 0xEEEE);
    getMacHash(&slots[1], 0);
    EXPECT_EQ(slots[0], 0xEEEE);
}

InterfaceRecord withAddress(unsigned char last) { return synthetic::record("eth" + std::to_string(last), "192.0.2.1", {0x00, 0x1a, 0, 0, 0, last}); }

InterfaceRecord refused(const char* request) { return synthetic::failedRecord("eth9", request, ENODEV); }

TEST(AdapterSlots, SyntheticWalks) {
    // 00:1a:00:00:00:NN sums to 0x1A00 + 0xNN00.
    auto value = [](unsigned last) { return static_cast<unsigned short>(0x1A00 + (last << 8)); };
    struct Case {
        const char* name;
        std::vector<InterfaceRecord> records;
        std::vector<unsigned short> slots;  // the count slots afterwards
    };
    std::vector<InterfaceRecord> eight, nine;
    std::vector<unsigned short> eightValues;
    for (unsigned char n = 1; n <= 9; ++n) {
        if (n <= 8) eight.push_back(withAddress(n)), eightValues.push_back(value(n));
        nine.push_back(withAddress(n));
    }
    const Case cases[] = {
        {"no records", {}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"exactly eight", eight, eightValues},
        {"nine: the ninth has no slot", nine, eightValues},
        {"failed records in between take no slot",
         {refused("SIOCGIFFLAGS"), withAddress(1), refused("SIOCGIFHWADDR"), withAddress(2), refused("SIOCGIFFLAGS")},
         {value(1), value(2), 0, 0, 0, 0, 0, 0}},
        {"an all-zero address fills its slot with 0", {withAddress(1), InterfaceRecord(), withAddress(3)},
         {value(1), 0, value(3), 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const InterfaceWalk walk = synthetic::walkOf(c.records);
        // Garbage around and in the slots: the slots are zeroed first, and
        // nothing is written outside them.
        unsigned short slots[10];
        for (auto& v : slots) v = 0xEEEE;
        fillAdapterSlots(assignSlots(walk), walk, &slots[1]);
        EXPECT_EQ(std::vector<unsigned short>(slots + 1, slots + 9), c.slots) << c.name;
        EXPECT_EQ(slots[0], 0xEEEE) << c.name;
        EXPECT_EQ(slots[9], 0xEEEE) << c.name;
    }
    // The ninth record is past the last slot, and each record knows its group.
    InterfaceWalk walk;
    walk.records = nine;
    walk.records.insert(walk.records.begin() + 1, refused("SIOCGIFFLAGS"));
    const SlotAssignment a = assignSlots(walk);
    EXPECT_EQ(a.pastLastSlot, std::vector<int>{9});
    EXPECT_EQ(a.slotOfRecord, (std::vector<int>{2, -1, 3, 4, 5, 6, 7, 8, 9, -1}));
    EXPECT_EQ(a.recordOfSlot, (std::vector<int>{0, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(MachineIdObject, ManyFreshObjectsLeaveNoDescriptorOpen) {
    const std::string line = MachineId().GetMachineId();
    const int before = descriptors::open();
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(MachineId().GetMachineId(), line) << i;
    EXPECT_EQ(descriptors::open(), before);
}

TEST(MachineIdObject, OneFreeDescriptorIsEnough) {
    const std::string line = MachineId().GetMachineId();
    const int lowestFree = descriptors::lowestFree();
    ASSERT_GE(lowestFree, 0);
    std::string limited;
    {
        // Room for one descriptor at a time: the identity file, then the socket.
        const descriptors::Limit one(lowestFree + 1);
        ASSERT_TRUE(one.ok());
        limited = MachineId().GetMachineId();
    }
    // With none free, the identity file cannot be opened for the moment:
    // that is no line, never the line of a host without one.
    MachineId starvedId;
    std::string starved;
    SourceFailure failure;
    {
        const descriptors::Limit none(lowestFree);
        ASSERT_TRUE(none.ok());
        starved = starvedId.GetMachineId();
        failure = starvedId.failure();
    }
    EXPECT_EQ(limited, line);
    EXPECT_EQ(starved, "");
    EXPECT_EQ(failure.error, EMFILE);
    EXPECT_EQ(failure.step, "opening /var/lib/dbus/machine-id");
    // The object tries the host again on the next call.
    EXPECT_EQ(starvedId.GetMachineId(), line);
}

}  // namespace
