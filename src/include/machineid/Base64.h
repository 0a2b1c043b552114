// CBase64: a reusable Base64 codec object (RFC 4648 alphabet and padding).
//
// The object owns two growable buffers from the C allocator: a binary side
// and a text side. Encode fills the text side from the caller's bytes as one
// unbroken, padded line; EncodedMessage returns it NUL-terminated. Decode
// turns text back into bytes on the binary side; DecodedMessage returns them.
// Every step is a virtual operation, so a derived class can replace any of
// them.
//
// The decoder is lenient and never rejects its input:
// - White space is dropped wherever it stands: bell, backspace, tab, line
//   feed, vertical tab, form feed, carriage return and space.
// - An alphabet character with its top bit set (0x80 added) counts as that
//   character. Other bytes with the top bit set are not white space.
// - Any other character outside the alphabet counts as "+" (62); a "=" in
//   the first or second place of a four-character group counts as "/" (63),
//   and in the third or fourth place, or in a short final group, as 0.
// - Padding is optional: a short final group of two or three characters
//   yields the one or two whole bytes it carries; a single character yields
//   none.
// - Every "=" in the text, also one inside it or a surplus one at the end,
//   shortens the result by one byte (never below zero). The byte 0xBD reads
//   as a pad inside a group but does not shorten the result.
// The result is not followed by a terminator. Up to two bytes past its
// length the buffer holds the unused low bits of the last character.
//
// Texts handed to Encode and Decode must not lie inside the object's own
// buffers. One object serves one thread; the decoding table is shared by
// all objects and built on the first Decode, so a program that decodes on
// several threads at once decodes once before starting them.
#ifndef MACHINEID_BASE64_H
#define MACHINEID_BASE64_H

namespace machineid {
struct Base64Path;
struct Base64OnPath;
}

class CBase64 {
public:
    // Four-byte work group: the bytes of one group and how many of them count.
    struct TempBucket {
        unsigned char bytes[4];
        unsigned char count;
        void Clear() {
            bytes[0] = bytes[1] = bytes[2] = bytes[3] = 0;
            count = 0;
        }
    };

    CBase64();
    virtual ~CBase64();
    CBase64(const CBase64&) = delete;
    CBase64& operator=(const CBase64&) = delete;

    // Encodes len bytes and returns the number of characters produced
    // (0 when nothing could be produced). The data is borrowed for the call
    // only. Inputs of kMaxEncodeLength bytes or more are refused: 0 is
    // returned, no text is left and the data is not read.
    virtual unsigned Encode(unsigned char* data, unsigned len);
    // Decodes len characters; the result stays in the object. Texts of
    // kMaxDecodeLength characters or more are refused unread and decode to
    // nothing.
    virtual void Decode(unsigned char* text, unsigned len);
    // The C-string forms; a null pointer does nothing.
    virtual void Encode(char* text);
    virtual void Decode(char* text);

    // The bytes of the last Decode (null when no binary buffer exists), with
    // their count stored through len when len is not null. They stay owned
    // by the object.
    virtual unsigned char* DecodedMessage(unsigned* len) const;
    virtual unsigned char* DecodedMessage() const;
    // The text of the last Encode, NUL-terminated and owned by the object,
    // or null when there is none. A text above 8 MiB is trimmed once to its
    // exact size on the first call.
    virtual char* EncodedMessage();

    // Make sure the text side, or the binary side, holds size bytes, and
    // empty it.
    virtual void AllocEncode(unsigned size);
    virtual void AllocDecode(unsigned size);
    // Loads text into the text side, dropping white space.
    virtual void SetEncodeBuffer(unsigned char* text, unsigned len);
    // Loads bytes into the binary side as they are.
    virtual void SetDecodeBuffer(unsigned char* data, unsigned len);

    virtual void _EncodeToBuffer(const TempBucket& in, unsigned char* out);
    // Writes three bytes; returns how many of them differ from 0xFF.
    virtual int _DecodeToBuffer(const TempBucket& in, unsigned char* out);
    virtual void _EncodeRaw(TempBucket& out, const TempBucket& in);
    virtual void _DecodeRaw(TempBucket& out, const TempBucket& in);
    virtual bool _IsBadMimeChar(unsigned char c);

    // Hands the text buffer to the caller, who frees it with free().
    char* DetachMessage();
    // Frees both buffers; the destructor's helper.
    void ReleaseMem();
    // Builds the class-wide decoding table.
    void _Init();

    // Twice this length, rounded up to the next 4096-byte step, no longer
    // fits in the 32-bit capacity.
    static constexpr unsigned kMaxEncodeLength = 0x7FFFF800u;
    static constexpr unsigned kMaxDecodeLength = 0x80000000u;

protected:
    unsigned char* m_DecodedBuffer;
    char* m_EncodedBuffer;
    unsigned m_DecodedCapacity;
    unsigned m_EncodedCapacity;
    unsigned m_DecodedLength;
    unsigned m_EncodedLength;

    // Six-bit value of each character; 255 marks a pad, 254 anything else.
    static unsigned char m_DecodeTable[256];
    static bool m_Init;

private:
    // True when the object is of a derived class, whose steps are called
    // through the virtual slots one group at a time; otherwise the groups
    // are coded directly, with the same result.
    bool stepsReplaced() const;
    // Encode and Decode on the given path of the codec's kernels (Encode
    // and Decode call these with the one this CPU runs); run by the internal
    // machineid::Base64OnPath.
    friend struct machineid::Base64OnPath;
    unsigned EncodeWith(const machineid::Base64Path& path, unsigned char* data, unsigned len);
    void DecodeWith(const machineid::Base64Path& path, unsigned char* text, unsigned len);
    // The text side's load without white space, in one pass that also
    // returns the number of "=" characters.
    unsigned filterIntoTextSide(const machineid::Base64Path& path, const unsigned char* text, unsigned len);
    void encodeGroups(const machineid::Base64Path& path, const unsigned char* data, unsigned len);
    void decodeGroups(const machineid::Base64Path& path, const unsigned char* text, unsigned len);
};

#endif
