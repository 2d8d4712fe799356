// Binary buffers beside a scene file: large arrays stored as little-endian numbers in a file next
// to the JSON, which refers to them by file, offset, count and type (docs/scene-format.md,
// "Binary buffers"). Host code only: the scene reader and writer share these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "host/scene.h"

namespace orvane::buffers {

// How the elements of an array are stored: the host's own layout of each array type, so that a
// value goes to a buffer and back bit for bit.
enum class Storage { Int32, Float32, Float64, Float64x3, Float64x4, Float32x3 };

const char* storageName(Storage storage);
bool storageFromName(std::string_view name, Storage& storage);
// Bytes of one element.
std::size_t elementBytes(Storage storage);
// The attribute type a buffer of this storage makes when nothing else says (pointArray for both
// float64x3 and float64x4).
AttrType attrTypeOf(Storage storage);
// The storages an attribute type takes, for messages: "\"float64x3\" or \"float64x4\"".
std::string storagesFor(AttrType type);
bool fits(Storage storage, AttrType type);

// Decodes `count` elements from little-endian bytes into out's elements from `at` on. `out`
// holds the array type of `storage` (pointArray for float64x3 gets w = 1) with room for them.
void decodeAt(const unsigned char* bytes, std::size_t count, Storage storage, Value& out,
              std::size_t at);
// An empty array of the type a storage decodes into.
Value emptyArray(Storage storage);

// The storage an array value is written with, and its element count; false for a value that is
// no array.
bool storageOf(const Value& value, Storage& storage, std::size_t& count);

// Appends arrays to one buffer file, each at an offset that is a multiple of 8.
class Writer {
  public:
    explicit Writer(std::string path) : path_(std::move(path)) {}
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Writes the array and returns its offset; false (with errno set) when writing failed.
    bool append(const Value& value, std::uint64_t& offset);
    // Flushes and closes; false when anything failed.
    bool finish();
    bool used() const { return opened_; }
    const std::string& path() const { return path_; }

  private:
    bool write(const void* data, std::size_t bytes);
    std::string path_;
    std::FILE* file_ = nullptr;
    std::uint64_t size_ = 0;
    bool failed_ = false;
    bool opened_ = false;
};

}  // namespace orvane::buffers
