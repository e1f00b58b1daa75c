/*
 * Decrypts an AES-128-CBC part as it is read from its item. Read pulls cipher chunks, Absorb
 * decrypts whole blocks while withholding the last, Deliver queues plain bytes less a seek's skip,
 * and Finish strips the PKCS#7 padding once the item is complete and read to its end. Seek
 * restarts one block early so that block chains the sought one, and Size decrypts only the final
 * block. Once _failed is set, every Read returns -2.
 */
#include "engine/playlist/segment_decryptor.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kBlock = 16;
constexpr int kChunkBytes = 16384;

// The plain length of a last block, or -1 when its padding is not PKCS#7.
int unpadded_length(const uint8_t block[kBlock])
{
    // Example: a last byte of 4 needs four bytes of 4 and keeps 12; a last byte of 16 keeps 0.
    int pad = block[kBlock - 1];
    if (pad < 1 || pad > int(kBlock))
        return -1;
    for (int i = int(kBlock) - pad; i < int(kBlock); i++)
        if (block[i] != pad)
            return -1;
    return int(kBlock) - pad;
}

}  // namespace

SegmentDecryptor::SegmentDecryptor(const RefPtr<CCatchItem>& item, const uint8_t key[16], const uint8_t iv[16])
    : _item(item)
{
    memset(_key, 0, sizeof _key);
    if (key)
        memcpy(_key, key, sizeof _key);
    memcpy(_iv, iv, sizeof _iv);
    _context = EVP_CIPHER_CTX_new();
    // A null key skips setup; the failure shows as -2 on the first Read.
    if (!key || !Restart(_iv))
        _failed = true;
}

SegmentDecryptor::~SegmentDecryptor()
{
    EVP_CIPHER_CTX_free(_context);
    OPENSSL_cleanse(_key, sizeof _key);
}

bool SegmentDecryptor::Restart(const uint8_t chain[16])
{
    // Padding is off because Finish and Size strip it from the withheld block themselves.
    return _context && EVP_DecryptInit_ex(_context, EVP_aes_128_cbc(), nullptr, _key, chain) == 1 &&
           EVP_CIPHER_CTX_set_padding(_context, 0) == 1;
}

int SegmentDecryptor::Read(uint8_t* buffer, int length, int timeout_ms)
{
    if (length <= 0)
        return 0;
    for (;;) {
        if (_failed)
            return -2;
        if (_plain_at < _plain.size()) {
            size_t n = std::min(size_t(length), _plain.size() - _plain_at);
            memcpy(buffer, _plain.data() + _plain_at, n);
            _plain_at += n;
            _position += n;
            return int(n);
        }
        if (_ended)
            return 0;
        uint8_t cipher[kChunkBytes];
        int got = _item->ReadNext(cipher, kChunkBytes, timeout_ms);
        if (got < 0)
            return got;
        if (got == 0) {
            // The part has ended only when the item is complete and read up to its total size.
            bool at_end = _item->GetStatus() == CATCH_COMPLETE && _item->GetReadPosition() >= _item->GetTotalSize();
            if (!at_end)
                return 0;  // the bytes are still on their way
            if (!Finish())
                _failed = true;
            continue;
        }
        // An absorbed chunk may deliver nothing yet, so the loop reads again.
        if (!Absorb(cipher, size_t(got)))
            _failed = true;
    }
}

