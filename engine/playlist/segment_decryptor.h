// Reads an AES-128 encrypted part (CBC, PKCS#7 padding) as the pipeline must
// see it: its plain bytes. The item keeps the bytes as the server sent them,
// so a kept folder holds what the server holds; decryption happens as the
// bytes are read, block by block, and never hands out a block before the
// next one (or the part's end) shows whether it carries the padding.
//
// Positions (Tell, Seek, Size) are those of the plain stream. A seek lands
// on any byte: CBC needs only the cipher block before the one sought.
// Used by one thread at a time (the pipeline's read thread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/download/CCatchItem.h"
#include "engine/support/ref_count.h"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

class SegmentDecryptor {
public:
    // The item's reader must be open at 0. A null `key` (it could not be
    // had) makes every read fail.
    SegmentDecryptor(const RefPtr<CCatchItem>& item, const uint8_t key[16], const uint8_t iv[16]);
    ~SegmentDecryptor();
    SegmentDecryptor(const SegmentDecryptor&) = delete;
    SegmentDecryptor& operator=(const SegmentDecryptor&) = delete;

    // As the item's ReadNext, on the plain bytes; -2 when the part does not
    // decrypt (a length that is no whole number of blocks, bad padding).
    int Read(uint8_t* buffer, int length, int timeout_ms);
    uint64_t Tell() const { return _position; }
    bool Seek(uint64_t position);
    // The plain size, once the item is complete (its last block tells the
    // padding); 0 before, or when the part does not decrypt.
    uint64_t Size();

    bool IsFor(const CCatchItem* item) const { return _item.get() == item; }

private:
    // Takes cipher bytes from the item: whole blocks are decrypted.
    bool Absorb(const uint8_t* bytes, size_t length);
    // Plain bytes to hand out, less those a seek skips.
    void Deliver(const uint8_t* bytes, size_t length);
    // At the part's end: the held block loses its padding.
    bool Finish();
    bool Restart(const uint8_t chain[16]);

    RefPtr<CCatchItem> _item;
    uint8_t _key[16];
    uint8_t _iv[16];
    EVP_CIPHER_CTX* _context = nullptr;
    uint64_t _position = 0;          // plain position of the next byte handed out
    uint64_t _skip = 0;              // plain bytes a seek inside a block drops
    bool _need_chain = false;        // the next cipher block is the one before the seek's
    std::string _cipher;             // cipher bytes short of a whole block
    uint8_t _held[16];               // the last decrypted block, withheld
    bool _has_held = false;
    std::vector<uint8_t> _plain;     // plain bytes ready, from _plain_at
    size_t _plain_at = 0;
    bool _ended = false;
    bool _failed = false;
    uint64_t _size = 0;              // plain size once known
};
