// CBase64: a reusable Base64 codec object (RFC 4648 alphabet and padding).
//
// The object owns two growable buffers from the C allocator: a binary side
// and a text side. Encode fills the text side from the caller's bytes as one
// unbroken, padded line; EncodedMessage returns it NUL-terminated. Every step
// is a virtual operation, so a derived class can replace any of them.
#ifndef PUB_BASE64_H
#define PUB_BASE64_H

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
    // only and must not lie inside the object's own text buffer. Inputs of
    // kMaxEncodeLength bytes or more are refused: 0 is returned, no text is
    // left and the data is not read.
    virtual unsigned Encode(unsigned char* data, unsigned len);
    // Encodes a C string; a null pointer does nothing.
    virtual void Encode(char* text);

    // The text of the last Encode, NUL-terminated and owned by the object,
    // or null when there is none. A text above 8 MiB is trimmed once to its
    // exact size on the first call.
    virtual char* EncodedMessage();

    // Makes sure the text side holds size bytes, and empties it.
    virtual void AllocEncode(unsigned size);

    virtual void _EncodeToBuffer(const TempBucket& in, unsigned char* out);
    virtual void _EncodeRaw(TempBucket& out, const TempBucket& in);

    // Hands the text buffer to the caller, who frees it with free().
    char* DetachMessage();
    // Frees both buffers; the destructor's helper.
    void ReleaseMem();

    // Twice this length, rounded up to the next 4096-byte step, no longer
    // fits in the 32-bit capacity.
    static constexpr unsigned kMaxEncodeLength = 0x7FFFF800u;

protected:
    unsigned char* m_DecodedBuffer;
    char* m_EncodedBuffer;
    unsigned m_DecodedCapacity;
    unsigned m_EncodedCapacity;
    unsigned m_DecodedLength;
    unsigned m_EncodedLength;

private:
    void encodeGroups(const unsigned char* data, unsigned len);
};

#endif