bool SegmentDecryptor::Absorb(const uint8_t* bytes, size_t length)
{
    _cipher.append(reinterpret_cast<const char*>(bytes), length);
    size_t at = 0;
    // After a seek past block 0, the first cipher block only restarts the chain and is not
    // decrypted.
    if (_need_chain) {
        if (_cipher.size() < kBlock)
            return true;
        if (!Restart(reinterpret_cast<const uint8_t*>(_cipher.data())))
            return false;
        _need_chain = false;
        at = kBlock;
    }
    // Example: 40 cipher bytes give whole 32; the 8 left over wait in _cipher.
    size_t whole = (_cipher.size() - at) / kBlock * kBlock;
    if (whole == 0) {
        _cipher.erase(0, at);
        return true;
    }
    std::vector<uint8_t> plain(kBlock + whole);
    size_t have = 0;
    if (_has_held) {
        memcpy(plain.data(), _held, kBlock);
        have = kBlock;
    }
    int out = 0;
    if (EVP_DecryptUpdate(_context, plain.data() + have, &out,
                          reinterpret_cast<const uint8_t*>(_cipher.data() + at), int(whole)) != 1 ||
        size_t(out) != whole)
        return false;
    have += whole;
    // The last block may be the padded one: it waits for what follows.
    memcpy(_held, plain.data() + have - kBlock, kBlock);
    _has_held = true;
    // Hands out the old held block and every new block but the last.
    Deliver(plain.data(), have - kBlock);
    _cipher.erase(0, at + whole);
    return true;
}

void SegmentDecryptor::Deliver(const uint8_t* bytes, size_t length)
{
    // Example: a seek to 37 reads from cipher byte 16, sets skip 5 and drops 5 bytes of block 2.
    size_t dropped = size_t(std::min<uint64_t>(_skip, length));
    _skip -= dropped;
    // The queue is emptied only once all of it has been handed out.
    if (_plain_at == _plain.size()) {
        _plain.clear();
        _plain_at = 0;
    }
    _plain.insert(_plain.end(), bytes + dropped, bytes + length);
}

bool SegmentDecryptor::Finish()
{
    _ended = true;
    if (!_cipher.empty() || _need_chain)
        return false;  // no whole number of blocks
    if (!_has_held)
        return true;  // an empty part, or a seek to its very end
    int keep = unpadded_length(_held);
    if (keep < 0)
        return false;
    _has_held = false;
    Deliver(_held, size_t(keep));
    return true;
}

bool SegmentDecryptor::Seek(uint64_t position)
{
    uint64_t block = position / kBlock;
    // The block before the one sought is its chaining vector.
    uint64_t cipher_at = block == 0 ? 0 : (block - 1) * kBlock;
    if (!_item->SeekReader(cipher_at))
        return false;
    _plain.clear();
    _plain_at = 0;
    _cipher.clear();
    // _failed is kept, so a failed part stays failed.
    _has_held = false;
    _ended = false;
    if (block == 0 && !Restart(_iv))
        _failed = true;
    _need_chain = block > 0;
    _skip = position % kBlock;
    _position = position;
    return true;
}

uint64_t SegmentDecryptor::Size()
{
    if (_size != 0 || !_item->IsComplete())
        return _size;
    uint64_t total = _item->GetTotalSize();
    // A length that is no multiple of 16 cannot decrypt, so the size is 0.
    if (total < kBlock || total % kBlock != 0)
        return 0;
    uint8_t tail[2 * kBlock];
    uint64_t from = total >= 2 * kBlock ? total - 2 * kBlock : 0;
    int want = int(total - from);
    if (_item->ReadAtRaw(from, tail, want) != want)
        return 0;
    // Example: total 48 reads bytes 16 to 47, chains from bytes 16 to 31 and decrypts 32 to 47; a
    // single block chains from the IV.
    const uint8_t* chain = want == int(2 * kBlock) ? tail : _iv;
    const uint8_t* last = tail + want - kBlock;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    uint8_t plain[2 * kBlock];
    int out = 0;
    bool ok = context && EVP_DecryptInit_ex(context, EVP_aes_128_cbc(), nullptr, _key, chain) == 1 &&
              EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
              EVP_DecryptUpdate(context, plain, &out, last, int(kBlock)) == 1 && out == int(kBlock);
    EVP_CIPHER_CTX_free(context);
    int keep = ok ? unpadded_length(plain) : -1;
    // With 4 bytes of padding, 48 gives 32 + 12 = 44.
    if (keep >= 0)
        _size = total - kBlock + uint64_t(keep);
    return _size;
}
